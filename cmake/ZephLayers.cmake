# The three layers of the code base, each a library of its own:
#
#   core/    zeph_core   the framework, no GUI
#   gui/     zeph_gui    the GUI toolkit, on core
#   plugins/             the plug-ins, on both (in their shared-code targets)
#
# Includes are written from the repository root ("core/StateManager.h"), so a
# plain include path of the root would let any file reach any layer. Instead
# each layer compiles against include roots in the build tree that hold one
# link per layer it may use: core sees core, gui sees core and gui. An include
# that points upwards then fails to compile.
#
# JUCE's modules stay compiled once, in the plug-in's shared-code target; the
# layer libraries are object libraries that take JUCE's headers and settings
# from that target and put their objects into it.

set(ZEPH_LAYER_ROOTS "${PROJECT_BINARY_DIR}/zeph-layers")

# zeph_layer_include_root(<layer>): the include root that exposes <layer>/ only.
function(zeph_layer_include_root layer out_var)
    set(root "${ZEPH_LAYER_ROOTS}/${layer}")
    if(NOT IS_SYMLINK "${root}/${layer}")
        file(MAKE_DIRECTORY "${root}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${layer}" "${root}/${layer}" SYMBOLIC)
    endif()
    set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# JUCE's include folders, definitions and options as the shared-code target
# sees them, without the repository root. JUCE's headers count as system
# headers here: gcc 12's false positives in their inline code are not ours.
add_library(zeph_juce_usage INTERFACE)
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" ZEPH_ROOT_REGEX "${PROJECT_SOURCE_DIR}")
target_include_directories(zeph_juce_usage SYSTEM INTERFACE
    "$<FILTER:$<TARGET_PROPERTY:ZephClipper,INCLUDE_DIRECTORIES>,EXCLUDE,^${ZEPH_ROOT_REGEX}/?$>")
target_compile_definitions(zeph_juce_usage INTERFACE
    "$<TARGET_PROPERTY:ZephClipper,COMPILE_DEFINITIONS>")
target_compile_options(zeph_juce_usage INTERFACE
    "$<TARGET_PROPERTY:ZephClipper,COMPILE_OPTIONS>")

# zeph_add_layer_library(<name> LAYERS <layer>... SOURCES <file>...): an object
# library compiled against the include roots of the given layers and JUCE.
function(zeph_add_layer_library name)
    cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "" "LAYERS;SOURCES" ${ARGN})
    if(ARG_EXCLUDE_FROM_ALL)
        add_library(${name} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCES})
    else()
        add_library(${name} OBJECT ${ARG_SOURCES})
    endif()
    foreach(layer IN LISTS ARG_LAYERS)
        zeph_layer_include_root(${layer} root)
        target_include_directories(${name} PRIVATE "${root}")
    endforeach()
    # Private only: the shared-code target's own include path and therefore
    # the command lines of JUCE's sources stay as they are.
    target_link_libraries(${name} PRIVATE zeph_juce_usage)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    zeph_set_warnings(${name})
endfunction()
