// CreateCancelSetting allocates nothing: its least squares lives in a 4 × 4
// triangle on the stack (and, with the floor bound, a 3 × 3 one), whatever the number of readings.
// Its own program, since it replaces the global operator new. (A refusal allocates the exception's
// message, as any std::invalid_argument does.)
#include <cancelmath/NPRIP.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "AllocationWatch.h"

namespace {

using Morvek::Vantra::NPR::NPRIP;
using Morvek::Vantra::Testing::AllocationWatch;

// Readings of |1 + g·c|² + N0, g = 0.9·e^{−0.4j}, at settings spread around:
// a floor of 1e-7, and one of −1e-3 that the fit bounds at 0 (its own fit).
TEST(CancelSettingAllocation, NoneAtAnyNumberOfReadings) {
    for (const double floor : {1e-7, -1e-3}) {
        for (const std::size_t n : {4, 12, 5000}) {
            std::vector<double> Power{-std::numeric_limits<double>::infinity()}, Phase{0.0};
            std::vector<double> P{10 * std::log10(1 + floor)};
            for (std::size_t k = 1; k < n; ++k) {
                const double a = 0.3 + 0.7 * static_cast<double>(k) / static_cast<double>(n);
                const double phase = 2.399963 * static_cast<double>(k);
                const double re = 1 + 0.9 * a * std::cos(phase - 0.4);
                const double im = 0.9 * a * std::sin(phase - 0.4);
                Power.push_back(20 * std::log10(a));
                Phase.push_back(phase);
                P.push_back(10 * std::log10(re * re + im * im + floor));
            }
            const AllocationWatch watch;
            const NPRIP::CancelSetting found = NPRIP::CreateCancelSetting(Power, Phase, P);
            EXPECT_EQ(watch.Allocations(), 0) << n << " readings, floor " << floor;
            EXPECT_EQ(found.FloorBound, floor < 0) << n << " readings, floor " << floor;
        }
    }
}

}  // namespace
