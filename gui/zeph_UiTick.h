#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace zeph::gui
{

/** The one timer behind everything an open editor shows that changes without
    the user touching it: the meters, the read-outs, controls following the
    host, the header's preset line and the heartbeat.

    Each of those used to run a timer of its own, and each timer wakes the
    message thread on its own beat even when nothing changed. Here one beat
    calls every client in turn: at the active pace while any client reports
    something moving (and for a second after), at the resting pace otherwise,
    so a window with nothing new to show wakes the message thread a few times
    a second in all. A client that wants a slower pace than the beat keeps
    its own time from the beat's clock.

    One tick serves every editor of the process: use it through
    juce::SharedResourcePointer. Message thread only. */
class UiTick : private juce::Timer
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        /** Called on the message thread at every beat; returns true while
            something it shows is still moving, which keeps the beat at the
            active pace. nowMs is the tick's clock. */
        virtual bool uiTick (double nowMs) = 0;
    };

    /** Milliseconds on any monotonic time base. */
    using Clock = std::function<double()>;

    /** While anything moves: faster than the eye follows a meter. */
    static constexpr int activeIntervalMs = 33;
    /** While nothing does: what a meter waits before audio shows, and a host's
        change before its control follows. */
    static constexpr int restingIntervalMs = 125;
    /** How long the active pace outlasts the last movement. */
    static constexpr double activeForMs = 1000.0;

    UiTick();
    ~UiTick() override;

    /** Adds a client (once) and starts the beat; the client is called from the next beat on. */
    void add (Client& client);
    /** Removes a client; the beat stops with the last one. Safe from inside a client's call. */
    void remove (Client& client);
    bool contains (const Client& client) const noexcept;

    /** Back to the active pace at once (a gesture, a newly shown meter). */
    void wake();

    /** For a client slower than the beat: true, and nowMs noted in lastDueMs,
        once intervalMs has passed since the last time it was due (less half
        an active beat, so a 100 ms pace is every third active beat and the
        500 ms heartbeat every fourth resting one, never one beat late). */
    static bool isDue (double nowMs, double& lastDueMs, int intervalMs) noexcept
    {
        if (nowMs - lastDueMs < intervalMs - activeIntervalMs / 2)
            return false;
        lastDueMs = nowMs;
        return true;
    }

    /** Calls every client now, as the beat does (tools and tests). */
    void tickNow();

    /** The beat's current interval in milliseconds; 0 while it is stopped. */
    int getIntervalMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    double now() const { return clock(); }
    /** Replaces the clock (tests). */
    void setClock (Clock newClock);

private:
    void timerCallback() override;

    juce::Array<Client*> clients;
    Clock clock;
    double lastActiveMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiTick)
};

} // namespace zeph::gui
