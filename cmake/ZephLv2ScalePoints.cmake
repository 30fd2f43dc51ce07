# Gives the labelled points of an LV2 bundle's discrete parameters (dsp.ttl)
# the plain values of the choices they name (run after JUCE has written the
# bundle's data files).
#
#   cmake -DDSP_TTL=<bundle>/dsp.ttl -P ZephLv2ScalePoints.cmake
#
# JUCE 7's LV2 client writes a parameter's range in plain values, and takes
# plain values from the host, but labels its points with normalised ones: a
# three-way choice of range 0..2 gets its points at 0, 0.5 and 1, so a host
# that sends the point labelled "true peak" selects the second choice. The
# points of a choice or a switch are evenly spaced whole numbers from the
# minimum to the maximum; anything else stops the build rather than ship a
# point that selects something else.
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${DSP_TTL}")
    message(FATAL_ERROR "ZephLv2ScalePoints: no file at '${DSP_TTL}'")
endif()

file(READ "${DSP_TTL}" original)
set(rest "${original}")
set(result "")

while(TRUE)
    string(FIND "${rest}" "lv2:scalePoint" pointsAt)
    if(pointsAt EQUAL -1)
        string(APPEND result "${rest}")
        break()
    endif()

    string(SUBSTRING "${rest}" 0 ${pointsAt} head)
    string(SUBSTRING "${rest}" ${pointsAt} -1 rest)
    string(FIND "${rest}" "] ." pointsEnd)
    if(pointsEnd EQUAL -1)
        message(FATAL_ERROR "ZephLv2ScalePoints: unterminated scale points in '${DSP_TTL}'")
    endif()
    string(SUBSTRING "${rest}" 0 ${pointsEnd} points)
    string(SUBSTRING "${rest}" ${pointsEnd} -1 rest)

    # The range of the statement the points belong to is the last one before them.
    string(FIND "${head}" "lv2:minimum " minimumAt REVERSE)
    string(FIND "${head}" "lv2:maximum " maximumAt REVERSE)
    string(FIND "${head}" "\n\n" statementAt REVERSE)
    if(minimumAt LESS statementAt OR maximumAt LESS statementAt)
        message(FATAL_ERROR "ZephLv2ScalePoints: scale points without a range in '${DSP_TTL}'")
    endif()
    string(SUBSTRING "${head}" ${minimumAt} -1 range)
    string(REGEX MATCH "lv2:minimum ([^ \t\n]+)" unused "${range}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum ([^ \t\n]+)" unused "${range}")
    set(maximum "${CMAKE_MATCH_1}")

    string(REGEX MATCHALL "rdf:value " valueKeys "${points}")
    list(LENGTH valueKeys count)
    if(NOT minimum MATCHES "^-?[0-9]+$" OR NOT maximum MATCHES "^-?[0-9]+$" OR count LESS 2)
        message(FATAL_ERROR "ZephLv2ScalePoints: points of a range ${minimum}..${maximum} that is not whole numbers")
    endif()
    math(EXPR span "${maximum} - ${minimum}")
    math(EXPR steps "${count} - 1")
    math(EXPR stride "${span} / ${steps}")
    math(EXPR leftOver "${span} % ${steps}")
    if(NOT leftOver EQUAL 0)
        message(FATAL_ERROR "ZephLv2ScalePoints: ${count} points do not divide the range ${minimum}..${maximum}")
    endif()

    # Each point, in order, gets the plain value of its choice.
    set(index 0)
    while(TRUE)
        string(FIND "${points}" "rdf:value " valueAt)
        if(valueAt EQUAL -1)
            break()
        endif()
        math(EXPR valueStart "${valueAt} + 10")
        string(SUBSTRING "${points}" 0 ${valueStart} before)
        string(SUBSTRING "${points}" ${valueStart} -1 points)
        string(REGEX REPLACE "^[^ \t\n]+" "" points "${points}")
        math(EXPR plain "${minimum} + ${index} * ${stride}")
        string(APPEND head "${before}${plain}")
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND result "${head}${points}")
endwhile()

if(NOT result STREQUAL original)
    file(WRITE "${DSP_TTL}" "${result}")
endif()
