/*
 * Builds the factory bank from a table of literals, where each row passes through one helper that
 * pairs its numbers with parameter ids. Nothing is shared or cached, so callers own the vector
 * they get.
 */
#include "plugins/zephclipper/FactoryPresets.h"

namespace zeph::plugins::zephclipper
{

namespace
{
    // Values are plain: decibels, percent, and for os the choice index (0 = off, 1 = 4x).
    core::FactoryPreset preset (const char* name, float driveDb, float ceilingDb, float softnessPercent, float os)
    {
        // The ids tie each number to its parameter, so they must match the ids the presets are
        // loaded by. All four arguments are floats: two swapped values in a row still compile and
        // give a wrong preset.
        return { name,
                 { { "drive", driveDb }, { "ceiling", ceilingDb }, { "softness", softnessPercent }, { "os", os } } };
    }
} // namespace

std::vector<core::FactoryPreset> makeFactoryPresets()
{
    // "Drums - Smash", for example, reads as 9 dB drive, -0.3 dB ceiling, 10 percent softness and
    // os at index 1.
    return {
        preset ("Default", 0.0f, -0.3f, 20.0f, 1.0f),
        preset ("Drums - Smash", 9.0f, -0.3f, 10.0f, 1.0f),
        preset ("Drums - Peak Shave", 3.0f, -1.0f, 15.0f, 1.0f),
        preset ("Drums - Snare Crack", 6.0f, -0.5f, 5.0f, 1.0f),
        preset ("Drums - Kick Control", 4.0f, -1.0f, 25.0f, 1.0f),
        preset ("Drums - Room Crush", 12.0f, -0.3f, 30.0f, 1.0f),
        preset ("Bus - Glue Clip", 2.0f, -1.0f, 35.0f, 1.0f),
        preset ("Bus - Drum Bus Heat", 5.0f, -0.5f, 40.0f, 1.0f),
        preset ("Bus - Gentle Rounding", 1.5f, -2.0f, 60.0f, 1.0f),
        preset ("Vocals - Peak Tamer", 2.0f, -2.0f, 50.0f, 1.0f),
        preset ("Vocals - Presence Push", 4.0f, -1.0f, 30.0f, 1.0f),
        preset ("Master - Pre-Limiter -0.3", 1.0f, -0.3f, 20.0f, 1.0f),
        preset ("Master - Pre-Limiter -1", 1.0f, -1.0f, 25.0f, 1.0f),
        preset ("Master - Transparent Ceiling", 0.5f, -0.5f, 10.0f, 1.0f),
        preset ("Creative - Hard Edge", 8.0f, -0.3f, 0.0f, 1.0f),
        preset ("Creative - Soft Warmth", 5.0f, -2.0f, 80.0f, 1.0f),
        preset ("Creative - Lo-Fi Crunch", 15.0f, -3.0f, 5.0f, 0.0f),
    };
}

} // namespace zeph::plugins::zephclipper
