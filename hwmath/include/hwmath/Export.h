#pragma once

#if defined(__GNUC__)
#define HWMATH_API __attribute__((visibility("default")))
#else
#define HWMATH_API
#endif
