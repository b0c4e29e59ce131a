#include "platform/FieldValue.hpp"

#include <algorithm>

namespace tavren::platform {

bool holdsLineBreak(std::string_view text) noexcept {
  constexpr std::string_view kLineBreaks("\r\n\0", 3);
  return text.find_first_of(kLineBreaks) != std::string_view::npos;
}

// HTTP/2 servers reset a stream whose field value starts or ends in white
// space or holds a control character; HTTP/1.1 servers drop it. A tab may
// stand between other characters. A value too long for the server's header
// buffer is answered 400 (HTTP/1.1) or ends the connection (HTTP/2).
const char* fieldValueFault(std::string_view value) noexcept {
  if (value.size() > kMaxFieldValueBytes) return kFieldTooLong;
  if (holdsLineBreak(value)) return kFieldLineBreak;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!value.empty() && (blank(value.front()) || blank(value.back()))) return kFieldOuterBlank;
  const auto control = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  };
  if (std::any_of(value.begin(), value.end(), control)) return kFieldControl;
  return nullptr;
}

}  // namespace tavren::platform
