#pragma once

// The seed of a randomised test: VANTRA_FIR_SEED when set, so that a failure's
// seed, which the test prints, replays it; otherwise a new one each run.
#include <cstdint>
#include <cstdlib>
#include <random>

namespace Morvek::Vantra::Testing {

inline std::uint64_t Seed() {
    if (const char* text = std::getenv("VANTRA_FIR_SEED")) {
        return std::strtoull(text, nullptr, 0);
    }
    return std::random_device{}();
}

}  // namespace Morvek::Vantra::Testing
