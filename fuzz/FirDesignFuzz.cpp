// IPMath::CreateFIRFilter with any sample rate, tap count, points and
// frequencies, the IEEE specials among them. A call returns exactly nTaps
// taps, the same bits as the plain Matrix design of the computing function
// gives for the same arrays (and so does every vector kernel set), or raises one of
// its documented errors; nothing is read outside H and F (each lies in an
// allocation of its exact size) and nothing leaks.
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "FirCheck.h"
#include "FuzzSupport.h"

namespace {

using Morvek::Vantra::Fuzzing::ConsumeDouble;
using Morvek::Vantra::Fuzzing::Require;
using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Testing::BitIdentical;

// One input stays fast: the work grows with nTaps² · points. FirBlocksFuzz.cpp
// takes the sizes past the kernels' blocks.
constexpr int kMaxTaps = 48;
constexpr int kMaxPoints = 64;
constexpr std::size_t kMaxCount = std::numeric_limits<std::int16_t>::max();

std::int16_t ConsumeTaps(FuzzedDataProvider& in) {
    const auto raw = in.ConsumeIntegral<std::int16_t>();
    // Any negative count is cheap to refuse; large positive ones are slow.
    return raw < 0 ? raw : static_cast<std::int16_t>(raw % (kMaxTaps + 1));
}

std::size_t ConsumePoints(FuzzedDataProvider& in) {
    // Now and then just past the 16-bit count, which must be refused.
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        return kMaxCount + in.ConsumeIntegralInRange<std::size_t>(1, 2);
    }
    return in.ConsumeIntegralInRange<std::size_t>(0, kMaxPoints);
}

enum Error : unsigned { kNone = 0, kLength = 1, kOutOfRange = 2, kInvalid = 4 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const double fs = ConsumeDouble(in);
    const std::int16_t nTaps = ConsumeTaps(in);
    const std::size_t n = ConsumePoints(in);
    // F shorter than H, as long, or longer (its extra elements must not count).
    const std::size_t fCount = static_cast<std::size_t>(
        std::max<std::int64_t>(0, static_cast<std::int64_t>(n) + in.ConsumeIntegralInRange(-3, 3)));

    std::vector<Tolvane::Complex> H(n);
    std::vector<double> F(fCount);
    for (auto& h : H) {
        h.Real = ConsumeDouble(in);
        h.Imaginary = ConsumeDouble(in);
    }
    for (auto& f : F) {
        f = ConsumeDouble(in);
    }

    unsigned applies = kNone;
    applies |= n > kMaxCount ? kLength : kNone;
    applies |= fCount < n ? kOutOfRange : kNone;
    applies |= nTaps < 0 ? kInvalid : kNone;

    std::vector<Tolvane::Complex> taps;
    unsigned raised = kNone;
    try {
        taps = IPMath::CreateFIRFilter(fs, nTaps, H, F);
    } catch (const std::length_error&) {
        raised = kLength;
    } catch (const std::out_of_range&) {
        raised = kOutOfRange;
    } catch (const std::invalid_argument&) {
        raised = kInvalid;
    }
    // Which of several applicable errors comes first is open; one must.
    if (applies != kNone) {
        Require((raised & applies) != 0, "a bad call was not refused with its documented error");
        return 0;
    }
    Require(raised == kNone, "a valid call raised an error");
    Require(taps.size() == static_cast<std::size_t>(nTaps), "not nTaps taps");

    Morvek::Vantra::Fuzzing::RequirePlainBits(fs, nTaps, H, F, taps);
    for (std::size_t t = 0; t < taps.size(); ++t) {
        // Each tap is a sum over no points.
        if (n == 0) {
            Require(BitIdentical(taps[t].Real, 0.0) && BitIdentical(taps[t].Imaginary, 0.0),
                    "no points, yet a tap is not (+0, +0)");
        }
    }
    return 0;
}
