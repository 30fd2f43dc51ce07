/*
 * Pins down the scalar curve clipSample (x, c, s), where c is the ceiling and s the softness from
 * 0 (hard) to 1 (tanh). The first test compares single points with values worked out by hand; the
 * second sweeps a grid of ceilings and softnesses and checks what must hold for each pair: zero
 * stays zero, unity slope near zero, odd symmetry, the bound and monotonicity. The two tests share
 * only the decibel constants.
 */
#include "plugins/zephclipper/dsp/ClipCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using zeph::plugins::zephclipper::clipSample;

// About 0.96605, a ceiling that is not a round binary number, so rounding in a division or
// multiplication by c would show.
const float minusThreeTenthsDb = std::pow (10.0f, -0.3f / 20.0f);
const float minus24Db = std::pow (10.0f, -24.0f / 20.0f);

TEST (ClipCurve, KnownValues)
{
    struct Case
    {
        const char* label;
        // A tolerance of 0 makes EXPECT_NEAR demand the exact float. Soft cases expect s * tanh +
        // (1 - s) * hard clip: at x = 0.5, s = 0.2 that is 0.0924 + 0.4 = 0.4924.
        float x, c, s, expected, tolerance;
    };
    const auto inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases {
        { "hard, inside", 0.5f, 1.0f, 0.0f, 0.5f, 0.0f },
        { "hard, above", 2.0f, 1.0f, 0.0f, 1.0f, 0.0f },
        { "hard, below", -2.0f, 1.0f, 0.0f, -1.0f, 0.0f },
        { "hard, at ceiling", 1.0f, 1.0f, 0.0f, 1.0f, 0.0f },
        { "tanh, 0.5", 0.5f, 1.0f, 1.0f, std::tanh (0.5f), 1e-7f },
        { "tanh, 1", 1.0f, 1.0f, 1.0f, std::tanh (1.0f), 1e-7f },
        { "tanh, 2c", 2.0f * minusThreeTenthsDb, minusThreeTenthsDb, 1.0f, std::tanh (2.0f) * minusThreeTenthsDb, 1e-7f },
        { "20 %, 0.5", 0.5f, 1.0f, 0.2f, 0.2f * std::tanh (0.5f) + 0.8f * 0.5f, 1e-7f },
        { "20 %, 1", 1.0f, 1.0f, 0.2f, 0.2f * std::tanh (1.0f) + 0.8f, 1e-7f },
        { "-24 dB hard, at c", minus24Db, minus24Db, 0.0f, minus24Db, 0.0f },
        { "-24 dB hard, beyond", 0.9f, minus24Db, 0.0f, minus24Db, 0.0f },
        { "-24 dB hard, negative", -0.9f, minus24Db, 0.0f, -minus24Db, 0.0f },
        { "huge input", 1e30f, minusThreeTenthsDb, 0.2f, minusThreeTenthsDb, 0.0f },
        { "huge negative input", -1e30f, minusThreeTenthsDb, 0.7f, -minusThreeTenthsDb, 0.0f },
        { "+inf", inf, minusThreeTenthsDb, 0.2f, minusThreeTenthsDb, 0.0f },
        { "-inf", -inf, 1.0f, 1.0f, -1.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (clipSample (c.x, c.c, c.s), c.expected, c.tolerance) << c.label;
}

TEST (ClipCurve, ShapeProperties)
{
    const std::vector<float> ceilings { minus24Db, 0.25f, minusThreeTenthsDb, 1.0f };
    const std::vector<float> softnesses { 0.0f, 0.2f, 0.5f, 1.0f };

    for (auto c : ceilings)
        for (auto s : softnesses)
        {
            EXPECT_EQ (clipSample (0.0f, c, s), 0.0f) << c << " " << s;

            // Slope 1 at zero: quiet signals pass at unity gain.
            const float tiny = 1e-4f * c;
            // At x / c = 1e-4 the tanh bends away from the straight line by only about 3e-9 of x,
            // so the tolerance is there for float rounding.
            EXPECT_NEAR (clipSample (tiny, c, s) / tiny, 1.0f, 1e-5f) << c << " " << s;

            for (float x = -8.0f; x <= 8.0f; x += 0.013f)
            {
                const auto y = clipSample (x, c, s);
                ASSERT_EQ (clipSample (-x, c, s), -y) << "odd symmetry at " << x;
                ASSERT_LE (std::abs (y), c) << "bounded at " << x;
                // Equal neighbours are allowed, because a hard clip is flat beyond the ceiling.
                ASSERT_LE (clipSample (x, c, s), clipSample (x + 0.013f, c, s)) << "monotonic at " << x;
            }
        }

    // Fully soft never quite reaches the ceiling; hard reaches it exactly.
    EXPECT_LT (clipSample (3.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_EQ (clipSample (1.5f, 1.0f, 0.0f), 1.0f);
}

} // namespace
