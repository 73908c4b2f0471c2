#pragma once

#include <complex>
#include <memory>
#include <vector>

namespace cmn
{

// Forward transform of real data and its output arrays.
// Output contract: for k = 0 .. N/2, real[k] + i*imag[k] = sum_j x[j] * exp(-2*pi*i*j*k/N),
// unscaled; imag[0] = imag[N/2] = 0. Entries from N/2 + 1 on are left untouched.
// Not thread-safe: one thread uses one instance.
class FftImpl
{
public:
    class FFTCalc
    {
    public:
        virtual ~FFTCalc() = default;
        // Returns false (and keeps no usable size) when size is not a power of two >= 2.
        virtual bool init (int size) = 0;
        virtual void fft (const float* input, float* real, float* imag) = 0;
    };

    FftImpl();
    explicit FftImpl (std::unique_ptr<FFTCalc> calculator);
    virtual ~FftImpl();

    // Sizes the transform and the output arrays; false for a size that is not a power of two.
    bool init (int fftSize);
    // Transforms fftSize samples into real / imag. Does nothing before a successful init.
    void perform (const float* input) noexcept;

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return numBins; }
    const float* getReal() const noexcept { return real.data(); }
    const float* getImag() const noexcept { return imag.data(); }

private:
    std::unique_ptr<FFTCalc> calc;
    int size = 0;
    int numBins = 0;
    std::vector<float> real, imag;
};

// Our O(N log N) real transform in double precision: the N real samples are packed
// into N/2 complex ones, transformed by an iterative radix-2 FFT and split into the
// spectrum of the real signal. Twiddles come straight from cos/sin (no recurrences).
class RealFft : public FftImpl::FFTCalc
{
public:
    RealFft() = default;

    bool init (int size) override;
    void fft (const float* input, float* real, float* imag) override;

    // Same contract in double precision.
    void forward (const double* input, double* real, double* imag) noexcept;

    int getSize() const noexcept { return n; }

private:
    void complexFft() noexcept;

    int n = 0;                                  // real size
    int half = 0;                               // complex size n / 2
    std::vector<int> bitReverse;                // half entries
    std::vector<std::complex<double>> twiddles; // exp(-2*pi*i*k/half), k < half / 2
    std::vector<std::complex<double>> split;    // exp(-2*pi*i*k/n), k <= half
    std::vector<std::complex<double>> work;     // half entries
    std::vector<double> input64;                // n entries
    std::vector<double> re64, im64;             // half + 1 entries
};

} // namespace cmn
