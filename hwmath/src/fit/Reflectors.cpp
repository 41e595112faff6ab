#include "fit/Reflectors.h"

#include <initializer_list>

namespace Morvek::Vantra::Hardware::detail::fit {

const Reflector* WidestReflector() {
    for (const Reflector* reflector : {Avx512Reflector(), Avx2Reflector()}) {
        if (reflector != nullptr) {
            return reflector;
        }
    }
    return TwoDoubleReflector();
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
