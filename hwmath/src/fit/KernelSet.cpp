#include "fit/KernelSet.h"

#include <initializer_list>

namespace Morvek::Vantra::Hardware::detail::fit {

const Kernels* WidestKernels() {
    for (const Kernels* kernels : {Avx512Kernels(), Avx2Kernels()}) {
        if (kernels != nullptr) {
            return kernels;
        }
    }
    return TwoDoubleKernels();
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
