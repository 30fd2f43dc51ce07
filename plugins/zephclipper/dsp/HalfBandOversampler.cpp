/*
 * Converts blocks of one or two channels to 4, 8 or 16 times their sample rate and back through a
 * cascade of half-band allpass filters, each stage doubling or halving the rate. prepare() designs
 * the filters, works out the latency and sizes one interleaved stereo buffer per rate, so it has
 * to run before any processing. Going up, samples are interleaved into frames[0] and each stage
 * writes the next buffer; the caller works on the last one, and the way down runs through the same
 * buffers in reverse. Filter memory carries over from block to block until reset() or a new design
 * clears it. The kernels are templates on the section count and structure, picked at run time, and
 * where AVX is available two instances can be brought down in one pass.
 */
#include "plugins/zephclipper/dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <emmintrin.h>
#include <immintrin.h>

namespace zeph::plugins::zephclipper
{

namespace
{
    using Oversampling = juce::dsp::Oversampling<float>;

    // JUCE's settings for the given stage of a maximum-quality half-band IIR
    // oversampler, computed with the same float expressions.
    struct StageSettings
    {
        // Transition width and stopband level in dB as design() takes them, kept apart for the way
        // up and the way down because the two use different filters.
        float widthUp, dbUp, widthDown, dbDown;
    };

    // Stage 0 gets half the transition width, as it works closest to the audio band. It yields
    // 0.05 and -90 dB up, 0.06 and -75 dB down; stage 1 yields 0.10 and -80 dB up, 0.12 and -65 dB
    // down.
    StageSettings juceStageSettings (int n)
    {
        const auto twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        return { twUp, -90.0f + 10.0f * (float) n, twDown, -75.0f + 10.0f * (float) n };
    }

    // Values between -1e-8 and 1e-8 (and NaN) become 0, as JUCE's filters do
    // with their memory after every block.
    inline __m128 snapToZero (__m128 v) noexcept
    {
        const auto limit = _mm_set1_ps (1.0e-8f);
        const auto minusLimit = _mm_set1_ps (-1.0e-8f);
        // Both comparisons are false for a NaN, so its mask is zero and the AND clears it. A NaN
        // therefore can't circulate in the filter memory past the end of the block.
        const auto keep = _mm_or_ps (_mm_cmplt_ps (v, minusLimit), _mm_cmpgt_ps (v, limit));
        return _mm_and_ps (v, keep);
    }

    // One first-order allpass section: JUCE's form, s' = x - a (a x + s), or
    // the same written s' = (1 - a^2) x - a s (oneMinusSquare holds 1 - a^2),
    // whose recursion from one frame to the next is a multiply and a subtract
    // instead of four operations. The recursion bounds the stages above 4x,
    // which run it eight and sixteen times per sample; JUCE's designs keep
    // JUCE's form, so 4x keeps its bits.
    template <bool shortRecursion>
    inline __m128 allpass (__m128 x, __m128 alpha, __m128 oneMinusSquare, __m128& state) noexcept
    {
        // The output needs the state from before this frame, so it is formed first. With a = 0.5,
        // x = 1 and s = 0, out is 0.5 and both forms below give s' = 0.75; the forms differ only
        // in rounding.
        const auto out = _mm_add_ps (_mm_mul_ps (alpha, x), state);
        if constexpr (shortRecursion)
            state = _mm_sub_ps (_mm_mul_ps (oneMinusSquare, x), _mm_mul_ps (alpha, state));
        else
            state = _mm_sub_ps (x, _mm_mul_ps (alpha, out));
        return out;
    }

    // Runs one vector through the cascade. Lanes 0 and 1 are left and right of the direct path,
    // lanes 2 and 3 left and right of the delayed path, so both paths of both channels advance
    // together with their own coefficients.
    template <int sections, bool lastIsDirectOnly, bool shortRecursion>
    inline __m128 runAllpasses (__m128 x, const __m128* alpha, const __m128* oneMinusSquare, __m128* state) noexcept
    {
        // With an odd number of coefficients the direct path has one section more than the delayed
        // path, and that last section is handled separately below.
        constexpr int full = lastIsDirectOnly ? sections - 1 : sections;
        for (int k = 0; k < full; ++k)
            x = allpass<shortRecursion> (x, alpha[k], oneMinusSquare[k], state[k]);
        if constexpr (lastIsDirectOnly)
        {
            constexpr int k = sections - 1;
            const auto out = allpass<shortRecursion> (x, alpha[k], oneMinusSquare[k], state[k]);
            // Takes lanes 0 and 1 from the extra section and lanes 2 and 3 from its input, so the
            // delayed path skips it. Its coefficient there is only padding, and a section with
            // coefficient 0 would still delay the signal.
            x = _mm_shuffle_ps (out, x, _MM_SHUFFLE (3, 2, 1, 0));
        }
        return x;
    }

    // Copies coefficients and memory into local vectors for the duration of a block. Each section
    // takes four consecutive floats, and the aligned loads require both arrays to start on a
    // 16-byte boundary.
    template <int sections>
    inline void loadSections (const float* alphaData, const float* stateData, __m128* alpha, __m128* oneMinusSquare,
                              __m128* state) noexcept
    {
        const auto one = _mm_set1_ps (1.0f);
        for (int k = 0; k < sections; ++k)
        {
            alpha[k] = _mm_load_ps (alphaData + 4 * k);
            oneMinusSquare[k] = _mm_sub_ps (one, _mm_mul_ps (alpha[k], alpha[k]));
            state[k] = _mm_load_ps (stateData + 4 * k);
        }
    }

    // Both channels of one base-rate frame, in the direct and the delayed lanes.
    inline __m128 loadFrameTwice (const float* frame) noexcept
    {
        // Loads exactly two floats without any alignment requirement, so the last frame of a
        // buffer is read without touching what lies behind it.
        const auto pair = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (frame)));
        return _mm_movelh_ps (pair, pair);
    }

    // Doubles the rate: each input frame goes through both paths, and their outputs become two
    // successive output frames. Interleaving the paths stands in for the delayed path's one-sample
    // delay, and no scaling is needed. in holds 2 * numFrames floats, out receives 4 * numFrames.
    template <int sections, bool lastIsDirectOnly, bool shortRecursion>
    void upKernel (const float* alphaData, float* stateData, const float* in, float* out, int numFrames) noexcept
    {
        __m128 alpha[sections], oneMinusSquare[sections], state[sections];
        loadSections<sections> (alphaData, stateData, alpha, oneMinusSquare, state);

        for (int i = 0; i < numFrames; ++i)
        {
            const auto y = runAllpasses<sections, lastIsDirectOnly, shortRecursion> (loadFrameTwice (in + 2 * i), alpha,
                                                                                     oneMinusSquare, state);
            _mm_storeu_ps (out + 4 * i, y); // frames 2i (direct) and 2i + 1 (delayed)
        }

        // The memory goes back to the filter only here, after the loop, so the next block
        // continues where this one ended. Snapping once per block keeps decaying tails from
        // lingering as denormals without a cost per frame.
        for (int k = 0; k < sections; ++k)
            _mm_store_ps (stateData + 4 * k, snapToZero (state[k]));
    }

    // Halves the rate: numFrames counts output frames, so in holds twice as many. Each output is
    // the mean of the direct path's result for frame 2i and the delayed path's result for frame 2i
    // - 1.
    template <int sections, bool lastIsDirectOnly, bool shortRecursion>
    void downKernel (const float* alphaData, float* stateData, float* delayData, const float* in, float* out,
                     int numFrames) noexcept
    {
        __m128 alpha[sections], oneMinusSquare[sections], state[sections];
        loadSections<sections> (alphaData, stateData, alpha, oneMinusSquare, state);
        auto delay = _mm_load_ps (delayData);
        const auto half = _mm_set1_ps (0.5f);

        for (int i = 0; i < numFrames; ++i)
        {
            // frame 2i feeds the direct lanes, frame 2i + 1 the delayed lanes
            const auto y = runAllpasses<sections, lastIsDirectOnly, shortRecursion> (_mm_loadu_ps (in + 4 * i), alpha,
                                                                                     oneMinusSquare, state);
            // Only the two low lanes matter: direct left and right plus the delayed path's
            // previous left and right, halved. The high lanes of the sum are never stored.
            const auto sum = _mm_mul_ps (_mm_add_ps (delay, y), half);
            _mm_storel_pi (reinterpret_cast<__m64*> (out + 2 * i), sum);
            // Moves this frame's delayed-path output into the low lanes, where the next iteration
            // adds it. This is the one-sample delay that design() leaves out of the coefficient
            // list.
            delay = _mm_movehl_ps (y, y);
        }

        // Keeps the last delayed-path output, which the first output frame of the next block still
        // needs.
        _mm_store_ps (delayData, delay);
        for (int k = 0; k < sections; ++k)
            _mm_store_ps (stateData + 4 * k, snapToZero (state[k]));
    }

#if defined(__x86_64__) && ! defined(_WIN32)
    // Windows compilers of this family do not align the stack for 32-byte
    // spills; there the two passes run one after the other.
 #define ZEPH_PAIRED_DOWNSAMPLING 1
#else
 #define ZEPH_PAIRED_DOWNSAMPLING 0
#endif

#if ZEPH_PAIRED_DOWNSAMPLING
    // The SSE kernels above on two signals at once: each 128-bit half of an
    // AVX register holds one signal's four lanes, and every operation is the
    // same float operation as there (AVX without FMA, so nothing is fused).
    // A function attribute rather than a pragma, which clang ignores.
 #define ZEPH_AVX __attribute__ ((target ("avx")))

    ZEPH_AVX inline __m256 snapToZeroPair (__m256 v) noexcept
    {
        const auto limit = _mm256_set1_ps (1.0e-8f);
        const auto minusLimit = _mm256_set1_ps (-1.0e-8f);
        // The ordered comparisons (OQ) are false for NaN, matching the SSE version; an unordered
        // predicate would let NaN through.
        const auto keep = _mm256_or_ps (_mm256_cmp_ps (v, minusLimit, _CMP_LT_OQ), _mm256_cmp_ps (v, limit, _CMP_GT_OQ));
        return _mm256_and_ps (v, keep);
    }

    // Puts a in the low half and b in the high half. The loads are unaligned, so the two signals
    // may come from any buffers.
    ZEPH_AVX inline __m256 pairOf (const float* a, const float* b) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (a)), _mm_loadu_ps (b), 1);
    }

    // allpass() above on both signals.
    template <bool shortRecursion>
    ZEPH_AVX inline __m256 allpassPair (__m256 x, __m256 alpha, __m256 oneMinusSquare, __m256& state) noexcept
    {
        const auto out = _mm256_add_ps (_mm256_mul_ps (alpha, x), state);
        if constexpr (shortRecursion)
            state = _mm256_sub_ps (_mm256_mul_ps (oneMinusSquare, x), _mm256_mul_ps (alpha, state));
        else
            state = _mm256_sub_ps (x, _mm256_mul_ps (alpha, out));
        return out;
    }

    // downKernel() for two signals with one set of coefficients. Memory, delay, input and output
    // are separate for A and B, and none of them may be shared, since both halves are written back
    // at the end.
    template <int sections, bool lastIsDirectOnly, bool shortRecursion>
    ZEPH_AVX void downKernelPair (const float* alphaData, float* stateA, float* stateB, float* delayA, float* delayB,
                                  const float* inA, const float* inB, float* outA, float* outB, int numFrames) noexcept
    {
        __m256 alpha[sections], oneMinusSquare[sections], state[sections];
        const auto one = _mm256_set1_ps (1.0f);
        for (int k = 0; k < sections; ++k)
        {
            // The same coefficients go into both halves, which is why the two filters have to
            // share one design.
            alpha[k] = pairOf (alphaData + 4 * k, alphaData + 4 * k);
            oneMinusSquare[k] = _mm256_sub_ps (one, _mm256_mul_ps (alpha[k], alpha[k]));
            state[k] = pairOf (stateA + 4 * k, stateB + 4 * k);
        }
        auto delay = pairOf (delayA, delayB);
        const auto half = _mm256_set1_ps (0.5f);

        for (int i = 0; i < numFrames; ++i)
        {
            auto x = pairOf (inA + 4 * i, inB + 4 * i);
            constexpr int full = lastIsDirectOnly ? sections - 1 : sections;
            for (int k = 0; k < full; ++k)
                x = allpassPair<shortRecursion> (x, alpha[k], oneMinusSquare[k], state[k]);
            if constexpr (lastIsDirectOnly)
            {
                constexpr int k = sections - 1;
                const auto out = allpassPair<shortRecursion> (x, alpha[k], oneMinusSquare[k], state[k]);
                // This shuffle works within each 128-bit half, so the SSE mask selects the right
                // lanes for both signals and never mixes them.
                x = _mm256_shuffle_ps (out, x, _MM_SHUFFLE (3, 2, 1, 0));
            }
            const auto sum = _mm256_mul_ps (_mm256_add_ps (delay, x), half);
            _mm_storel_pi (reinterpret_cast<__m64*> (outA + 2 * i), _mm256_castps256_ps128 (sum));
            _mm_storel_pi (reinterpret_cast<__m64*> (outB + 2 * i), _mm256_extractf128_ps (sum, 1));
            // Within each half, copies the delayed lanes down to the direct positions, as
            // _mm_movehl_ps does in downKernel().
            delay = _mm256_shuffle_ps (x, x, _MM_SHUFFLE (3, 2, 3, 2));
        }

        _mm_storeu_ps (delayA, _mm256_castps256_ps128 (delay));
        _mm_storeu_ps (delayB, _mm256_extractf128_ps (delay, 1));
        for (int k = 0; k < sections; ++k)
        {
            const auto snapped = snapToZeroPair (state[k]);
            _mm_storeu_ps (stateA + 4 * k, _mm256_castps256_ps128 (snapped));
            _mm_storeu_ps (stateB + 4 * k, _mm256_extractf128_ps (snapped, 1));
        }
    }
    using DownPairKernel = void (*) (const float*, float*, float*, float*, float*, const float*, const float*, float*,
                                     float*, int) noexcept;

    template <int sections>
    DownPairKernel pickDownPair (bool lastIsDirectOnly, bool shortRecursion) noexcept
    {
        if (shortRecursion)
            return lastIsDirectOnly ? downKernelPair<sections, true, true> : downKernelPair<sections, false, true>;
        return lastIsDirectOnly ? downKernelPair<sections, true, false> : downKernelPair<sections, false, false>;
    }

    // Evaluated once during static initialisation. __builtin_cpu_init() comes first because the
    // CPU data that __builtin_cpu_supports() reads may not be set up yet when static constructors
    // run.
    const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
#endif

    using UpKernel = void (*) (const float*, float*, const float*, float*, int) noexcept;
    using DownKernel = void (*) (const float*, float*, float*, const float*, float*, int) noexcept;

    template <int sections>
    UpKernel pickUp (bool lastIsDirectOnly, bool shortRecursion) noexcept
    {
        if (shortRecursion)
            return lastIsDirectOnly ? upKernel<sections, true, true> : upKernel<sections, false, true>;
        return lastIsDirectOnly ? upKernel<sections, true, false> : upKernel<sections, false, false>;
    }

    template <int sections>
    DownKernel pickDown (bool lastIsDirectOnly, bool shortRecursion) noexcept
    {
        if (shortRecursion)
            return lastIsDirectOnly ? downKernel<sections, true, true> : downKernel<sections, false, true>;
        return lastIsDirectOnly ? downKernel<sections, true, false> : downKernel<sections, false, false>;
    }

    // Turns a run-time section count into a compile-time one: pick receives an integral_constant
    // whose type carries the number, so it can instantiate the matching kernel. Counts outside 1
    // to 7 end at the 8-section kernel, so a larger maxSections would need more cases here.
    template <typename Kernel, typename Pick>
    Kernel pickKernel (int sections, Pick pick) noexcept
    {
        switch (sections)
        {
            case 1: return pick (std::integral_constant<int, 1> {});
            case 2: return pick (std::integral_constant<int, 2> {});
            case 3: return pick (std::integral_constant<int, 3> {});
            case 4: return pick (std::integral_constant<int, 4> {});
            case 5: return pick (std::integral_constant<int, 5> {});
            case 6: return pick (std::integral_constant<int, 6> {});
            case 7: return pick (std::integral_constant<int, 7> {});
            default: return pick (std::integral_constant<int, 8> {});
        }
    }

    UpKernel upKernelFor (int sections, bool lastIsDirectOnly, bool shortRecursion) noexcept
    {
        return pickKernel<UpKernel> (sections, [=] (auto n) { return pickUp<decltype (n)::value> (lastIsDirectOnly, shortRecursion); });
    }

    DownKernel downKernelFor (int sections, bool lastIsDirectOnly, bool shortRecursion) noexcept
    {
        return pickKernel<DownKernel> (sections,
                                       [=] (auto n) { return pickDown<decltype (n)::value> (lastIsDirectOnly, shortRecursion); });
    }

#if ZEPH_PAIRED_DOWNSAMPLING
    DownPairKernel downPairKernelFor (int sections, bool lastIsDirectOnly, bool shortRecursion) noexcept
    {
        return pickKernel<DownPairKernel> (
            sections, [=] (auto n) { return pickDownPair<decltype (n)::value> (lastIsDirectOnly, shortRecursion); });
    }
#endif
} // namespace

// Designs the filter and lays its coefficients out in the lane order the kernels expect. It
// allocates, so it belongs in preparation and not in processing.
void HalfBandOversampler::Allpasses::design (float transitionWidth, float stopbandDb)
{
    // The same coefficient list, in the same order, as JUCE's oversampling stage
    // builds: the direct path, then the delayed path without its leading delay.
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                     stopbandDb);
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Starts at 1 because entry 0 of the delayed path is the pure delay, which the kernels realise
    // by the order of frames or the delay field.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    // JUCE splits the list in the middle, the direct path taking the odd one.
    const auto numStages = (int) coefficients.size();
    // Integer division leaves the odd coefficient to the direct path: of five, c0 to c2 are direct
    // and c3 and c4 delayed. The sections then hold (c0, c3), (c1, c4) and (c2, 0), and
    // lastIsDirectOnly is true.
    const auto delayedStages = numStages / 2;
    const auto directStages = numStages - delayedStages;
    jassert (directStages <= maxSections);

    sections = juce::jmin (directStages, maxSections);
    lastIsDirectOnly = directStages > delayedStages;
    alpha = {};
    for (int k = 0; k < sections; ++k)
    {
        const auto direct = coefficients[(size_t) k];
        const auto delayed = k < delayedStages ? coefficients[(size_t) (directStages + k)] : 0.0f;
        alpha[(size_t) k] = { direct, direct, delayed, delayed };
    }
    // Memory built up with other coefficients means nothing to the new ones, so every design
    // starts from silence.
    clear();
}

void HalfBandOversampler::Allpasses::clear() noexcept
{
    // Resets only the signal memory; the coefficients stay, so the filter can run on at once.
    state = {};
    delay = {};
}

double HalfBandOversampler::Allpasses::delayAtLowFrequencies() const
{
    // A first-order allpass in z^-2 with coefficient a delays low frequencies
    // by 2 (1 - a) / (1 + a) samples; the delayed path adds one sample, and
    // the half-band filter, the mean of both paths, delays by their mean.
    double direct = 0.0, delayed = 1.0;
    // For example, a = 0 gives a delay of 2 samples and a = 1/3 gives 1.
    for (int k = 0; k < sections; ++k)
    {
        const auto a = (double) alpha[(size_t) k][0];
        direct += 2.0 * (1.0 - a) / (1.0 + a);
        // Skips the padding zero in the delayed path's last slot, which would otherwise count as 2
        // extra samples.
        if (k < sections - 1 || ! lastIsDirectOnly)
        {
            const auto b = (double) alpha[(size_t) k][2];
            delayed += 2.0 * (1.0 - b) / (1.0 + b);
        }
    }
    return 0.5 * (direct + delayed);
}

void HalfBandOversampler::prepare (int maxBlockSize, int factorToUse)
{
    maxBlock = juce::jmax (1, maxBlockSize);
    // Factors below 8 all become 4x, 8 to 15 become 8x, and 16 or more become 16x; the stage count
    // is the base-2 logarithm of the factor in effect.
    numStages = factorToUse >= 16 ? 4 : (factorToUse >= 8 ? 3 : 2);

    if (numStages == 2)
    {
        for (int n = 0; n < numStages; ++n)
        {
            const auto settings = juceStageSettings (n);
            stages[(size_t) n].up.design (settings.widthUp, settings.dbUp);
            stages[(size_t) n].down.design (settings.widthDown, settings.dbDown);
            stages[(size_t) n].up.shortRecursion = stages[(size_t) n].down.shortRecursion = false;
        }

        // The latency is whatever JUCE reports for the same filters.
        Oversampling reference (2, 2, Oversampling::filterHalfBandPolyphaseIIR, true, false);
        // The reference is built without integer latency, so the value may have a fractional part.
        latency = reference.getLatencyInSamples();
    }
    else
    {
        // Transition widths at each stage's higher rate: the first passes
        // 20 kHz at 44.1 kHz (0.2268) and stops from 24.1 kHz (0.2732); each
        // later one passes the same 20 kHz and stops where the images of the
        // band below it begin.
        constexpr std::array<float, maxStages> widths { 0.0465f, 0.274f, 0.387f, 0.44f };
        constexpr float stopbandDb = -110.0f;
        double delay = 0.0;
        for (int n = 0; n < numStages; ++n)
        {
            auto& stage = stages[(size_t) n];
            stage.up.design (widths[(size_t) n], stopbandDb);
            stage.down.design (widths[(size_t) n], stopbandDb);
            stage.up.shortRecursion = stage.down.shortRecursion = true;
            // Each stage's delays count samples at its higher rate, 2 << n times the base rate. At
            // stage 1, 6 samples up and 6 down make 12 / 4 = 3 base-rate samples.
            delay += (stage.up.delayAtLowFrequencies() + stage.down.delayAtLowFrequencies()) / (double) (2 << n);
        }
        latency = (float) delay;
    }

    // Buffer k holds maxBlock * 2^k stereo frames: with maxBlock 512, buffer 2 has 512 * 4 * 2 =
    // 4096 floats. Allocating here leaves the processing calls nothing to allocate.
    for (int k = 0; k <= numStages; ++k)
        frames[(size_t) k].assign ((size_t) maxBlock * ((size_t) 1 << k) * 2, 0.0f);
    for (int k = numStages + 1; k <= maxStages; ++k)
        frames[(size_t) k].clear();
}

void HalfBandOversampler::reset() noexcept
{
    // Covers all stages, including those the current factor doesn't use.
    for (auto& stage : stages)
    {
        stage.up.clear();
        stage.down.clear();
    }
}

// Hands the kernel bare pointers to the first section; it steps through the rest four floats at a
// time, relying on them lying back to back.
void HalfBandOversampler::upStage (Allpasses& filters, const float* in, float* out, int numFrames) noexcept
{
    upKernelFor (filters.sections, filters.lastIsDirectOnly, filters.shortRecursion) (filters.alpha[0].data(), filters.state[0].data(), in,
                                                                                      out, numFrames);
}

void HalfBandOversampler::downStage (Allpasses& filters, const float* in, float* out, int numFrames) noexcept
{
    downKernelFor (filters.sections, filters.lastIsDirectOnly, filters.shortRecursion) (filters.alpha[0].data(), filters.state[0].data(),
                                                                                        filters.delay.data(), in, out, numFrames);
}

// Returns the top buffer, numSamples << numStages interleaved stereo frames. The caller can change
// it in place before processSamplesDown(), which reads the same memory; the next call here
// overwrites it.
float* HalfBandOversampler::processSamplesUp (const float* const* channels, int numChannels,
                                              int numSamples) noexcept
{
    // The buffers have room for maxBlock samples only, so longer blocks must be split by the
    // caller. jassert checks this in debug builds alone.
    jassert (numSamples <= maxBlock && numChannels >= 1 && numChannels <= 2);

    auto* base = frames[0].data();
    const auto* left = channels[0];
    const auto* right = numChannels > 1 ? channels[1] : nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        base[2 * i] = left[i];
        // A mono signal still runs through the stereo kernels, with silence in the right lanes.
        base[2 * i + 1] = right != nullptr ? right[i] : 0.0f;
    }

    // Stage n reads numSamples << n frames and writes twice that: 100 samples at 4x go 100 to 200,
    // then 200 to 400.
    for (int n = 0; n < numStages; ++n)
        upStage (stages[(size_t) n].up, frames[(size_t) n].data(), frames[(size_t) n + 1].data(), numSamples << n);
    return frames[(size_t) numStages].data();
}

void HalfBandOversampler::processSamplesDown (float* const* channels, int numChannels, int numSamples) noexcept
{
    processFramesDown (frames[(size_t) numStages].data(), channels, numChannels, numSamples);
}

// Brings down frames from any buffer at the top rate, laid out as processSamplesUp() returns them.
// The input is left unchanged, but the buffers below the top rate are overwritten.
void HalfBandOversampler::processFramesDown (const float* oversampledFrames, float* const* channels, int numChannels,
                                             int numSamples) noexcept
{
    jassert (numSamples <= maxBlock && numChannels >= 1 && numChannels <= 2);

    const auto* in = oversampledFrames;
    // Runs from the highest stage to the lowest, each output becoming the next input, until
    // frames[0] holds the base rate.
    for (int n = numStages; --n >= 0;)
    {
        downStage (stages[(size_t) n].down, in, frames[(size_t) n].data(), numSamples << n);
        in = frames[(size_t) n].data();
    }
    copyOut (frames[0].data(), channels, numChannels, numSamples);
}

void HalfBandOversampler::copyOut (const float* frames, float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* out = channels[ch];
        for (int i = 0; i < numSamples; ++i)
            out[i] = frames[2 * i + ch];
    }
}

// Coefficients and structure come from filters alone; otherFilters supplies only its memory. The
// caller must therefore make sure that both have the same design. Without paired support the body
// is empty, and the only call to it is compiled out as well.
void HalfBandOversampler::downStagePair ([[maybe_unused]] Allpasses& filters, [[maybe_unused]] Allpasses& otherFilters,
                                         [[maybe_unused]] const float* in, [[maybe_unused]] const float* otherIn,
                                         [[maybe_unused]] float* out, [[maybe_unused]] float* otherOut,
                                         [[maybe_unused]] int numFrames) noexcept
{
#if ZEPH_PAIRED_DOWNSAMPLING
    downPairKernelFor (filters.sections, filters.lastIsDirectOnly, filters.shortRecursion) (
        filters.alpha[0].data(), filters.state[0].data(), otherFilters.state[0].data(), filters.delay.data(),
        otherFilters.delay.data(), in, otherIn, out, otherOut, numFrames);
#endif
}

// Brings this instance's top buffer and otherFrames down together, each with its own filter memory
// and buffers. other must be a different object, as both sets of memory are written in the same
// pass.
void HalfBandOversampler::processSamplesDownWith (HalfBandOversampler& other, const float* otherFrames,
                                                  float* const* channels, float* const* otherChannels, int numChannels,
                                                  int numSamples) noexcept
{
    jassert (numSamples <= maxBlock && numSamples <= other.maxBlock && numChannels >= 1 && numChannels <= 2);

#if ZEPH_PAIRED_DOWNSAMPLING
    // Both instances share their design when prepared for the same factor.
    auto sameDesign = hasAvx && numStages == other.numStages;
    // prepare() derives the design from the stage count alone, so equal counts after prepare()
    // mean equal coefficients; the section counts are compared as well because one kernel serves
    // both.
    for (int n = 0; sameDesign && n < numStages; ++n)
        sameDesign = stages[(size_t) n].down.sections == other.stages[(size_t) n].down.sections;

    if (sameDesign)
    {
        const auto* in = frames[(size_t) numStages].data();
        const auto* otherIn = otherFrames;
        for (int n = numStages; --n >= 0;)
        {
            downStagePair (stages[(size_t) n].down, other.stages[(size_t) n].down, in, otherIn,
                           frames[(size_t) n].data(), other.frames[(size_t) n].data(), numSamples << n);
            in = frames[(size_t) n].data();
            otherIn = other.frames[(size_t) n].data();
        }
        copyOut (frames[0].data(), channels, numChannels, numSamples);
        copyOut (other.frames[0].data(), otherChannels, numChannels, numSamples);
        return;
    }
#endif

    // Taken without AVX or when the designs differ: the two signals go one after the other through
    // the SSE kernels, with the same order of stages.
    processSamplesDown (channels, numChannels, numSamples);
    other.processFramesDown (otherFrames, otherChannels, numChannels, numSamples);
}

} // namespace zeph::plugins::zephclipper
