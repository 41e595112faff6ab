#include "common/Processor.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace Morvek::Vantra::Hardware::detail {

bool ProcessorHasAvx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// AVX-512F in the processor (CPUID leaf 7), and XCR0 bits 1, 2 and 5–7, read
// with XGETBV once OSXSAVE says it may be.
bool ProcessorHasAvx512() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx) ||
        (ecx & bit_OSXSAVE) == 0) {
        return false;
    }
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    constexpr unsigned kZmmState = 0xe6;
    if ((xcr0 & kZmmState) != kZmmState) {
        return false;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX512F) != 0;
#else
    return false;
#endif
}

}  // namespace Morvek::Vantra::Hardware::detail
