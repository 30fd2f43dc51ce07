#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace zeph::test
{

/** Sets or clears environment variables for one scope and puts the previous
    values back afterwards, in reverse order. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->hadValue)
                ::setenv (it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv (it->name.c_str());
        }
    }

    /** A null value clears the variable. */
    void set (const std::string& name, const char* value)
    {
        const auto* old = std::getenv (name.c_str());
        saved.push_back ({ name, old != nullptr, old != nullptr ? old : "" });
        if (value != nullptr)
            ::setenv (name.c_str(), value, 1);
        else
            ::unsetenv (name.c_str());
    }

private:
    struct Saved
    {
        std::string name;
        bool hadValue = false;
        std::string value;
    };
    std::vector<Saved> saved;
};

} // namespace zeph::test
