// The clip kernel for one vector width. ClipKernels.cpp includes this once per
// instruction set, inside a namespace that defines V (a GCC float vector), VI
// (the matching int32 vector) and lanes; everything here has internal linkage,
// so code built for a wider unit can never be picked for a narrower one.

inline V splat (float x) noexcept
{
    return V {} + x;
}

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

// tanh as an odd rational function of degree 13/6 on [0, 7.9], exactly x below
// the point where tanhf(x) rounds to x, and exactly 1 from the point where
// tanhf rounds to 1. Works on |x| and restores the sign bit, so the result is
// odd by construction; comparisons are written so that NaN passes through.
inline V tanhApprox (V x) noexcept
{
    const auto bits = (VI) x;
    const VI signBit = bits & (int) 0x80000000u;
    const auto ax = (V) (bits & 0x7fffffff);

    const V limit = splat (7.90531110763549805f);
    const V xc = ax > limit ? limit : ax;
    const V x2 = xc * xc;

    V p = splat (-2.76076847742355e-16f);
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 + -8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    p = p * xc;

    V q = splat (1.19825839466702e-06f);
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;

    const V one = splat (1.0f);
    V r = p / q;
    r = r > one ? one : r;
    r = ax < splat (4.0e-4f) ? ax : r;
    r = ax >= splat (9.01091385f) ? one : r;
    return (V) ((VI) r | signBit);
}

// The hard clip to -1..+1 of the reference: NaN stays NaN.
inline V hardClip (V u) noexcept
{
    const V one = splat (1.0f);
    const V minusOne = splat (-1.0f);
    const V upper = u > one ? one : u;
    return upper < minusOne ? minusOne : upper;
}

enum class Shape
{
    hard,
    soft,
    mixed
};

template <Shape shape>
inline V clipVector (V x, V c, V s, V r) noexcept
{
    const V u = x / c;
    if constexpr (shape == Shape::hard)
        return hardClip (u) * c;
    else if constexpr (shape == Shape::soft)
        return tanhApprox (u) * c;
    else
        return (tanhApprox (u) * s + r * hardClip (u)) * c;
}

template <Shape shape>
void clipRun (float* data, int numSamples, float c, float s) noexcept
{
    const V vc = splat (c);
    const V vs = splat (s);
    const V vr = splat (1.0f - s);

    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
        storeVector (data + i, clipVector<shape> (loadVector (data + i), vc, vs, vr));

    if (i < numSamples)
    {
        float tail[lanes] = {};
        const auto rest = (size_t) (numSamples - i);
        std::memcpy (tail, data + i, rest * sizeof (float));
        storeVector (tail, clipVector<shape> (loadVector (tail), vc, vs, vr));
        std::memcpy (data + i, tail, rest * sizeof (float));
    }
}

void clip (float* data, int numSamples, float c, float s) noexcept
{
    if (s <= 0.0f)
        clipRun<Shape::hard> (data, numSamples, c, s);
    else if (s >= 1.0f)
        clipRun<Shape::soft> (data, numSamples, c, s);
    else
        clipRun<Shape::mixed> (data, numSamples, c, s);
}
