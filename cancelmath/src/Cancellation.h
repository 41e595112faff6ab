#pragma once

#include <span>

// The calculations behind NPRIP, one free function per public member.
namespace Morvek::Vantra::NPR::detail {

// Exactly twice the double nearest π.
inline constexpr double kTwoPi = 6.283185307179586;

double CalculateProbe1Phase(double power);
double CalculateProbe1Power(double power);
double CalculateProbe2Phase(double p1, double p2);
double CalculateCancelPhase(double p1, double p2);
double CalculateFinalPhase(double p1, double p2, double p3, double p4);
double CalculateFinalPower(double p1, double p2, double p3, double p4);

// NPRIP::CancelSetting's fields, in its order.
struct CancelSetting {
    double power;
    double phase;
    double residual;
    double gain;
    double rmsError;
    bool floorBound;
};
CancelSetting CreateCancelSetting(std::span<const double> Power, std::span<const double> Phase,
                                  std::span<const double> P);

}  // namespace Morvek::Vantra::NPR::detail
