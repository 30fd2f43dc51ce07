# Adds the UI's ui:noUserResize to an LV2 bundle's manifest.ttl (run after
# JUCE has written the bundle's data files).
#
#   cmake -DMANIFEST=<bundle>/manifest.ttl -DUI_URI=<ui uri> -P ZephLv2Manifest.cmake
#
# JUCE declares the feature in ui.ttl only, which lilv reads for a UI only
# when a host asks it to; jalv and other lilv hosts decide from the manifest
# whether the user may resize the plug-in's window. Declared there, the host's
# window takes every size the editor asks for, smaller ones included.
if(NOT EXISTS "${MANIFEST}" OR UI_URI STREQUAL "")
    message(FATAL_ERROR "ZephLv2Manifest: no manifest at '${MANIFEST}' or no UI_URI")
endif()

file(READ "${MANIFEST}" manifest)
set(statement "<${UI_URI}>\n\tlv2:optionalFeature ui:noUserResize .\n")
string(FIND "${manifest}" "${statement}" found)
if(found EQUAL -1)
    file(APPEND "${MANIFEST}" "\n${statement}")
endif()
