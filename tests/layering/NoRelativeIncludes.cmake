# An include written relative to the including file ("../gui/...") would pass
# by the layers' include roots; the layers include from the root only.
file(GLOB_RECURSE sources "${ZEPH_SOURCE_DIR}/core/*" "${ZEPH_SOURCE_DIR}/gui/*" "${ZEPH_SOURCE_DIR}/plugins/*")
set(offenders "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\.?/")
    if(lines)
        list(APPEND offenders "${source}: ${lines}")
    endif()
endforeach()
if(offenders)
    message(FATAL_ERROR "relative includes in a layer:\n${offenders}")
endif()
