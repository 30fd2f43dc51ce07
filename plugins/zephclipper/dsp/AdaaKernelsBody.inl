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
    const VI n = __builtin_convertvector(x * splat (1.44269504088896341f) - splat (0.5f), VI);
    const V nf = __builtin_convertvector(n, V);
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

// What the curve needs of one input u (as a multiple of the ceiling): tanh u,
// and g = log (1 + exp (-2 |u|)), the bounded part of log cosh u = |u| + g -
// log 2. Both come from e = exp (-2 |u|) with one division between them:
// tanh |u| = (1 - e) / (1 + e), and g = 2 atanh (e / (2 + e)), whose series
// in e / (2 + e) <= 1/3 reaches float precision in eight terms.
inline void tanhParts (V u, V& tanhOfU, V& g) noexcept
{
    const V one = splat (1.0f);
    const V two = splat (2.0f);
    const V e = expNonPositive (splat (-2.0f) * absolute (u));
    const V reciprocal = one / ((one + e) * (two + e));
    const V t = (one - e) * (two + e) * reciprocal;
    const V q = e * (one + e) * reciprocal;

    const V q2 = q * q;
    V p = splat (1.0f / 15.0f);
    p = p * q2 + splat (1.0f / 13.0f);
    p = p * q2 + splat (1.0f / 11.0f);
    p = p * q2 + splat (1.0f / 9.0f);
    p = p * q2 + splat (1.0f / 7.0f);
    p = p * q2 + splat (1.0f / 5.0f);
    p = p * q2 + splat (1.0f / 3.0f);
    p = p * q2 + one;
    tanhOfU = withSignOf (t, u);
    g = two * q * p;
}

// Below this step the tanh part is its Taylor series about the sample: that
// leaves less than 1e-6 out, where the difference of the antiderivative
// would lose up to 1e-5 to rounding.
constexpr float smallStep = 0.06f;

// The mean of tanh from u0 to u1 = u0 + d, given 1 / d, tanh u1 and g at both.
inline V tanhMean (V u0, V u1, V d, V reciprocalStep, V t, V g0, V g1) noexcept
{
    // log cosh u1 - log cosh u0; the constants cancel.
    const V fromAntiderivative = ((absolute (u1) - absolute (u0)) + (g1 - g0)) * reciprocalStep;

    // The integral of tanh over [u1 - d, u1] divided by d, from the
    // derivatives of tanh at u1: 1 - t^2, -2 t (1 - t^2) and
    // -2 (1 - t^2) (1 - 3 t^2).
    const V one = splat (1.0f);
    const V first = one - t * t;
    const V second = splat (-2.0f) * t * first;
    const V third = splat (-2.0f) * first * (one - splat (3.0f) * t * t);
    const V fromSeries = t + d * (splat (-0.5f) * first + d * (splat (1.0f / 6.0f) * second + d * (splat (-1.0f / 24.0f) * third)));

    return absolute (d) < splat (smallStep) ? fromSeries : fromAntiderivative;
}

// The mean of the hard clip from u0 to u1, given 1 / (u1 - u0).
inline V hardMean (V u0, V u1, V reciprocalStep) noexcept
{
    const V one = splat (1.0f);
    const V minusOne = splat (-1.0f);
    const V a = clampUnit (u0);
    const V b = clampUnit (u1);

    // The step split into its parts inside -1..1, above 1 and below -1: each
    // has the step's sign and they add up to it, so the mean is a weighted
    // mean of the inside's midpoint, +1 and -1 that rounding can move no
    // further than the last bit outside -1..1, which the clamp takes.
    const V inside = b - a;
    const V above = (u1 > one ? u1 : one) - (u0 > one ? u0 : one);
    const V below = (u1 < minusOne ? u1 : minusOne) - (u0 < minusOne ? u0 : minusOne);
    const V sum = inside * (splat (0.5f) * (a + b)) + above - below;
    return clampUnit (sum * reciprocalStep);
}

enum class Shape
{
    hard,
    soft,
    mixed
};

template <Shape shape>
inline V adaaVector (V u0, V u1, V c, V s, V r, V t1, V g0, V g1) noexcept
{
    const V d = u1 - u0;
    // No step (or one so small that its reciprocal would overflow), a step
    // that overflows or a NaN: the plain curve at the sample.
    const auto usable = absolute (d) <= splat (3.40282347e+38f) && absolute (d) >= splat (1.0e-30f);
    const V reciprocalStep = splat (1.0f) / (usable ? d : splat (1.0f));

    V y;
    if constexpr (shape == Shape::hard)
    {
        y = usable ? hardMean (u0, u1, reciprocalStep) : clampUnit (u1);
    }
    else
    {
        const V soft = usable ? tanhMean (u0, u1, d, reciprocalStep, t1, g0, g1) : t1;
        if constexpr (shape == Shape::soft)
            y = soft;
        else
            y = soft * s + r * (usable ? hardMean (u0, u1, reciprocalStep) : clampUnit (u1));
    }
    return y * c;
}

// Values per pass: the tanh parts of a pass's inputs wait on the stack.
constexpr int pieceSize = 256;

template <Shape shape>
void adaaPiece (const float* previousAndInput, float* output, int numValues, V vc, V vs, V vr) noexcept
{
    // Each input serves two steps (interleaved stereo: a value's previous
    // input is two places before it), so it is scaled to the ceiling and its
    // tanh parts are worked out once. The scaling multiplies by the
    // reciprocal of the ceiling: a division per value costs more than the
    // rest of the hard curve.
    constexpr int room = pieceSize + 2 + lanes;
    // Whole vectors are worked out past the inputs; what lies there is zero
    // and nothing of it reaches the outputs.
    float us[room], tanhs[room], gs[room];
    std::memcpy (us, previousAndInput, (size_t) (numValues + 2) * sizeof (float));
    std::fill (us + numValues + 2, us + std::min (room, numValues + 2 + lanes), 0.0f);

    const V reciprocalCeiling = splat (1.0f) / vc;
    for (int i = 0; i < numValues + 2; i += lanes)
    {
        const V u = loadVector (us + i) * reciprocalCeiling;
        storeVector (us + i, u);
        if constexpr (shape != Shape::hard)
        {
            V t, g;
            tanhParts (u, t, g);
            storeVector (tanhs + i, t);
            storeVector (gs + i, g);
        }
    }

    float results[pieceSize + lanes];
    for (int i = 0; i < numValues; i += lanes)
        storeVector (results + i, adaaVector<shape> (loadVector (us + i), loadVector (us + i + 2), vc, vs, vr,
                                                     loadVector (tanhs + i + 2), loadVector (gs + i),
                                                     loadVector (gs + i + 2)));
    std::memcpy (output, results, (size_t) numValues * sizeof (float));
}

template <Shape shape>
void adaaRun (const float* previousAndInput, float* output, int numValues, float c, float s) noexcept
{
    const V vc = splat (c);
    const V vs = splat (s);
    const V vr = splat (1.0f - s);
    for (int start = 0; start < numValues; start += pieceSize)
        adaaPiece<shape> (previousAndInput + start, output + start, std::min (pieceSize, numValues - start), vc, vs, vr);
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
