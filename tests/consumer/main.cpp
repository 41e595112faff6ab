// A host that uses the installed libraries: a few results and the documented
// errors must come through the installed headers and shared libraries.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

// The release that brought the fit, the reports and the list forms.
static_assert(HWMATH_VERSION >= 1020000 && CANCELMATH_VERSION >= 1010000);

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::NPR::NPRIP;

template <typename Error, typename Call>
bool Throws(Call call) {
    try {
        call();
    } catch (const Error&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer: %s\n", what);
    }
    return ok;
}

}  // namespace

int main() {
    const std::vector<Tolvane::Complex> H{{1, 0}, {3, 2}};
    const std::vector<double> F{0, 1000};
    const auto taps = IPMath::CreateFIRFilter(8000, 1, H, F);
    const std::vector<double> shortF{0};

    bool ok = Check(IPMath::CalculateBeta(0, 20, 0) == 10.0, "CalculateBeta");
    ok &= Check(NPRIP::CalculateProbe2Phase(0, 10) == 3.141592653589793, "CalculateProbe2Phase");
    ok &= Check(taps.size() == 1 && taps[0].Real == 2 && taps[0].Imaginary == 1, "one-tap mean");
    ok &= Check(Throws<std::out_of_range>([&] { IPMath::CreateFIRFilter(8000, 1, H, shortF); }),
                "short F must throw std::out_of_range");
    ok &= Check(Throws<std::invalid_argument>([&] { IPMath::CreateFIRFilter(8000, -1, H, F); }),
                "negative nTaps must throw std::invalid_argument");
    return ok ? 0 : 1;
}
