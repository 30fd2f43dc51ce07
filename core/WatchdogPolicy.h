#pragma once

#include <cstdint>

namespace zeph::core
{

/** When the freeze watchdog writes a report, kept apart from the thread and
    the clock so that the rules can be checked with any sequence of times. */
class WatchdogPolicy
{
public:
    static constexpr int pollPeriodMs = 1000;
    static constexpr std::uint64_t freezeThresholdMs = 5000;
    static constexpr std::uint64_t reportIntervalMs = 30000;

    /** True when a report is due at `now`; it then counts as the last report.
        A freeze needs an open editor that has beaten at least once and has
        been silent for longer than the threshold; reports are spaced by the
        interval for as long as the freeze lasts. All differences are unsigned. */
    bool shouldReport (std::uint64_t now, int openEditors, std::uint64_t lastUiBeat) noexcept
    {
        if (openEditors <= 0 || lastUiBeat == 0)
            return false;
        if (now - lastUiBeat <= freezeThresholdMs)
            return false;
        if (now - lastReport <= reportIntervalMs)
            return false;

        lastReport = now;
        return true;
    }

    std::uint64_t getLastReport() const noexcept { return lastReport; }

private:
    std::uint64_t lastReport = 0;
};

} // namespace zeph::core
