#pragma once

// Defines TAVREN_SOAK_ASAN when the build runs under AddressSanitizer (clang
// or g++).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREN_SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TAVREN_SOAK_ASAN)
#define TAVREN_SOAK_ASAN 1
#endif
