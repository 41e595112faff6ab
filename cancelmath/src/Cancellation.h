#pragma once

// The calculations behind NPRIP, one free function per public member.
namespace Morvek::Vantra::NPR::detail {

double CalculateProbe1Phase(double power);
double CalculateProbe1Power(double power);
double CalculateProbe2Phase(double p1, double p2);
double CalculateCancelPhase(double p1, double p2);
double CalculateFinalPhase(double p1, double p2, double p3, double p4);
double CalculateFinalPower(double p1, double p2, double p3, double p4);

}  // namespace Morvek::Vantra::NPR::detail
