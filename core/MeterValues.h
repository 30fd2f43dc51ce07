#pragma once

#include <array>
#include <atomic>

namespace zeph::core
{

/** Raises an atomic float to a value if the value is higher (lock-free). */
inline void atomicRaise (std::atomic<float>& target, float value) noexcept
{
    auto current = target.load (std::memory_order_relaxed);
    while (value > current && ! target.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

/** Lowers an atomic float to a value if the value is lower (lock-free). */
inline void atomicLower (std::atomic<float>& target, float value) noexcept
{
    auto current = target.load (std::memory_order_relaxed);
    while (value < current && ! target.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

/** Levels published by the audio thread for a two-channel meter.
    The audio thread only raises peak and rms and only sets clipped; the reader
    takes peak and rms by exchanging them with 0 and clears clipped itself. */
struct MeterValues
{
    std::array<std::atomic<float>, 2> peak { 0.0f, 0.0f };
    std::array<std::atomic<float>, 2> rms { 0.0f, 0.0f };
    std::atomic<bool> clipped { false };
};

} // namespace zeph::core
