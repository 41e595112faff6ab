// The FIR design when storage runs out, through the shared library as a host
// calls it: the k-th allocation fails, for k = 0, 1, ... until a run needs no
// more than k. Every run ends either in std::bad_alloc or in the full result,
// the same bits as a run that nothing disturbed (a design that recovers from a
// failed allocation must still be right); and once the result is gone nothing
// it allocated is left. LeakSanitizer checks the same in the sanitize build.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "AllocationFailureRuns.h"
#include "BitIdentical.h"

namespace {

using Morvek::Vantra::Hardware::IPMath;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    double fs;
    std::int16_t nTaps;
    std::size_t nPoints;
    std::size_t fPoints;
    double nanAt = -1;  // the point whose frequency is NaN, if any
};

// The bits of the taps, or the type of the error that the call raised.
struct Outcome {
    std::vector<Morvek::Vantra::Testing::Bits> bits;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

class FIRAllocationFailure : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        H.resize(c.nPoints);
        F.resize(c.fPoints);
        for (std::size_t p = 0; p < c.fPoints; ++p) {
            F[p] = c.fs * 0.45 * static_cast<double>(p) / static_cast<double>(c.fPoints);
        }
        if (c.nanAt >= 0) {
            F.at(static_cast<std::size_t>(c.nanAt)) = kNaN;
        }
        for (std::size_t p = 0; p < c.nPoints && p < c.fPoints; ++p) {
            H[p] = {std::cos(0.01 * static_cast<double>(p)),
                    -std::sin(0.02 * static_cast<double>(p))};
        }
    }

    // The result is built and destroyed inside the call, so that whatever is
    // still allocated afterwards has leaked.
    Outcome Run() const {
        const Case& c = GetParam();
        Outcome outcome;
        try {
            for (const auto& tap : IPMath::CreateFIRFilter(c.fs, c.nTaps, H, F)) {
                outcome.bits.push_back({tap.Real});
                outcome.bits.push_back({tap.Imaginary});
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            outcome.error = typeid(e).name();
        }
        return outcome;
    }

    std::vector<Tolvane::Complex> H;
    std::vector<double> F;
};

TEST_P(FIRAllocationFailure, EndsInBadAllocOrTheWholeResult) {
    Morvek::Vantra::Testing::ExpectBadAllocOrTheResult([this] { return Run(); }, Run());
}

// Small and large designs (the latter past the vector kernels' blocking), the
// non-finite inputs with which a vector kernel set hands over to the plain one, the
// empty edges, and the refused calls, whose error text is built too.
INSTANTIATE_TEST_SUITE_P(
    Designs, FIRAllocationFailure,
    testing::Values(Case{"ThreeTapsFourPoints", 1000, 3, 4, 4},
                    Case{"EvenTapsMorePoints", 8000, 16, 40, 44},
                    Case{"SeventyTaps", 48000, 70, 150, 150},
                    Case{"FewerPointsThanTaps", 1000, 9, 4, 4},
                    Case{"NaNFrequency", 1000, 12, 30, 30, 7}, Case{"ZeroSampleRate", 0, 5, 9, 9},
                    Case{"NoTaps", 1000, 0, 6, 6}, Case{"NoPoints", 1000, 6, 0, 0},
                    Case{"NegativeTaps", 1000, -3, 5, 5}, Case{"FShorterThanH", 1000, 4, 8, 7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
