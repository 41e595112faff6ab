#pragma once

#if defined(__GNUC__)
#define CANCELMATH_API __attribute__((visibility("default")))
#else
#define CANCELMATH_API
#endif
