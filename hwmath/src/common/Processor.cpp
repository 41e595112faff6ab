#include "common/Processor.h"

namespace Morvek::Vantra::Hardware::detail {

// The run-time library's record of the processor, read once at load: CPUID
// costs a trap to the hypervisor in a virtual machine, on every call. It
// counts AVX2 and AVX-512F only where XCR0 says the system saves their
// registers.
bool ProcessorHasAvx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool ProcessorHasAvx512() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

}  // namespace Morvek::Vantra::Hardware::detail
