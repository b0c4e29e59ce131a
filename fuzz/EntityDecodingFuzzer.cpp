// Every record decoded from arbitrary bytes: the throwing constructor and the
// library's non-throwing decode agree, a decoded record survives its own
// encoding, its JSON helpers keep their promises, and LogInEntity's bytes and
// text initialisers fail only with the errors they document.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzSupport.hpp"
#include "entities/EntityAccess.hpp"
#include "entities/EntityCoding.hpp"
#include "entities/LaunchGameResponseEntity.hpp"
#include "tavren/core/DecodingError.hpp"
#include "tavren/core/DomainError.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "tavren/entities/CurrencyEntity.hpp"
#include "tavren/entities/EditProfileEntity.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/LaunchGameEntity.hpp"
#include "tavren/entities/LogInEntity.hpp"
#include "tavren/entities/Player.hpp"
#include "tavren/entities/SignUpEntity.hpp"

namespace tavren::fuzz {
namespace {

// Views the bytes as characters without copying, so the view is only valid while `bytes` lives.
std::string_view asText(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Turns the throwing constructor into an optional. Only `DecodingError` is caught, so any other
// exception escapes and libFuzzer reports the input as a crash.
template <class R>
std::optional<R> decodeThrowing(const nlohmann::json& json) {
  try {
    return R(json);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

// Each block compiles only for records that have that helper, so one template serves every record
// type.
template <class R>
void checkJsonHelpers(const R& record, const nlohmann::json& encoded) {
  if constexpr (requires { record.jsonData(); }) {
    const Bytes data = record.jsonData();
    const std::string_view text = asText(data);
    check(nlohmann::json::parse(text, nullptr, false) == encoded, "jsonData() does not read back as encode()");
    const auto utf8 = record.jsonString(TextEncoding::utf8);
    check(utf8.has_value() && *utf8 == text, "jsonString(utf8) differs from jsonData()");
    const auto ascii = record.jsonString(TextEncoding::ascii);
    // The ASCII form must exist exactly when no byte is 0x80 or above, and must then equal the
    // UTF-8 bytes.
    check(ascii.has_value() == isAscii(text), "jsonString(ascii) presence does not follow the bytes");
    if (ascii) check(*ascii == text, "jsonString(ascii) differs from jsonData()");
  }
  if constexpr (requires { record.jsonDictonary(); }) {
    const auto dictionary = record.jsonDictonary();
    check(dictionary.has_value() && *dictionary == encoded, "jsonDictonary() differs from encode()");
  }
  // `LaunchGameEntity` has no `jsonDictonary()` member, so its dictionary is reached through
  // `EntityAccess` instead.
  if constexpr (std::is_same_v<R, LaunchGameEntity>) {
    const auto dictionary = EntityAccess::jsonDictonary(record);
    check(dictionary.has_value() && *dictionary == encoded, "launch jsonDictonary differs from encode()");
  }
}

// The checks run in order: agreement, shape, member rules, round trip, then the helpers, which
// compare against the encoding built here.
template <class R>
void checkRecord(const nlohmann::json& document) {
  const std::optional<R> thrown = decodeThrowing<R>(document);
  const std::optional<R> quiet = tryDecode<R>(document);
  check(thrown.has_value() == quiet.has_value(), "throwing and non-throwing decoding disagree");
  check(!thrown || document.is_object(), "a record decoded from something other than an object");
  if (!thrown) return;

  const nlohmann::json encoded = thrown->encode();
  check(encoded.is_object(), "encode() is not an object");
  check(quiet->encode() == encoded, "the two decodings hold different values");
  // Encoding may drop or rewrite values but never adds a key the input lacked or writes null.
  for (const auto& [key, value] : encoded.items()) {
    check(!value.is_null(), "encode() wrote a null member");
    check(document.contains(key), "encode() wrote a member the input did not have");
  }
  // One decode and encode cycle must reach a fixed point: decoding the encoding and encoding again
  // gives the same object.
  const std::optional<R> again = decodeThrowing<R>(encoded);
  check(again.has_value(), "an encoded record does not decode");
  check(again->encode() == encoded, "decode(encode(r)) differs from r");
  checkJsonHelpers(*thrown, encoded);
}

enum class Outcome { decoded, decodingError, domainError };

// Any `DomainError` must carry domain "JSONDecoding" and code 0; other exception types escape and
// stop the run.
Outcome logInFromText(std::string_view text, TextEncoding encoding) {
  try {
    LogInEntity entity(text, encoding);
    return Outcome::decoded;
  } catch (const DecodingError&) {
    return Outcome::decodingError;
  } catch (const DomainError& error) {
    check(error.domain() == "JSONDecoding" && error.code() == 0, "unexpected DomainError");
    return Outcome::domainError;
  }
}

// Runs before the discarded-document check, so input that is not JSON also reaches the three
// initialisers.
void checkLogInInitialisers(const Bytes& bytes, const nlohmann::json& document) {
  Outcome fromBytes = Outcome::decoded;
  try {
    LogInEntity entity(bytes);
  } catch (const DecodingError&) {
    fromBytes = Outcome::decodingError;
  }
  // A discarded document counts as not decoding, matching a bytes initialiser that must then throw
  // `DecodingError`.
  const bool decodes = !document.is_discarded() && tryDecode<LogInEntity>(document).has_value();
  check((fromBytes == Outcome::decoded) == decodes, "LogInEntity(bytes) disagrees with decoding the parsed document");

  const std::string_view text = asText(bytes);
  const Outcome utf8 = logInFromText(text, TextEncoding::utf8);
  // Text that is valid in the chosen encoding must behave like the bytes; otherwise the
  // initialiser must refuse it with the domain error. For example, byte 0xE9 alone fails `isUtf8`,
  // so the UTF-8 call must give `domainError`.
  check(isUtf8(text) ? utf8 == fromBytes : utf8 == Outcome::domainError, "LogInEntity(text, utf8) misjudged");
  const Outcome ascii = logInFromText(text, TextEncoding::ascii);
  check(isAscii(text) ? ascii == fromBytes : ascii == Outcome::domainError, "LogInEntity(text, ascii) misjudged");
}

}  // namespace
}  // namespace tavren::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren;
  const Bytes bytes(data, data + size);
  // With no callback and exceptions turned off, malformed JSON yields a discarded value instead of
  // throwing.
  const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  fuzz::checkLogInInitialisers(bytes, document);
  if (document.is_discarded()) return 0;
  // Every record type sees the same document. Most refuse it, and then only the agreement of the
  // two decodings is checked.
  fuzz::checkRecord<Player>(document);
  fuzz::checkRecord<LogInEntity>(document);
  fuzz::checkRecord<SignUpEntity>(document);
  fuzz::checkRecord<EditProfileEntity>(document);
  fuzz::checkRecord<GameEntity>(document);
  fuzz::checkRecord<LaunchGameEntity>(document);
  fuzz::checkRecord<LaunchGameResponseEntity>(document);
  fuzz::checkRecord<BalanceEntity>(document);
  fuzz::checkRecord<CurrencyEntity>(document);
  return 0;
}
