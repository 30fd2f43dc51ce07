#include "gui/zeph_UiTick.h"

namespace zeph::gui
{

UiTick::UiTick() : clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    lastActiveMs = clock();
}

UiTick::~UiTick()
{
    stopTimer();
}

void UiTick::setClock (Clock newClock)
{
    if (newClock == nullptr)
        return;

    clock = std::move (newClock);
    lastActiveMs = clock();
}

void UiTick::add (Client& client)
{
    if (clients.contains (&client))
        return;

    clients.add (&client);
    wake();
}

void UiTick::remove (Client& client)
{
    clients.removeFirstMatchingValue (&client);
    if (clients.isEmpty())
        stopTimer();
}

bool UiTick::contains (const Client& client) const noexcept
{
    return clients.contains (const_cast<Client*> (&client));
}

void UiTick::wake()
{
    lastActiveMs = clock();
    if (! clients.isEmpty() && getIntervalMs() != activeIntervalMs)
        startTimer (activeIntervalMs);
}

void UiTick::tickNow()
{
    timerCallback();
}

void UiTick::timerCallback()
{
    const auto nowMs = clock();

    // A client may add or remove clients (its own included) from its call;
    // the index is checked against the live list each time, so a change at
    // worst makes a client wait for the next beat.
    bool anyActive = false;
    for (int i = 0; i < clients.size(); ++i)
        anyActive = clients.getUnchecked (i)->uiTick (nowMs) || anyActive;

    if (anyActive)
        lastActiveMs = nowMs;

    if (clients.isEmpty())
    {
        stopTimer();
        return;
    }

    const auto wanted = nowMs - lastActiveMs < activeForMs ? activeIntervalMs : restingIntervalMs;
    if (getIntervalMs() != wanted)
        startTimer (wanted);
}

} // namespace zeph::gui
