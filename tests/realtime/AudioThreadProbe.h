#pragma once

#include <cstdint>

namespace zeph::test
{

/** Counts heap calls (malloc family, and through it operator new/delete) and
    mutex locks made by the calling thread while it is armed. The executable
    that links AudioThreadProbe.cpp replaces the allocator entry points and
    pthread_mutex_lock/trylock with counting forwarders; other threads and
    unarmed stretches are not counted. Read-write and spin locks count as
    locks; condition-variable and semaphore waits and sleeps count as waits. */
struct AudioThreadProbe
{
    struct Counts
    {
        std::int64_t allocations = 0;
        std::int64_t deallocations = 0;
        std::int64_t locks = 0;
        std::int64_t waits = 0; // condition variables, semaphores, sleeps
    };

    /** False in sanitizer builds, where the sanitizer owns the allocator. */
    static bool isAvailable() noexcept;

    static void arm() noexcept;
    static Counts disarm() noexcept;

    /** Arms the probe for its lifetime and adds what it saw to a total. */
    class Scope
    {
    public:
        explicit Scope (Counts& totalToAddTo) noexcept : total (totalToAddTo) { arm(); }
        ~Scope()
        {
            const auto seen = disarm();
            total.allocations += seen.allocations;
            total.deallocations += seen.deallocations;
            total.locks += seen.locks;
            total.waits += seen.waits;
        }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        Counts& total;
    };
};

} // namespace zeph::test
