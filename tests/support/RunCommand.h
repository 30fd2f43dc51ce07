#pragma once

#include <cstdio>
#include <string>

namespace zeph::test
{

/** Runs a shell command and returns what it printed on its standard output. */
inline std::string runCommand (const std::string& command)
{
    std::string output;
    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        char chunk[4096];
        for (std::size_t n; (n = std::fread (chunk, 1, sizeof (chunk), pipe)) > 0;)
            output.append (chunk, n);
        ::pclose (pipe);
    }
    return output;
}

} // namespace zeph::test
