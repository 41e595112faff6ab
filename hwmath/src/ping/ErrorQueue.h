#pragma once

// The kernel's description of an error-queue entry (sock_extended_err,
// SO_EE_ORIGIN_*). Its header uses struct timespec without declaring it.
// clang-format off
#include <time.h>
#include <linux/errqueue.h>
// clang-format on
