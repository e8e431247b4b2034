// Whether the leak checker is in the build (GCC says __SANITIZE_ADDRESS__, clang
// __has_feature(address_sanitizer)). Inside NOT_OUR_LEAKS's scope, memory that the libraries
// below SDL keep until the process ends is not counted; elsewhere it does nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TEST_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_WITH_ASAN 1
#endif
#endif

#ifdef TEST_WITH_ASAN
#include <sanitizer/lsan_interface.h>
#define NOT_OUR_LEAKS __lsan::ScopedDisabler not_ours_
#else
#define NOT_OUR_LEAKS static_cast<void>(0)
#endif
