# cmake -DOBJDUMP=<objdump> -DMODULE=<dll> -P CheckModuleImports.cmake
# Fails unless the module exports the VST3 entry points and imports only DLLs
# that every Windows installation has (no MinGW run-time, no image libraries).
cmake_minimum_required(VERSION 3.22)

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump could not read ${MODULE}")
endif()

set(system_dlls
    advapi32.dll comctl32.dll comdlg32.dll crypt32.dll dbghelp.dll dwmapi.dll gdi32.dll imm32.dll
    kernel32.dll msvcrt.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll setupapi.dll shell32.dll
    shlwapi.dll user32.dll uuid.dll version.dll winmm.dll wininet.dll winspool.drv ws2_32.dll wsock32.dll
    d2d1.dll dwrite.dll dxgi.dll d3d11.dll uxtheme.dll ntdll.dll)

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
    message(FATAL_ERROR "no import table found in ${MODULE}")
endif()
foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
        message(FATAL_ERROR "${MODULE} imports ${dll}, which is not part of Windows")
    endif()
    message(STATUS "imports ${dll}")
endforeach()

foreach(export GetPluginFactory InitDll ExitDll)
    if(NOT dump MATCHES "\\][ \t]+${export}[\r\n]")
        message(FATAL_ERROR "${MODULE} does not export ${export}")
    endif()
endforeach()

string(REGEX MATCH "Name[ \t]+[0-9a-f]+[ \t]+([^\r\n]+)" name_line "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL "ZephClipper.vst3")
    message(FATAL_ERROR "export directory names the module '${CMAKE_MATCH_1}', not ZephClipper.vst3")
endif()
message(STATUS "${MODULE}: exports and imports are fine")
