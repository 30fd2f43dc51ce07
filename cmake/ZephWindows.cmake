# Windows x64 settings of the plug-in, used when cross-building with
# cmake/toolchains/mingw-w64-x86_64.cmake.
#
# Debian's JUCE takes zlib, libpng and libjpeg from the system instead of its
# own copies; on Windows they come from the MinGW tree (zlib) and from the
# static builds in ZEPH_WINDOWS_SYSROOT (scripts/build-windows.sh makes them).

set(ZEPH_WINDOWS_SYSROOT "" CACHE PATH "Folder with the MinGW builds of libpng and libjpeg (include/, lib/)")
if(NOT EXISTS "${ZEPH_WINDOWS_SYSROOT}/include/jpeglib.h" OR NOT EXISTS "${ZEPH_WINDOWS_SYSROOT}/include/png.h")
    message(FATAL_ERROR "ZEPH_WINDOWS_SYSROOT must name a folder with MinGW builds of libpng and libjpeg; "
                        "scripts/build-windows.sh builds one")
endif()

find_library(ZEPH_WIN_PNG_LIBRARY NAMES libpng.a REQUIRED)
find_library(ZEPH_WIN_JPEG_LIBRARY NAMES libjpeg.a REQUIRED)
find_library(ZEPH_WIN_ZLIB_LIBRARY NAMES libz.a REQUIRED)

# zeph_configure_windows_plugin(<shared code target>): image libraries for the
# shared code, and the module's version resource and manifest for the VST3.
function(zeph_configure_windows_plugin target)
    target_include_directories(${target} PUBLIC "${ZEPH_WINDOWS_SYSROOT}/include")
    target_link_libraries(${target} PUBLIC
        "${ZEPH_WIN_PNG_LIBRARY}" "${ZEPH_WIN_JPEG_LIBRARY}" "${ZEPH_WIN_ZLIB_LIBRARY}"
        dbghelp)

    if(TARGET ${target}_VST3)
        # The version comes from the project, like the plug-in's own.
        set(ZEPH_WINDOWS_MANIFEST "${PROJECT_SOURCE_DIR}/resources/windows/${target}.manifest")
        set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
        configure_file("${PROJECT_SOURCE_DIR}/resources/windows/${target}.rc.in" "${rc}" @ONLY)
        target_sources(${target}_VST3 PRIVATE "${rc}")
        set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${ZEPH_WINDOWS_MANIFEST}")
    endif()
endfunction()
