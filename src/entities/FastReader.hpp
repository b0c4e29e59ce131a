#pragma once

// Answer bodies read with simdjson, with the verdicts of the nlohmann reader
// below: the same record, or the same absence, for any byte string. simdjson
// decides every body it parses; a body it refuses (text after the root,
// numbers past 64 bits, nesting past its depth limit, ...) goes to the
// nlohmann reader, whose verdict then stands.

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "entities/DecodeFailure.hpp"
#include "entities/EntityAccess.hpp"
#include "entities/EntityCoding.hpp"
#include "tavren/core/Bytes.hpp"

namespace tavren::fast {

/// What the nlohmann reader makes of a body: the reference verdicts.
namespace nlohmannReader {

/// The value under "result" when the body parses as a non-empty object with that key.
std::optional<nlohmann::json> resultValue(const std::optional<Bytes>& body);

template <class R>
std::optional<R> object(const std::optional<Bytes>& body) {
  const std::optional<nlohmann::json> result = resultValue(body);
  if (!result || !result->is_object()) return std::nullopt;
  return tryDecode<R>(*result);
}

template <class R>
std::optional<std::vector<R>> array(const std::optional<Bytes>& body) {
  const std::optional<nlohmann::json> result = resultValue(body);
  if (!result || !result->is_array()) return std::nullopt;
  std::vector<R> records;
  records.reserve(result->size());
  for (const nlohmann::json& element : *result) {
    if (auto record = tryDecode<R>(element)) records.push_back(std::move(*record));
  }
  return records;
}

template <class R>
std::optional<R> firstOf(const std::optional<Bytes>& body) {
  const std::optional<nlohmann::json> result = resultValue(body);
  if (!result || !result->is_array()) return std::nullopt;
  for (const nlohmann::json& element : *result) {
    if (auto record = tryDecode<R>(element)) return record;
  }
  return std::nullopt;
}

/// The record a whole document decodes to; on a misfit, `failure` says where.
template <class R>
std::optional<R> record(const Bytes& data, DecodeFailure* failure) {
  const nlohmann::json document = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (document.is_discarded()) {
    if (failure != nullptr) failure->reason = "the data is not valid JSON text";
    return std::nullopt;
  }
  R decoded = EntityAccess::blank<R>();
  if (!EntityAccess::decode(document, decoded, failure)) return std::nullopt;
  return decoded;
}

}  // namespace nlohmannReader

/// Where the payload of an answer is: "result" itself, or the elements of a "result" array.
enum class Payload { object, elements };

/// How far simdjson got with a body.
enum class Reading {
  refused,  ///< it did not parse the body; the nlohmann reader decides
  absent,   ///< parsed, but no "result" of the asked kind (or, for a document, never refused)
  present,  ///< parsed, and the payload was handed over
};

/// A callable `bool(const simdjson::dom::element&)` passed by reference;
/// returning false stops the walk.
class ElementVisitor {
 public:
  // clang-format 14 would misplace the requires clause
  // clang-format off
  template <class F>
  requires(!std::same_as<F, ElementVisitor>)
  ElementVisitor(F& visit) noexcept  // NOLINT(google-explicit-constructor): a lambda is passed as it stands
      : target_(&visit), call_([](void* target, const simdjson::dom::element& value) {
          return (*static_cast<F*>(target))(value);
        }) {}
  // clang-format on

  bool operator()(const simdjson::dom::element& value) const { return call_(target_, value); }

 private:
  void* target_;
  bool (*call_)(void*, const simdjson::dom::element&);
};

/// Parses `body` and, when it is a non-empty object whose "result" (the last
/// one, as in the nlohmann reader) is of the asked kind, hands the payload to
/// `visit`: the object itself, or each element in order until `visit` says stop.
Reading readResult(const Bytes& body, Payload payload, ElementVisitor visit);

/// Parses `data` and hands its root value to `visit`.
Reading readDocument(const Bytes& data, ElementVisitor visit);

/// How many bodies this thread has handed to the nlohmann reader.
std::uint64_t fallbacks() noexcept;

/// One value decoded as R; absent, with `failure` filled when given, on a misfit.
template <class R>
std::optional<R> decodeOne(const simdjson::dom::element& value, DecodeFailure* failure) {
  R decoded = EntityAccess::blank<R>();
  if (!EntityAccess::decodeFast(value, decoded, failure)) return std::nullopt;
  return decoded;
}

/// The record under "result" when the body parses as a non-empty object whose
/// "result" is an object that decodes as R; absent otherwise.
template <class R>
std::optional<R> object(const std::optional<Bytes>& body) {
  if (!body) return std::nullopt;
  std::optional<R> found;
  auto decode = [&found](const simdjson::dom::element& value) {
    found = decodeOne<R>(value, nullptr);
    return false;
  };
  if (readResult(*body, Payload::object, decode) == Reading::refused) return nlohmannReader::object<R>(body);
  return found;
}

/// The records of a "result" array that decode as R, in array order (elements
/// that do not decode are skipped); absent when there is no "result" array.
template <class R>
std::optional<std::vector<R>> array(const std::optional<Bytes>& body) {
  if (!body) return std::nullopt;
  std::vector<R> records;
  auto decode = [&records](const simdjson::dom::element& value) {
    if (auto decoded = decodeOne<R>(value, nullptr)) records.push_back(std::move(*decoded));
    return true;
  };
  switch (readResult(*body, Payload::elements, decode)) {
    case Reading::refused:
      return nlohmannReader::array<R>(body);
    case Reading::absent:
      return std::nullopt;
    case Reading::present:
      break;
  }
  return records;
}

/// The first element of a "result" array that decodes as R; absent when none
/// does or there is no array.
template <class R>
std::optional<R> firstOf(const std::optional<Bytes>& body) {
  if (!body) return std::nullopt;
  std::optional<R> found;
  auto decode = [&found](const simdjson::dom::element& value) {
    found = decodeOne<R>(value, nullptr);
    return !found;
  };
  if (readResult(*body, Payload::elements, decode) == Reading::refused) return nlohmannReader::firstOf<R>(body);
  return found;
}

/// The record a whole document decodes to; on a misfit, `failure` says where,
/// as the nlohmann reader would.
template <class R>
std::optional<R> record(const Bytes& data, DecodeFailure* failure) {
  std::optional<R> found;
  auto decode = [&found, failure](const simdjson::dom::element& value) {
    found = decodeOne<R>(value, failure);
    return false;
  };
  if (readDocument(data, decode) == Reading::refused) return nlohmannReader::record<R>(data, failure);
  return found;
}

}  // namespace tavren::fast
