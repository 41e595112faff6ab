#pragma once

#include <pybind11/pybind11.h>

// Adds IPMath.CalculateImageRejection, IPMath.CalculateIQCoefficient,
// IPMath.CreateIQCorrection, IPMath.CreateIQReceiveCorrection and
// IPMath.IQCorrection to the module, whose IPMath class and IPMath.FIRFit must
// be bound already.
void BindIQCorrection(pybind11::module_& m);
