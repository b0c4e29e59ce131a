#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tavren/core/Bytes.hpp"

namespace tavren::fuzz {

/// Reads a fuzz input front to back: fixed-size fields first, then
/// length-prefixed texts, then the rest. Past the end every read yields zeros
/// or empty text, so any input is usable.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }

  /// Eight bytes, little-endian.
  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return value;
  }

  std::int64_t i64() {
    const std::uint64_t bits = u64();
    std::int64_t value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }

  /// A text of at most 255 bytes: one length byte, then the bytes.
  std::string text() {
    const std::size_t length = byte();
    const std::size_t taken = length < size_ - offset_ ? length : size_ - offset_;
    std::string out(reinterpret_cast<const char*>(data_ + offset_), taken);
    offset_ += taken;
    return out;
  }

  Bytes rest() {
    Bytes out(data_ + offset_, data_ + size_);
    offset_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace tavren::fuzz
