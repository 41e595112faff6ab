#pragma once

// Every operator new of a benchmark program that links HeldBytes.cpp is
// counted, so that a call's peak is the most its allocations held at once.
#include <cstddef>

namespace fir_bench {

// Bytes allocated and not yet released.
std::size_t HeldBytes();

// Starts a new peak from what is held now.
void ResetPeakBytes();
// The most held at once since the last reset.
std::size_t PeakBytes();

// The most bytes the call held at once beyond what was held before it.
template <class Call>
std::size_t PeakBytesOf(Call call) {
    const std::size_t before = HeldBytes();
    ResetPeakBytes();
    call();
    return PeakBytes() - before;
}

}  // namespace fir_bench
