# The three layers of the code base, each a library of its own:
#
#   core/    zeph_core   the framework, no GUI
#   gui/     zeph_gui    the GUI toolkit, on core
#   plugins/             the plug-ins, on both (in their shared-code targets)
#
# A plug-in keeps its sound and its editor in rooms of their own, kept apart
# the same way (plugins/zephclipper/CMakeLists.txt): the sound sees core and
# itself, the editor sees core, gui, itself and the plug-in's processor
# header, and only the processor, at the plug-in's top, sees both.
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
# A layer may be a folder below the root ("plugins/zephclipper/dsp").
function(zeph_layer_include_root layer out_var)
    set(root "${ZEPH_LAYER_ROOTS}/${layer}")
    if(NOT IS_SYMLINK "${root}/${layer}")
        get_filename_component(parent "${root}/${layer}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${layer}" "${root}/${layer}" SYMBOLIC)
    endif()
    set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# zeph_files_include_root(<name> <folder> <file>... OUTPUT <var>): an include
# root that exposes only the given files of <folder>, one link each: what a
# room may see of the folder above it without seeing its other rooms.
function(zeph_files_include_root name folder)
    cmake_parse_arguments(ARG "" "OUTPUT" "" ${ARGN})
    set(root "${ZEPH_LAYER_ROOTS}/${name}")
    foreach(file IN LISTS ARG_UNPARSED_ARGUMENTS)
        set(link "${root}/${folder}/${file}")
        if(NOT IS_SYMLINK "${link}")
            get_filename_component(parent "${link}" DIRECTORY)
            file(MAKE_DIRECTORY "${parent}")
            file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}/${file}" "${link}" SYMBOLIC)
        endif()
    endforeach()
    set(${ARG_OUTPUT} "${root}" PARENT_SCOPE)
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

# zeph_add_layer_library(<name> LAYERS <layer>... [ROOTS <root>...] SOURCES <file>...):
# an object library compiled against the include roots of the given layers,
# any further roots (zeph_files_include_root) and JUCE.
function(zeph_add_layer_library name)
    cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "" "LAYERS;ROOTS;SOURCES" ${ARGN})
    if(ARG_EXCLUDE_FROM_ALL)
        add_library(${name} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCES})
    else()
        add_library(${name} OBJECT ${ARG_SOURCES})
    endif()
    foreach(layer IN LISTS ARG_LAYERS)
        zeph_layer_include_root(${layer} root)
        target_include_directories(${name} PRIVATE "${root}")
    endforeach()
    foreach(root IN LISTS ARG_ROOTS)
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
