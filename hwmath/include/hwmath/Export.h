#pragma once

// Every public header includes this one first: an older language standard
// stops here, with this message alone, rather than at the first std::span.
#if __cplusplus < 202002L
#error "hwmath needs C++20 or later (-std=c++20): its headers use std::span and concepts"
#endif

#if defined(__GNUC__)
#define HWMATH_API __attribute__((visibility("default")))
#else
#define HWMATH_API
#endif
