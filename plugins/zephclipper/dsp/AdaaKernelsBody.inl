// The anti-aliased clip kernel for one vector width. AdaaKernels.cpp includes
// this once per instruction set, inside a namespace that defines V (a GCC float
// vector), VI (the matching int32 vector) and lanes; everything here has
// internal linkage. Every operation is a plain IEEE float operation (nothing
// is fused), so each width gives the same bits.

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

inline V absolute (V x) noexcept
{
    return (V) ((VI) x & 0x7fffffff);
}

inline V withSignOf (V magnitude, V sign) noexcept
{
    return (V) (((VI) magnitude & 0x7fffffff) | ((VI) sign & (int) 0x80000000u));
}

inline V clampUnit (V u) noexcept
{
    const V one = splat (1.0f);
    const V minusOne = splat (-1.0f);
    const V upper = u > one ? one : u;
    return upper < minusOne ? minusOne : upper;
}

// e^x for x <= 0, to a few float ulps; below -87 it gives e^-87 (the result is
// only ever added to 1 or 2).
inline V expNonPositive (V x) noexcept
{
    const V lowest = splat (-87.0f);
    x = x < lowest ? lowest : x;
    // x * log2(e) is at most 0, so truncating it less a half rounds to nearest.
    const VI n = __builtin_convertvector (x * splat (1.44269504088896341f) - splat (0.5f), VI);
    const V nf = __builtin_convertvector (n, V);
    V r = x - nf * splat (0.693145751953125f);
    r = r - nf * splat (1.428606765330187e-06f);

    V p = splat (1.0f / 5040.0f);
    p = p * r + splat (1.0f / 720.0f);
    p = p * r + splat (1.0f / 120.0f);
    p = p * r + splat (1.0f / 24.0f);
    p = p * r + splat (1.0f / 6.0f);
    p = p * r + splat (0.5f);
    p = p * r + splat (1.0f);
    p = p * r + splat (1.0f);

    const VI exponent = (n + 127) << 23;
    return p * (V) exponent;
}

// log(1 + e) for 0 <= e <= 1, as 2 atanh (e / (2 + e)): the series in
// s = e / (2 + e) <= 1/3 converges to float precision in eight terms.
inline V log1pUnit (V e) noexcept
{
    const V s = e / (splat (2.0f) + e);
    const V s2 = s * s;
    V p = splat (1.0f / 15.0f);
    p = p * s2 + splat (1.0f / 13.0f);
    p = p * s2 + splat (1.0f / 11.0f);
    p = p * s2 + splat (1.0f / 9.0f);
    p = p * s2 + splat (1.0f / 7.0f);
    p = p * s2 + splat (1.0f / 5.0f);
    p = p * s2 + splat (1.0f / 3.0f);
    p = p * s2 + splat (1.0f);
    return splat (2.0f) * s * p;
}

// tanh from e = exp (-2 |u|), with the sign of u.
inline V tanhFrom (V e, V u) noexcept
{
    const V one = splat (1.0f);
    return withSignOf ((one - e) / (one + e), u);
}

// Below this step the tanh part is the curve at the midpoint with its
// second-order term: that leaves less than 1e-8 out, where the difference of
// the antiderivative would lose up to 1e-5 to rounding.
constexpr float smallStep = 0.06f;

inline V tanhMean (V u0, V u1, V d, V e1) noexcept
{
    const V a0 = absolute (u0);
    const V a1 = absolute (u1);
    const V g0 = log1pUnit (expNonPositive (splat (-2.0f) * a0));
    const V g1 = log1pUnit (e1);

    // log cosh u = |u| + g(u) - log 2; the constant cancels.
    const auto small = absolute (d) < splat (smallStep);
    const V safeStep = small ? splat (1.0f) : d;
    const V fromAntiderivative = ((a1 - a0) + (g1 - g0)) / safeStep;

    const V m = u0 * splat (0.5f) + u1 * splat (0.5f);
    const V t = tanhFrom (expNonPositive (splat (-2.0f) * absolute (m)), m);
    const V fromMidpoint = t - d * d * splat (1.0f / 12.0f) * t * (splat (1.0f) - t * t);

    return small ? fromMidpoint : fromAntiderivative;
}

inline V hardMean (V u0, V u1) noexcept
{
    const V one = splat (1.0f);
    const V minusOne = splat (-1.0f);
    const V a = clampUnit (u0);
    const V b = clampUnit (u1);

    // The step split into its parts inside -1..1, above 1 and below -1: each
    // has the step's sign, so the mean is a weighted mean of the inside's
    // midpoint, +1 and -1, and never leaves -1..1.
    const V inside = b - a;
    const V above = (u1 > one ? u1 : one) - (u0 > one ? u0 : one);
    const V below = (u1 < minusOne ? u1 : minusOne) - (u0 < minusOne ? u0 : minusOne);
    const V weight = inside + above + below;
    const V sum = inside * (splat (0.5f) * (a + b)) + above - below;

    const auto still = weight == splat (0.0f);
    return still ? b : sum / (still ? one : weight);
}

enum class Shape
{
    hard,
    soft,
    mixed
};

template <Shape shape>
inline V adaaVector (V x0, V x1, V c, V s, V r) noexcept
{
    const V u0 = x0 / c;
    const V u1 = x1 / c;
    const V d = u1 - u0;
    // A step that overflows (or a NaN) takes the plain curve at the sample.
    const auto finite = absolute (d) <= splat (3.40282347e+38f);

    V y;
    if constexpr (shape == Shape::hard)
    {
        y = finite ? hardMean (u0, u1) : clampUnit (u1);
    }
    else
    {
        const V e1 = expNonPositive (splat (-2.0f) * absolute (u1));
        const V soft = finite ? tanhMean (u0, u1, d, e1) : tanhFrom (e1, u1);
        if constexpr (shape == Shape::soft)
            y = soft;
        else
            y = soft * s + r * (finite ? hardMean (u0, u1) : clampUnit (u1));
    }
    return y * c;
}

template <Shape shape>
void adaaRun (const float* previousAndInput, float* output, int numValues, float c, float s) noexcept
{
    const V vc = splat (c);
    const V vs = splat (s);
    const V vr = splat (1.0f - s);

    // Interleaved stereo: a value's previous input is two places before it.
    int i = 0;
    for (; i + lanes <= numValues; i += lanes)
        storeVector (output + i, adaaVector<shape> (loadVector (previousAndInput + i),
                                                    loadVector (previousAndInput + i + 2), vc, vs, vr));

    if (i < numValues)
    {
        float before[lanes] = {}, after[lanes] = {}, result[lanes] = {};
        const auto rest = (size_t) (numValues - i);
        std::memcpy (before, previousAndInput + i, rest * sizeof (float));
        std::memcpy (after, previousAndInput + i + 2, rest * sizeof (float));
        storeVector (result, adaaVector<shape> (loadVector (before), loadVector (after), vc, vs, vr));
        std::memcpy (output + i, result, rest * sizeof (float));
    }
}

void adaaClip (const float* previousAndInput, float* output, int numValues, float c, float s) noexcept
{
    if (s <= 0.0f)
        adaaRun<Shape::hard> (previousAndInput, output, numValues, c, s);
    else if (s >= 1.0f)
        adaaRun<Shape::soft> (previousAndInput, output, numValues, c, s);
    else
        adaaRun<Shape::mixed> (previousAndInput, output, numValues, c, s);
}
