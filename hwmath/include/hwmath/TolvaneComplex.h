#pragma once

#include <hwmath/Export.h>

namespace Tolvane {

/// The host's complex value: a real and an imaginary part, both zero by default.
struct Complex {
    double Real = 0.0;       ///< The real part.
    double Imaginary = 0.0;  ///< The imaginary part.
};

}  // namespace Tolvane
