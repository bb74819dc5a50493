#pragma once

// TOLVANE_ADDRESS_SANITIZER is 1 in a build under AddressSanitizer, whichever compiler built it: GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature(address_sanitizer) only.
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TOLVANE_ADDRESS_SANITIZER
#define TOLVANE_ADDRESS_SANITIZER 0
#endif

// TOLVANE_THREAD_SANITIZER likewise for ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
#define TOLVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVANE_THREAD_SANITIZER 1
#endif
#endif
#ifndef TOLVANE_THREAD_SANITIZER
#define TOLVANE_THREAD_SANITIZER 0
#endif
