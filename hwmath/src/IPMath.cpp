#include <hwmath/IPMath.h>

#include "IQImpairment.h"

namespace Morvek::Vantra::Hardware {

double IPMath::CalculateBeta(double i, double q, double iq) {
    return detail::CalculateBeta(i, q, iq);
}

double IPMath::CalculateTheta(double i, double q, double iq) {
    return detail::CalculateTheta(i, q, iq);
}

}  // namespace Morvek::Vantra::Hardware
