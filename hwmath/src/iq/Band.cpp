#include "iq/Band.h"

#include <limits>

namespace Morvek::Vantra::Hardware::detail {

IPMath::IQBand FindBand(std::span<const double> F, std::span<const double> W) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    IPMath::IQBand band{kNaN, kNaN};
    for (std::size_t p = 0; p < F.size(); ++p) {
        if (!W.empty() && !(W[p] > 0.0)) {
            continue;
        }
        // NaN compares false: the first point of positive weight opens the band.
        if (!(F[p] >= band.Low)) {
            band.Low = F[p];
        }
        if (!(F[p] <= band.High)) {
            band.High = F[p];
        }
    }
    return band;
}

bool IsOneSided(const IPMath::IQBand& band) { return band.Low > 0.0 || band.High < 0.0; }

}  // namespace Morvek::Vantra::Hardware::detail
