#pragma once

#include <cstdint>

namespace zeph::core
{

/** How often the freeze watchdog looks and how long a silence counts as a
    freeze. The defaults are the product's; tools and tests may shorten them
    (a test that freezes an editor for real then takes a fraction of a second). */
struct WatchdogTiming
{
    /** The editor shell beats every 500 ms, so 5 s of silence is ten missed beats. */
    int pollPeriodMs = 1000;
    std::uint64_t freezeThresholdMs = 5000;
    std::uint64_t reportIntervalMs = 30000;
};

/** When the freeze watchdog writes a report, kept apart from the thread and
    the clock so that the rules can be checked with any sequence of times. */
class WatchdogPolicy
{
public:
    explicit WatchdogPolicy (WatchdogTiming timingToUse = {}) noexcept : timing (timingToUse) {}

    /** True when a report is due at `now`; it then counts as the last report.
        A freeze needs an open editor that has beaten at least once and has
        been silent for longer than the threshold; reports are spaced by the
        interval for as long as the freeze lasts. All differences are unsigned. */
    bool shouldReport (std::uint64_t now, int openEditors, std::uint64_t lastUiBeat) noexcept
    {
        if (openEditors <= 0 || lastUiBeat == 0)
            return false;
        if (now - lastUiBeat <= timing.freezeThresholdMs)
            return false;
        if (now - lastReport <= timing.reportIntervalMs)
            return false;

        lastReport = now;
        return true;
    }

    std::uint64_t getLastReport() const noexcept { return lastReport; }
    const WatchdogTiming& getTiming() const noexcept { return timing; }

private:
    WatchdogTiming timing;
    std::uint64_t lastReport = 0;
};

} // namespace zeph::core
