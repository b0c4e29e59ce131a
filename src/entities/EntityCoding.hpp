#pragma once

// The one coding mechanism of the entity records. Each record lists its
// fields once, as a tuple of `coding::field(key, &Record::member_)` in field
// order; the templates below walk that table to decode and encode.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "entities/DecodeFailure.hpp"
#include "entities/EntityAccess.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/DecodingError.hpp"
#include "tavren/core/TextEncoding.hpp"

namespace tavren {
namespace coding {

/// One row of a record's field table: the JSON key and the member holding it.
template <class R, class T>
struct Field {
  std::string_view key;
  std::optional<T> R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, std::optional<T> R::*member) noexcept {
  return {key, member};
}

/// Why a value does not fit its field; both readers give the same texts.
namespace misfit {
inline constexpr const char* notObject = "expected an object";
inline constexpr const char* notString = "expected a string";
inline constexpr const char* notBoolean = "expected true or false";
inline constexpr const char* notWhole = "expected a whole number within the 64-bit signed range";
inline constexpr const char* notNumber = "expected a number";
inline constexpr const char* notRecord = "expected a JSON object";
}  // namespace misfit

/// A real number read as an integer field: whole and inside the 64-bit range.
/// Integers past either end of the range are parsed as doubles, and those just
/// below -2^63 round onto it; so both bounds are open.
inline std::optional<std::int64_t> wholeNumber(double real) noexcept {
  if (real > -0x1p63 && real < 0x1p63 && std::trunc(real) == real) return static_cast<std::int64_t>(real);
  return std::nullopt;
}

/// How one field type is read from and written to JSON. The primary template
/// serves nested records.
template <class T>
struct ValueCoder {
  static bool read(const nlohmann::json& value, std::optional<T>& slot, DecodeFailure* failure) {
    if (!value.is_object()) {
      if (failure != nullptr) failure->reason = misfit::notObject;
      return false;
    }
    T nested = EntityAccess::blank<T>();
    if (!EntityAccess::decode(value, nested, failure)) return false;
    slot.emplace(std::move(nested));
    return true;
  }
  static nlohmann::json write(const T& value) { return value.encode(); }
};

template <>
struct ValueCoder<std::string> {
  static bool read(const nlohmann::json& value, std::optional<std::string>& slot, DecodeFailure* failure) {
    const auto* text = value.get_ptr<const nlohmann::json::string_t*>();
    if (text == nullptr) {
      if (failure != nullptr) failure->reason = misfit::notString;
      return false;
    }
    slot.emplace(*text);
    return true;
  }
  static nlohmann::json write(const std::string& value) { return value; }
};

template <>
struct ValueCoder<bool> {
  static bool read(const nlohmann::json& value, std::optional<bool>& slot, DecodeFailure* failure) {
    const auto* flag = value.get_ptr<const nlohmann::json::boolean_t*>();
    if (flag == nullptr) {
      if (failure != nullptr) failure->reason = misfit::notBoolean;
      return false;
    }
    slot = *flag;
    return true;
  }
  static nlohmann::json write(bool value) { return value; }
};

template <>
struct ValueCoder<std::int64_t> {
  static bool read(const nlohmann::json& value, std::optional<std::int64_t>& slot, DecodeFailure* failure) {
    switch (value.type()) {
      case nlohmann::json::value_t::number_integer:
        slot = *value.get_ptr<const nlohmann::json::number_integer_t*>();
        return true;
      case nlohmann::json::value_t::number_unsigned: {
        const auto whole = *value.get_ptr<const nlohmann::json::number_unsigned_t*>();
        if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          slot = static_cast<std::int64_t>(whole);
          return true;
        }
        break;
      }
      case nlohmann::json::value_t::number_float:
        if (const auto whole = wholeNumber(*value.get_ptr<const nlohmann::json::number_float_t*>())) {
          slot = whole;
          return true;
        }
        break;
      default:
        break;
    }
    if (failure != nullptr) failure->reason = misfit::notWhole;
    return false;
  }
  static nlohmann::json write(std::int64_t value) { return value; }
};

template <>
struct ValueCoder<double> {
  static bool read(const nlohmann::json& value, std::optional<double>& slot, DecodeFailure* failure) {
    switch (value.type()) {
      case nlohmann::json::value_t::number_float:
        slot = *value.get_ptr<const nlohmann::json::number_float_t*>();
        return true;
      case nlohmann::json::value_t::number_integer:
        slot = static_cast<double>(*value.get_ptr<const nlohmann::json::number_integer_t*>());
        return true;
      case nlohmann::json::value_t::number_unsigned:
        slot = static_cast<double>(*value.get_ptr<const nlohmann::json::number_unsigned_t*>());
        return true;
      default:
        if (failure != nullptr) failure->reason = misfit::notNumber;
        return false;
    }
  }
  static nlohmann::json write(double value) { return value; }
};

template <class R, class T>
bool decodeField(const nlohmann::json::object_t& object, R& record, const Field<R, T>& row, DecodeFailure* failure) {
  const auto found = object.find(row.key);
  if (found == object.end() || found->second.is_null()) return true;
  if (ValueCoder<T>::read(found->second, record.*row.member, failure)) return true;
  if (failure != nullptr) failure->prependKey(row.key);
  return false;
}

/// Fills the blank `record` from `json` by the table `fields`, in field order,
/// stopping at the first misfit.
template <class R, class Table>
bool decodeFields(const nlohmann::json& json, R& record, const Table& fields, DecodeFailure* failure) {
  const auto* object = json.get_ptr<const nlohmann::json::object_t*>();
  if (object == nullptr) {
    if (failure != nullptr) failure->reason = misfit::notRecord;
    return false;
  }
  return std::apply([&](const auto&... row) { return (decodeField(*object, record, row, failure) && ...); }, fields);
}

template <class R, class T>
void encodeField(nlohmann::json::object_t& object, const R& record, const Field<R, T>& row) {
  const std::optional<T>& slot = record.*row.member;
  if (slot) object.emplace(std::string(row.key), ValueCoder<T>::write(*slot));
}

/// Writes the set fields of `record` by the table `fields`; absent ones are left out.
template <class R, class Table>
nlohmann::json encodeFields(const R& record, const Table& fields) {
  nlohmann::json out(nlohmann::json::value_t::object);
  auto& object = *out.get_ptr<nlohmann::json::object_t*>();
  std::apply([&](const auto&... row) { (encodeField(object, record, row), ...); }, fields);
  return out;
}

/// Decodes into the blank `record` or throws DecodingError naming the key path.
template <class R>
void decodeOrThrow(const nlohmann::json& json, R& record) {
  DecodeFailure failure;
  if (!EntityAccess::decode(json, record, &failure)) throw DecodingError(std::move(failure.keyPath), failure.reason);
}

/// Parses one JSON document; text that is not JSON (empty included) throws DecodingError.
nlohmann::json parseDocument(std::string_view text);
nlohmann::json parseDocument(const Bytes& data);

/// Whether every character of `text` can be written in `encoding`; also false
/// when `text` is not valid UTF-8.
bool isRepresentable(std::string_view text, TextEncoding encoding) noexcept;

/// The compact JSON text of an encoded record, as UTF-8 bytes. A text that is
/// not valid UTF-8 makes the encoder throw nlohmann::json::type_error.
Bytes jsonData(const nlohmann::json& encoded);

/// The same text, or absent when its bytes are not valid in `encoding`.
std::optional<std::string> jsonString(const nlohmann::json& encoded, TextEncoding encoding);

/// The encoded record written out and read back as one JSON object; absent
/// when any step fails.
std::optional<nlohmann::json> jsonDictionary(const nlohmann::json& encoded) noexcept;

template <class R>
std::optional<nlohmann::json> jsonDictionaryOf(const R& record) noexcept {
  try {
    return jsonDictionary(record.encode());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace coding

/// Decodes a record without throwing: absent on any failure.
template <class R>
std::optional<R> tryDecode(const nlohmann::json& json) noexcept {
  try {
    std::optional<R> record(EntityAccess::blank<R>());
    if (EntityAccess::decode(json, *record, nullptr)) return record;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace tavren
