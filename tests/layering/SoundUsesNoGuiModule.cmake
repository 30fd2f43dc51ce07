# The clipper's sound includes no JUCE module that brings the GUI along: it
# is built and tested without one. JUCE's include folders are one tree, so
# the include roots cannot keep these out; this looks at every include.
file(GLOB_RECURSE sources "${ZEPH_SOURCE_DIR}/plugins/zephclipper/dsp/*")
set(offenders "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines
         REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](juce_gui_[a-z_]+|juce_audio_processors|juce_audio_utils|juce_audio_plugin_client|juce_opengl)/")
    if(lines)
        list(APPEND offenders "${source}: ${lines}")
    endif()
endforeach()
if(offenders)
    message(FATAL_ERROR "the sound includes a GUI module:\n${offenders}")
endif()
message(STATUS "the sound includes no GUI module (${ZEPH_SOURCE_DIR}/plugins/zephclipper/dsp)")
