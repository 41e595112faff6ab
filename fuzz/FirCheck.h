#pragma once

// What both FIR fuzzers hold a design to: the public entry point's taps, and
// those of every vector road of the computing function, are the plain Matrix
// road's bit for bit.
#include <hwmath/IPMath.h>
#include <linalg/Complex.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "fir/FIRDesign.h"

namespace Morvek::Vantra::Fuzzing {

// taps: what IPMath::CreateFIRFilter gave for the design, nTaps of them.
inline void RequirePlainBits(double fs, std::int16_t nTaps, const std::vector<Tolvane::Complex>& H,
                             const std::vector<double>& F,
                             const std::vector<Tolvane::Complex>& taps) {
    namespace detail = Hardware::detail;
    std::vector<Linalg::Complex> responses;
    for (const auto& h : H) {
        responses.emplace_back(h.Real, h.Imaginary);
    }
    const auto design = [&](detail::FIRKernelSet set) {
        return detail::CreateFIRFilter(set, fs, nTaps, static_cast<std::int16_t>(H.size()),
                                       responses.data(), F.data());
    };
    const auto expected = design(detail::FIRKernelSet::Plain);
    for (const auto set : detail::kAllKernelSets) {
        if (detail::KernelsFor(set) == nullptr) {
            continue;
        }
        const auto other = design(set);
        Require(other.size() == expected.size(), "a vector road gives another number of taps");
        for (std::size_t t = 0; t < other.size(); ++t) {
            Require(Testing::BitIdentical(other[t].Real(), expected[t].Real()) &&
                        Testing::BitIdentical(other[t].Imag(), expected[t].Imag()),
                    "a vector road's tap differs from the plain road's");
        }
    }
    Require(taps.size() == expected.size(), "not nTaps taps");
    for (std::size_t t = 0; t < taps.size(); ++t) {
        Require(Testing::BitIdentical(taps[t].Real, expected[t].Real()) &&
                    Testing::BitIdentical(taps[t].Imaginary, expected[t].Imag()),
                "a tap differs from the plain road's");
    }
}

}  // namespace Morvek::Vantra::Fuzzing
