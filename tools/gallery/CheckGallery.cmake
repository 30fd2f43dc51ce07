# Runs zeph-gallery into a fresh folder and checks that both sheets exist and
# that the 200 % sheet is exactly twice the 100 % one in each direction.
# Usage: cmake -DGALLERY=<exe> -DOUTDIR=<dir> -P CheckGallery.cmake

file(REMOVE_RECURSE "${OUTDIR}")
execute_process(COMMAND "${GALLERY}" "${OUTDIR}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "zeph-gallery failed (${result}): ${errors}")
endif()

# The PNG header: width and height as big-endian 32-bit numbers at bytes 16 and 20.
function(png_size file out_width out_height)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "missing ${file}")
    endif()
    file(READ "${file}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        message(FATAL_ERROR "${file} is not a PNG")
    endif()
    string(SUBSTRING "${header}" 32 8 w)
    string(SUBSTRING "${header}" 40 8 h)
    math(EXPR w "0x${w}")
    math(EXPR h "0x${h}")
    set(${out_width} ${w} PARENT_SCOPE)
    set(${out_height} ${h} PARENT_SCOPE)
endfunction()

png_size("${OUTDIR}/gallery-100.png" w1 h1)
png_size("${OUTDIR}/gallery-200.png" w2 h2)
math(EXPR w1x2 "${w1} * 2")
math(EXPR h1x2 "${h1} * 2")
if(w1 LESS 100 OR h1 LESS 100)
    message(FATAL_ERROR "the 100 % sheet is only ${w1} x ${h1}")
endif()
if(NOT w2 EQUAL w1x2 OR NOT h2 EQUAL h1x2)
    message(FATAL_ERROR "200 % sheet is ${w2} x ${h2}, expected ${w1x2} x ${h1x2}")
endif()
message(STATUS "gallery sheets ${w1} x ${h1} and ${w2} x ${h2}")
