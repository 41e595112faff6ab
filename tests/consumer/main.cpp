// A host that uses the installed libraries.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>

int main() {
    using Morvek::Vantra::Hardware::IPMath;
    using Morvek::Vantra::NPR::NPRIP;
    const bool ok = IPMath::CalculateBeta(0, 20, 0) == 10.0 &&
                    NPRIP::CalculateProbe2Phase(0, 10) == 3.141592653589793;
    return ok ? 0 : 1;
}
