#pragma once

#include <hwmath/IPMath.h>
#include <pybind11/pybind11.h>

// Adds IPMath.CalculateFIRResponse, IPMath.CreateFIRFit and IPMath.FIRFit to
// the module, whose IPMath class must be bound already.
void BindFIRFit(pybind11::module_& m);

// A fit as the IPMath.FIRFit that Python sees, for results that hold one.
pybind11::object FIRFitObject(const Morvek::Vantra::Hardware::IPMath::FIRFit& fit);
