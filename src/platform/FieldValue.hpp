#pragma once

#include <cstddef>
#include <string_view>

namespace tavren::platform {

/// The longest header field value sent. nginx reads a request's header line
/// into a buffer of 8 KiB and Apache accepts a field of at most 8,190 bytes,
/// name included; 8,000 bytes leave room for the name, the separator and the
/// line end, so a value that passes is accepted by both.
inline constexpr std::size_t kMaxFieldValueBytes = 8000;

/// Why `value` cannot go out as a header field value, or null when it can: it
/// is longer than kMaxFieldValueBytes, holds a line break (CR, LF or NUL),
/// starts or ends in white space, or holds another control character. The client refuses to send a request with such
/// a value; whatever is kept to be sent later (a token, say) is checked here
/// first.
const char* fieldValueFault(std::string_view value) noexcept;

/// Whether `value` can go out as a header field value as it is.
inline bool isSendableFieldValue(std::string_view value) noexcept { return fieldValueFault(value) == nullptr; }

/// Whether `text` holds CR, LF or NUL, which would end a header line early.
bool holdsLineBreak(std::string_view text) noexcept;

/// The texts fieldValueFault() gives.
inline constexpr const char* kFieldLineBreak = "A header field holds a line break";
inline constexpr const char* kFieldOuterBlank = "A header field value starts or ends in white space";
inline constexpr const char* kFieldControl = "A header field value holds a control character";
inline constexpr const char* kFieldTooLong = "A header field value is longer than servers accept";

}  // namespace tavren::platform
