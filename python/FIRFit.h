#pragma once

#include <pybind11/pybind11.h>

// Adds IPMath.CalculateFIRResponse, IPMath.CreateFIRFit and IPMath.FIRFit to
// the module, whose IPMath class must be bound already.
void BindFIRFit(pybind11::module_& m);
