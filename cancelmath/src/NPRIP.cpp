#include <callguard/CallGuard.h>
#include <cancelmath/NPRIP.h>

#include "Cancellation.h"

namespace Morvek::Vantra::NPR {

double NPRIP::CalculateProbe1Phase(double power) {
    const CallGuard::Guard guard;
    return detail::CalculateProbe1Phase(power);
}

double NPRIP::CalculateProbe1Power(double power) {
    const CallGuard::Guard guard;
    return detail::CalculateProbe1Power(power);
}

double NPRIP::CalculateProbe2Phase(double p1, double p2) {
    const CallGuard::Guard guard;
    return detail::CalculateProbe2Phase(p1, p2);
}

double NPRIP::CalculateCancelPhase(double p1, double p2) {
    const CallGuard::Guard guard;
    return detail::CalculateCancelPhase(p1, p2);
}

double NPRIP::CalculateFinalPhase(double p1, double p2, double p3, double p4) {
    const CallGuard::Guard guard;
    return detail::CalculateFinalPhase(p1, p2, p3, p4);
}

double NPRIP::CalculateFinalPower(double p1, double p2, double p3, double p4) {
    const CallGuard::Guard guard;
    return detail::CalculateFinalPower(p1, p2, p3, p4);
}

NPRIP::CancelSetting NPRIP::CreateCancelSetting(std::span<const double> Power,
                                                std::span<const double> Phase,
                                                std::span<const double> P) {
    const CallGuard::Guard guard;
    const detail::CancelSetting s = detail::CreateCancelSetting(Power, Phase, P);
    return {s.power, s.phase, s.residual, s.gain, s.rmsError, s.floorBound};
}

}  // namespace Morvek::Vantra::NPR
