// The least-squares fit when storage runs out, through the shared library: the
// k-th allocation fails, for k = 0, 1, ... until a run needs no more than k.
// Every run ends either in std::bad_alloc or in the whole result, the same bits
// as an undisturbed run, and nothing it allocated is left afterwards.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "AllocationFailureRuns.h"
#include "BitIdentical.h"

namespace {

using Morvek::Vantra::Hardware::IPMath;

struct Case {
    const char* name;
    std::int16_t nTaps;
    std::size_t nPoints;
    double band;    // the points lie in 0 … band·fs
    bool weighted;  // every third weight zero
    double lambda;
    std::size_t nWeights = 0;  // when not 0: a W of this length instead
};

struct Outcome {
    std::vector<Morvek::Vantra::Testing::Bits> bits;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

class FitAllocationFailure : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        for (std::size_t p = 0; p < c.nPoints; ++p) {
            const double x = static_cast<double>(p) / static_cast<double>(c.nPoints);
            F.push_back(1000.0 * c.band * x);
            H.push_back({std::cos(3.0 * x), -std::sin(2.0 * x)});
        }
        const std::size_t weights = c.nWeights != 0 ? c.nWeights : c.weighted ? c.nPoints : 0;
        for (std::size_t p = 0; p < weights; ++p) {
            W.push_back(p % 3 == 0 ? 0.0 : 1.0 + 0.5 * static_cast<double>(p % 4));
        }
    }

    Outcome Run() const {
        const Case& c = GetParam();
        Outcome outcome;
        const auto keep = [&](double v) { outcome.bits.push_back({v}); };
        try {
            IPMath::FIRFitOptions options;
            options.W = W;
            options.Lambda = c.lambda;
            const IPMath::FIRFit fit = IPMath::CreateFIRFit(1000.0, c.nTaps, H, F, options);
            for (const auto* values : {&fit.Taps, &fit.Residual}) {
                for (const Tolvane::Complex& z : *values) {
                    keep(z.Real);
                    keep(z.Imaginary);
                }
            }
            keep(fit.MaxError);
            keep(fit.RmsError);
            keep(fit.Condition);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            outcome.error = typeid(e).name();
        }
        return outcome;
    }

    std::vector<Tolvane::Complex> H;
    std::vector<double> F;
    std::vector<double> W;
};

TEST_P(FitAllocationFailure, EndsInBadAllocOrTheWholeResult) {
    Morvek::Vantra::Testing::ExpectBadAllocOrTheResult([this] { return Run(); }, Run());
}

// Each solver (Toeplitz, QR, least norm), weights and Lambda, and a refused
// call, whose message is built too.
INSTANTIATE_TEST_SUITE_P(Designs, FitAllocationFailure,
                         testing::Values(Case{"toeplitz", 8, 40, 0.5, false, 0.0},
                                         Case{"qr", 10, 64, 0.15, false, 0.0},
                                         Case{"least_norm", 10, 6, 0.5, true, 0.0},
                                         Case{"regularised", 12, 5, 0.5, true, 1e-3},
                                         Case{"refused_weights", 4, 9, 0.5, false, 0.0, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
