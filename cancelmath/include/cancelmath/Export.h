#pragma once

// Every public header includes this one first: the library is built and
// tested as C++20 only, and says so before anything else goes wrong.
#if __cplusplus < 202002L
#error "cancelmath needs C++20 or later (-std=c++20)"
#endif

#if defined(__GNUC__)
#define CANCELMATH_API __attribute__((visibility("default")))
#else
#define CANCELMATH_API
#endif
