#pragma once

#include <hwmath/IPMath.h>

#include <span>

// Where the points of positive weight lie.
namespace Morvek::Vantra::Hardware::detail {

// The lowest and highest F of positive weight (W empty: every point); NaN,
// NaN without any.
IPMath::IQBand FindBand(std::span<const double> F, std::span<const double> W);

// Every point of positive weight above the carrier, or every one below.
bool IsOneSided(const IPMath::IQBand& band);

}  // namespace Morvek::Vantra::Hardware::detail
