// IPMath::CreateFIRFilter on designs large enough to cross the vector kernels'
// blocks: past 64 and 128 taps (the elimination's blocks of 64 steps) and
// past 512 points (a second pass of the Gram matrix). The input chooses the
// sizes, the sample rate, how the frequencies lie and which values it spoils
// with IEEE specials; a generator seeded from the input fills the rest, since
// a thousand points of raw bytes would exceed any input. The taps must be the
// plain design's bit for bit, as must every vector kernel set's.
#include <hwmath/IPMath.h>

#include <cstdint>
#include <random>
#include <vector>

#include "FirCheck.h"
#include "FuzzSupport.h"

namespace {

using Morvek::Vantra::Fuzzing::ConsumeDouble;
using Morvek::Vantra::Hardware::IPMath;

constexpr int kMinTaps = 60;
constexpr int kMaxTaps = 136;
constexpr int kMaxPoints = 600;

enum class Layout { Spread, Clustered, FewDistinct, OneFrequency };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto nTaps = static_cast<std::int16_t>(in.ConsumeIntegralInRange(kMinTaps, kMaxTaps));
    // Mostly past a Gram pass; now and then fewer points than taps.
    const int n = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, kMaxPoints)
                                                       : in.ConsumeIntegralInRange(513, kMaxPoints);
    const double fs =
        in.ConsumeBool() ? 1000.0 * in.ConsumeIntegralInRange(1, 48) : ConsumeDouble(in);
    const auto layout = static_cast<Layout>(in.ConsumeIntegralInRange(0, 3));
    std::mt19937_64 random(in.ConsumeIntegral<std::uint64_t>());
    std::uniform_real_distribution<double> unit(-0.5, 0.5);

    std::vector<double> F(static_cast<std::size_t>(n));
    std::vector<Tolvane::Complex> H(static_cast<std::size_t>(n));
    const double base = unit(random) * fs;
    for (int p = 0; p < n; ++p) {
        switch (layout) {
            case Layout::Spread:
                F[p] = unit(random) * fs;
                break;
            case Layout::Clustered:
                F[p] = base + unit(random) * fs * 1e-6;
                break;
            case Layout::FewDistinct:
                F[p] = fs * 0.01 * static_cast<double>(random() % 8);
                break;
            case Layout::OneFrequency:
                F[p] = base;
                break;
        }
        H[p] = {2 * unit(random), 2 * unit(random)};
    }
    // A few frequencies and responses replaced by the input's own doubles.
    for (int spoilt = in.ConsumeIntegralInRange(0, 3); spoilt > 0 && n > 0; --spoilt) {
        const auto p = static_cast<std::size_t>(in.ConsumeIntegralInRange(0, n - 1));
        switch (in.ConsumeIntegralInRange(0, 2)) {
            case 0:
                F[p] = ConsumeDouble(in);
                break;
            case 1:
                H[p].Real = ConsumeDouble(in);
                break;
            default:
                H[p].Imaginary = ConsumeDouble(in);
                break;
        }
    }

    Morvek::Vantra::Fuzzing::RequirePlainBits(fs, nTaps, H, F,
                                              IPMath::CreateFIRFilter(fs, nTaps, H, F));
    return 0;
}
