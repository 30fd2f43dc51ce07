/*
 * Drives UiTick by hand and checks which clients it calls and how its interval follows their
 * answers. ScriptedClient notes the time of each call and reports a preset activity. TickFixture
 * replaces the clock with a counter, so a beat moves the time on and serves the clients at once,
 * without waiting for a real timer.
 */
#include "gui/zeph_UiTick.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using zeph::gui::UiTick;

struct ScriptedClient : UiTick::Client
{
    // The return value sets the pace: true reports movement and keeps the tick at its active
    // interval. The optional hook runs before it, so a test can change the client list in the
    // middle of a beat.
    bool uiTick (double nowMs) override
    {
        calls.push_back (nowMs);
        if (onTick)
            onTick();
        return active;
    }

    bool active = false;
    std::vector<double> calls;
    std::function<void()> onTick;
};

/** A tick of its own on a hand-driven clock, so the beats are the test's. */
struct TickFixture : ::testing::Test
{
    TickFixture()
    {
        tick.setClock ([this] { return now; });
    }

    void beat (double ms)
    {
        // The time moves on before the clients are called, so a first beat of 33 ms hands them
        // 10033.
        now += ms;
        tick.tickNow();
    }

    double now = 10000.0;
    UiTick tick;
};

// The pace follows what the clients report: active while any of them moves
// and for a second after, resting otherwise, stopped with no client.
TEST_F (TickFixture, RunsActiveWhileAClientMovesThenRestsThenStops)
{
    ScriptedClient meter, knob;
    EXPECT_EQ (tick.getIntervalMs(), 0) << "no client, no beat";

    tick.add (meter);
    tick.add (knob);
    tick.add (meter);
    EXPECT_EQ (tick.getIntervalMs(), UiTick::activeIntervalMs) << "a new client is served at once";

    struct Step
    {
        const char* what;
        double afterMs;
        bool meterActive;
        int interval;
    };
    // The times add up across the steps. The clients join at 10000, so the first beat at 10500 is
    // still active and the second at 11100 rests. The last movement is reported at 11383: the beat
    // at 12283 comes 900 ms later and stays active, the one at 12483 comes 1100 ms later and
    // rests.
    const Step steps[] = {
        { "nothing moves, within the second", 500.0, false, UiTick::activeIntervalMs },
        { "a second without movement", 600.0, false, UiTick::restingIntervalMs },
        { "still nothing", 125.0, false, UiTick::restingIntervalMs },
        { "audio reaches the meter", 125.0, true, UiTick::activeIntervalMs },
        { "the meter still falls", 33.0, true, UiTick::activeIntervalMs },
        { "the meter has settled, within the second", 900.0, false, UiTick::activeIntervalMs },
        { "the meter has settled for a second", 200.0, false, UiTick::restingIntervalMs },
    };
    for (const auto& step : steps)
    {
        meter.active = step.meterActive;
        beat (step.afterMs);
        EXPECT_EQ (tick.getIntervalMs(), step.interval) << step.what;
    }
    EXPECT_EQ (meter.calls.size(), std::size (steps)) << "each client once per beat, added twice or not";
    EXPECT_EQ (knob.calls, meter.calls) << "every client sees the same beats and the same clock";

    // The steps ended at the resting interval with no client moving, so the active pace seen next
    // comes from wake alone.
    tick.wake();
    EXPECT_EQ (tick.getIntervalMs(), UiTick::activeIntervalMs) << "a gesture wakes it";

    tick.remove (meter);
    EXPECT_EQ (tick.getIntervalMs(), UiTick::activeIntervalMs);
    tick.remove (knob);
    EXPECT_EQ (tick.getIntervalMs(), 0) << "the last client gone, nothing wakes the message thread";
}

TEST_F (TickFixture, ClientsMayLeaveOrJoinFromTheirOwnCall)
{
    ScriptedClient leaving, joining, late, staying;
    leaving.onTick = [&] { tick.remove (leaving); };
    joining.onTick = [&] {
        tick.add (late);
        joining.onTick = nullptr;
    };
    // The order matters: the client that leaves comes first, so its removal happens while the
    // others are still to be served.
    for (auto* client : { &leaving, &joining, &staying })
        tick.add (*client);

    beat (33.0);
    beat (33.0);
    EXPECT_EQ (leaving.calls.size(), 1u);
    EXPECT_EQ (staying.calls.size(), 2u) << "the client after one that left is not skipped for good";
    // At least one call in two beats: whether a client added during a beat is already served in
    // that beat is left open.
    EXPECT_GE (late.calls.size(), 1u);
    EXPECT_FALSE (tick.contains (leaving));
    EXPECT_TRUE (tick.contains (late));
}

} // namespace
