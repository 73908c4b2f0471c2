/*
 * Computes the unscaled forward DFT of real float samples into bins 0..N/2. FftImpl owns a
 * swappable FFTCalc (RealFft by default), sizes float output arrays of fftSize entries, and
 * perform hands the samples straight to the calculator. RealFft widens the input to double, packs
 * the n real samples into n/2 complex values, runs an iterative radix-2 transform on them and
 * splits the result into the real signal's spectrum. init builds every table and buffer, so it
 * must succeed before fft or perform do any work.
 */
#include "framework/RealFft.h"

#include <cmath>

namespace cmn
{

namespace
{
bool isPowerOfTwo (int v) noexcept { return v > 0 && (v & (v - 1)) == 0; }

// The reduction is a no-op for the callers here, which always pass k <= n.
std::complex<double> unitRoot (long long k, long long n) noexcept
{
    // exp(-2*pi*i*k/n); k is reduced first so the angle stays small and exact.
    const double angle = -2.0 * 3.14159265358979323846 * (double) (k % n) / (double) n;
    return { std::cos (angle), std::sin (angle) };
}
} // namespace

//==============================================================================
FftImpl::FftImpl() : calc (std::make_unique<RealFft>()) {}

FftImpl::FftImpl (std::unique_ptr<FFTCalc> calculator) : calc (std::move (calculator)) {}

FftImpl::~FftImpl() = default;

bool FftImpl::init (int fftSize)
{
    // On failure the size drops to zero and the arrays empty, so a later perform does nothing.
    if (calc == nullptr || ! calc->init (fftSize))
    {
        size = numBins = 0;
        real.clear();
        imag.clear();
        return false;
    }

    size = fftSize;
    // 1024 samples give 513 bins; the arrays stay fftSize long, and the entries past numBins keep
    // the zeros set here.
    numBins = fftSize / 2 + 1;
    real.assign ((size_t) fftSize, 0.0f);
    imag.assign ((size_t) fftSize, 0.0f);
    return true;
}

void FftImpl::perform (const float* input) noexcept
{
    if (size > 0)
        calc->fft (input, real.data(), imag.data());
}

//==============================================================================
bool RealFft::init (int size)
{
    // Calling init again with the current size keeps all tables as they are.
    if (size == n && n > 0)
        return true;

    // 1 passes the power-of-two test but would give half = 0, so sizes below 2 are refused.
    if (! isPowerOfTwo (size) || size < 2)
    {
        n = half = 0;
        return false;
    }

    n = size;
    half = size / 2;

    bitReverse.assign ((size_t) half, 0);
    int bits = 0;
    // bits = log2(half); half = 8 gives 3.
    while ((1 << bits) < half)
        ++bits;
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        // Mirrors the low bits: with 3 bits, i = 1 becomes 4 and i = 3 (011) becomes 6 (110).
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        bitReverse[(size_t) i] = r;
    }

    // At least one entry, so n = 2 (half = 1, no butterfly stages) still gets a valid vector.
    twiddles.resize ((size_t) std::max (1, half / 2));
    for (int k = 0; k < half / 2; ++k)
        twiddles[(size_t) k] = unitRoot (k, half);

    split.resize ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
        split[(size_t) k] = unitRoot (k, n);

    work.assign ((size_t) half, {});
    input64.assign ((size_t) n, 0.0);
    re64.assign ((size_t) half + 1, 0.0);
    im64.assign ((size_t) half + 1, 0.0);
    return true;
}

void RealFft::complexFft() noexcept
{
    for (int i = 0; i < half; ++i)
    {
        const int r = bitReverse[(size_t) i];
        // Swapping only when r > i exchanges each pair once; a second swap would undo the first.
        if (r > i)
            std::swap (work[(size_t) i], work[(size_t) r]);
    }

    for (int len = 2; len <= half; len <<= 1)
    {
        // The stage of length len uses every step-th twiddle of the half-point table: len = 2 uses
        // only twiddles[0].
        const int step = half / len;
        const int h = len / 2;
        for (int start = 0; start < half; start += len)
        {
            for (int j = 0; j < h; ++j)
            {
                auto& a = work[(size_t) (start + j)];
                auto& b = work[(size_t) (start + j + h)];
                const auto t = b * twiddles[(size_t) (j * step)];
                b = a - t;
                a += t;
            }
        }
    }
}

void RealFft::forward (const double* input, double* real, double* imag) noexcept
{
    if (n == 0)
        return;

    // Even samples as real parts, odd samples as imaginary parts.
    for (int j = 0; j < half; ++j)
        work[(size_t) j] = { input[2 * j], input[2 * j + 1] };

    complexFft();

    // Split Z into the transforms of the even (E) and odd (O) samples:
    // X[k] = E[k] + exp(-2*pi*i*k/n) * O[k].
    for (int k = 0; k <= half; ++k)
    {
        // The modulo maps k = half back to index 0, so the last bin reads Z[0] twice and uses
        // split[half] = -1, giving X[half] = E[0] - O[0].
        const auto zk = work[(size_t) (k % half)];
        const auto zmk = std::conj (work[(size_t) ((half - k) % half)]);
        const auto even = 0.5 * (zk + zmk);
        const auto odd = std::complex<double> (0.0, -0.5) * (zk - zmk);
        const auto x = even + split[(size_t) k] * odd;
        real[k] = x.real();
        imag[k] = x.imag();
    }

    // Both bins are real in exact arithmetic; rounding can leave tiny values, which are cleared.
    imag[0] = 0.0;
    imag[half] = 0.0;
}

void RealFft::fft (const float* input, float* real, float* imag)
{
    if (n == 0)
        return;

    for (int j = 0; j < n; ++j)
        input64[(size_t) j] = (double) input[j];

    forward (input64.data(), re64.data(), im64.data());

    for (int k = 0; k <= half; ++k)
    {
        real[k] = (float) re64[(size_t) k];
        imag[k] = (float) im64[(size_t) k];
    }
}

} // namespace cmn
