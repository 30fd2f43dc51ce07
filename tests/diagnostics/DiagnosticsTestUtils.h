/*
 * Reads log files back for the tests, splits a line into thread ID and text, and polls for
 * conditions with a time limit. A file that cannot be opened gives an empty result, not an error.
 */
#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zeph::test
{

inline std::string readWholeFile (const std::string& path)
{
    // Binary mode leaves line endings as stored, so a test can look for stray carriage returns.
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> readLines (const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in (readWholeFile (path));
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

/** The text of a log line after its time stamp and thread column. */
inline std::string lineText (const std::string& line)
{
    const auto close = line.find ("] ");
    return close == std::string::npos ? std::string() : line.substr (close + 2);
}

/** The thread ID of a log line. */
inline unsigned long lineThread (const std::string& line)
{
    const auto open = line.find ("[t");
    return open == std::string::npos ? 0 : std::strtoul (line.c_str() + open + 2, nullptr, 10);
}

// Tests the condition before the clock, so it is evaluated at least once even with a limit of
// zero.
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

} // namespace zeph::test
