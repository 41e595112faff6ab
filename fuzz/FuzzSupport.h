#pragma once

// What the fuzz targets share: reading doubles that reach the IEEE corners
// often, comparing results bit for bit, and stopping on the first finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "BitIdentical.h"

namespace Morvek::Vantra::Fuzzing {

// A finding: libFuzzer saves the input that led here.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

inline void Require(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

// Mostly one of the values where arithmetic changes character, otherwise any
// bit pattern at all, NaN payloads and subnormals included.
inline double ConsumeDouble(FuzzedDataProvider& in) {
    static constexpr double kSpecial[] = {0.0,
                                          -0.0,
                                          1.0,
                                          -1.0,
                                          0.5,
                                          1000.0,
                                          8000.0,
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::min(),
                                          std::numeric_limits<double>::denorm_min(),
                                          std::numeric_limits<double>::epsilon()};
    constexpr std::size_t kCount = sizeof(kSpecial) / sizeof(kSpecial[0]);
    const auto pick = in.ConsumeIntegralInRange<std::size_t>(0, 2 * kCount - 1);
    if (pick < kCount) {
        return kSpecial[pick];
    }
    return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
}

}  // namespace Morvek::Vantra::Fuzzing
