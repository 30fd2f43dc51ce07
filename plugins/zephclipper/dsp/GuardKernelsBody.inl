// The output guard's detection for one vector width. GuardKernels.cpp includes
// this once per instruction set, inside a namespace that defines V (a GCC
// float vector) and lanes, after the Annex 2 table (annex2Halves); everything
// here has internal linkage. Every output sums its products in the same order
// at every width, and nothing is fused (the file builds with
// -ffp-contract=off), so both widths give the same bits.

inline V loadVector (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (V));
    return v;
}

inline void storeVector (float* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof (V));
}

inline V absolute (V v) noexcept
{
    return v < 0.0f ? -v : v;
}

inline V maximum (V a, V b) noexcept
{
    return a > b ? a : b;
}

// out[i] = sum over k < half of taps[k] * (in[i - k] + in[i - (2 half - 1 - k)]):
// a symmetric filter of 2 half taps, each pair of equal taps taken once.
void interpolateSymmetric (const float* taps, int half, const float* in, float* out, int n) noexcept
{
    const auto span = 2 * half - 1;
    int i = 0;
    // Two vectors at a time, so two sums are in flight.
    for (; i + 2 * lanes <= n; i += 2 * lanes)
    {
        V first {}, second {};
        for (int k = 0; k < half; ++k)
        {
            const auto tap = taps[k];
            first += tap * (loadVector (in + i - k) + loadVector (in + i - span + k));
            second += tap * (loadVector (in + i + lanes - k) + loadVector (in + i + lanes - span + k));
        }
        storeVector (out + i, first);
        storeVector (out + i + lanes, second);
    }
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < half; ++k)
            sum += taps[k] * (in[i - k] + in[i - span + k]);
        out[i] = sum;
    }
}

// levels[i] = max (levels[i], |a[i]| + |b[i]|).
void raiseBySumOfMagnitudes (const float* a, const float* b, float* levels, int n) noexcept
{
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        storeVector (levels + i, maximum (loadVector (levels + i),
                                          absolute (loadVector (a + i)) + absolute (loadVector (b + i))));
    for (; i < n; ++i)
        levels[i] = std::max (levels[i], std::abs (a[i]) + std::abs (b[i]));
}

// The Annex 2 interpolator's four phases come in two pairs, each the other
// read backwards. With s and d the sums and differences of the samples k and
// 11 - k back, a pair's outputs are A + B and A - B, where A = sum of
// even[k] * s[k] and B = sum of odd[k] * d[k]; the larger magnitude of the two
// is |A| + |B|. The halves are those of annex2Halves.
void raiseByAnnex2 (const float* x, float* levels, int n, float* scratchA, float* scratchB) noexcept
{
    const auto& even = annex2Halves.even;
    const auto& odd = annex2Halves.odd;
    for (int pair = 0; pair < 2; ++pair)
    {
        int i = 0;
        for (; i + lanes <= n; i += lanes)
        {
            V a {}, b {};
            for (int k = 0; k < 6; ++k)
            {
                const auto newer = loadVector (x + i - k), older = loadVector (x + i - 11 + k);
                a += even[pair][k] * (newer + older);
                b += odd[pair][k] * (newer - older);
            }
            storeVector (scratchA + i, a);
            storeVector (scratchB + i, b);
        }
        for (; i < n; ++i)
        {
            float a = 0.0f, b = 0.0f;
            for (int k = 0; k < 6; ++k)
            {
                a += even[pair][k] * (x[i - k] + x[i - 11 + k]);
                b += odd[pair][k] * (x[i - k] - x[i - 11 + k]);
            }
            scratchA[i] = a;
            scratchB[i] = b;
        }
        raiseBySumOfMagnitudes (scratchA, scratchB, levels, n);
    }
}

// levels[i] = max (levels[i], |a[4i]|, ..., |a[4i + 3]|, |b[4i]|, ..., |b[4i + 3]|).
void raiseByGroupsOfFour (const float* a, const float* b, float* levels, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        auto level = levels[i];
        for (int r = 0; r < 4; ++r)
            level = std::max ({ level, std::abs (a[4 * i + r]), std::abs (b[4 * i + r]) });
        levels[i] = level;
    }
}
