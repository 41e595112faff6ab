#pragma once

// What a public function of the libraries puts around its work, so that the
// caller's thread state neither changes the results nor keeps a trace of the
// call: the arithmetic runs in the default floating-point environment
// (round to nearest, gradual underflow, every exception trap masked, so that
// the specified infinities and NaNs come back rather than a SIGFPE) whatever
// modes the caller set, and the caller's modes, its trap masks among them,
// come back on every way out, exceptions included; so
// does the caller's errno, which the platform's pow, asin, acos, sin and cos
// set on a range or domain error that the results already show as IEEE
// values.
//
// The modes are read and compared on entry and written only when they
// differ from the default, so that a caller in the default environment pays
// for one read. The exception flags are sticky status, not modes: those the
// call raises stay raised, as they would for any arithmetic of the caller's.
//
// The computation itself lies in other translation units, so the compiler
// cannot move any of its arithmetic across the mode switches.
#include <cerrno>

#if defined(__x86_64__)
#include <xmmintrin.h>
#elif defined(__aarch64__)
#include <cstdint>
#else
#include <cfenv>
#endif

namespace Morvek::Vantra::CallGuard {

#if defined(__x86_64__)

// SSE double arithmetic obeys MXCSR alone: rounding control, flush to zero,
// denormals are zero and the six exception masks, all set by default. The x87
// control word has masks of its own, which feenableexcept clears as well, but
// it governs only x87 instructions: long double, which no computation here
// uses (doubles are SSE2 on x86-64, in this code and in the platform's libm),
// so no x87 exception can arise inside a call and that word needs no handling.
struct Modes {
    using State = unsigned int;
    static constexpr State kExceptionMasks = 0x1F80U; /* PM UM OM ZM DM IM */
    static constexpr State kMask =
        0x6000U /* RC */ | 0x8000U /* FZ */ | 0x0040U /* DAZ */ | kExceptionMasks;
    static constexpr State kDefault = kExceptionMasks;
    static State Read() { return _mm_getcsr(); }
    static void Write(State s) { _mm_setcsr(s); }
};

#elif defined(__aarch64__)

// FPCR holds the rounding mode (RMode), flush to zero (FZ), which on this
// architecture flushes subnormal inputs and outputs alike, and the exception
// trap enables, all clear by default (cores without trapping read them as
// zero); the exception flags live in FPSR, which writing FPCR leaves alone.
struct Modes {
    using State = std::uint64_t;
    // IDE (bit 15), IXE UFE OFE DZE IOE (bits 12 to 8).
    static constexpr State kTrapEnables = State{0x9F} << 8;
    static constexpr State kMask =
        State{3} << 22 /* RMode */ | State{1} << 24 /* FZ */ | kTrapEnables;
    static constexpr State kDefault = 0;
    static State Read() {
        State s;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(s));
        return s;
    }
    static void Write(State s) { __asm__ __volatile__("msr fpcr, %0" : : "r"(s)); }
};

#else

// Elsewhere only the standard rounding modes can be seen and set.
struct Modes {
    using State = unsigned int;
    static constexpr State kMask = ~0U;
    static constexpr State kDefault = static_cast<State>(FE_TONEAREST);
    static State Read() { return static_cast<State>(std::fegetround()); }
    static void Write(State s) { std::fesetround(static_cast<int>(s)); }
};

#endif

class Guard {
public:
    Guard() noexcept : caller(Modes::Read()), callerErrno(errno) {
        if (Switched()) {
            Modes::Write((caller & ~Modes::kMask) | Modes::kDefault);
        }
    }
    ~Guard() {
        errno = callerErrno;
        if (Switched()) {
            Modes::Write((Modes::Read() & ~Modes::kMask) | (caller & Modes::kMask));
        }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool Switched() const { return (caller & Modes::kMask) != Modes::kDefault; }

    Modes::State caller;
    int callerErrno;
};

}  // namespace Morvek::Vantra::CallGuard
