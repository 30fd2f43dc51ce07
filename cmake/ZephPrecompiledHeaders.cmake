# Precompiled headers.
#
# Almost every source of ours includes JUCE's module headers, some 175,000
# lines once preprocessed, which took most of each source's compile time; the
# tests add GoogleTest's. Each group of targets below parses them once per build
# instead: the layer libraries and the plug-in's own sources share one
# precompiled header, the tests another (their compile options differ, and a
# precompiled header is only used with the options it was made with).
#
# The headers are only pre-parsed: a source still includes what it uses, and
# ZEPH_PRECOMPILED_HEADERS=OFF builds the same code without them.

option(ZEPH_PRECOMPILED_HEADERS "Parse JUCE's and GoogleTest's headers once per group of targets instead of once per source" ON)

set(ZEPH_PCH_JUCE_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_dsp/juce_dsp.h>)

# Clang stamps a precompiled header with its file time, which would keep
# ccache from ever reusing a result built against it.
function(zeph_pch_compiler_options target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
endfunction()

# zeph_precompile_headers(<target> [GTEST]): <target> makes the precompiled
# header of JUCE's headers (and GoogleTest's) for its group.
function(zeph_precompile_headers target)
    if(NOT ZEPH_PRECOMPILED_HEADERS)
        return()
    endif()
    cmake_parse_arguments(ARG "GTEST" "" "" ${ARGN})
    set(headers ${ZEPH_PCH_JUCE_HEADERS})
    if(ARG_GTEST)
        list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    zeph_pch_compiler_options(${target})
endfunction()

# zeph_reuse_precompiled_headers(<target> <from>): <target> compiles with the
# precompiled header <from> made; both must have the same compile options.
function(zeph_reuse_precompiled_headers target from)
    if(NOT ZEPH_PRECOMPILED_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${from})
    zeph_pch_compiler_options(${target})
endfunction()
