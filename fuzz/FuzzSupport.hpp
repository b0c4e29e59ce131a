#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren::fuzz {

/// Stops the run with a message: libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

/// The library's store becomes an in-memory one; nothing touches a keyring.
inline void useMemoryStore() { platform::installSecureStore(std::make_shared<platform::MemorySecureStore>()); }

/// Runs main-queue tasks, those they queue included, until none is left.
inline void drainMainQueue() {
  auto& queue = platform::MainQueue::main();
  for (int round = 0; round < 1000 && queue.pendingCount() > 0; ++round) queue.runPending();
  check(queue.pendingCount() == 0, "the main queue keeps refilling itself");
}

/// Well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
inline bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

inline bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace tavren::fuzz
