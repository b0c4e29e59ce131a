#pragma once

// The one coding mechanism of the entity records. Each record lists its
// fields once, as a tuple of `coding::field(key, &Record::member_)` in field
// order; the templates below walk that table to decode and encode.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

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
/// A field that holds a nested record got a value that is not an object.
inline constexpr const char* nestedRecordNotObject = "expected an object";
inline constexpr const char* notString = "expected a string";
inline constexpr const char* notBoolean = "expected true or false";
inline constexpr const char* notWhole = "expected a whole number within the 64-bit signed range";
inline constexpr const char* notNumber = "expected a number";
/// The value decoded as a record is not an object.
inline constexpr const char* recordNotObject = "expected a JSON object";
}  // namespace misfit

/// A JSON number as its parser holds it; monostate when the value is not one.
using Number = std::variant<std::monostate, std::int64_t, std::uint64_t, double>;

/// A number read as an integer field: whole and inside the 64-bit range.
/// Integers past either end of the range are parsed as doubles, and those just
/// below -2^63 round onto it; so both bounds of a double are open.
inline std::optional<std::int64_t> wholeNumber(const Number& number) noexcept {
  if (const auto* whole = std::get_if<std::int64_t>(&number)) return *whole;
  if (const auto* whole = std::get_if<std::uint64_t>(&number)) {
    if (*whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*whole);
    }
  } else if (const auto* real = std::get_if<double>(&number)) {
    if (*real > -0x1p63 && *real < 0x1p63 && std::trunc(*real) == *real) return static_cast<std::int64_t>(*real);
  }
  return std::nullopt;
}

/// A number read as a real field: any number.
inline std::optional<double> realNumber(const Number& number) noexcept {
  if (const auto* real = std::get_if<double>(&number)) return *real;
  if (const auto* whole = std::get_if<std::int64_t>(&number)) return static_cast<double>(*whole);
  if (const auto* whole = std::get_if<std::uint64_t>(&number)) return static_cast<double>(*whole);
  return std::nullopt;
}

/// What the readers need of a parser's values: isNull, isObject, string,
/// boolean, number, decode (a nested record), members (an object's values
/// under the table's keys, the last one sent winning; false when not an
/// object) and elements (an array's values handed to a visitor in order until
/// it returns false; false when not an array). Given for nlohmann::json below
/// and for simdjson in FastCoding.hpp.
template <class Value>
struct Dom;

template <>
struct Dom<nlohmann::json> {
  /// Where each key's value is, or null when absent.
  template <std::size_t N>
  using Found = std::array<const nlohmann::json*, N>;

  static bool isNull(const nlohmann::json& value) noexcept { return value.is_null(); }
  static bool isObject(const nlohmann::json& value) noexcept { return value.is_object(); }
  static std::optional<std::string_view> string(const nlohmann::json& value) noexcept {
    const auto* text = value.get_ptr<const nlohmann::json::string_t*>();
    return text == nullptr ? std::nullopt : std::optional<std::string_view>(*text);
  }
  static std::optional<bool> boolean(const nlohmann::json& value) noexcept {
    const auto* flag = value.get_ptr<const nlohmann::json::boolean_t*>();
    return flag == nullptr ? std::nullopt : std::optional<bool>(*flag);
  }
  static Number number(const nlohmann::json& value) noexcept {
    switch (value.type()) {
      case nlohmann::json::value_t::number_integer:
        return *value.get_ptr<const nlohmann::json::number_integer_t*>();
      case nlohmann::json::value_t::number_unsigned:
        return *value.get_ptr<const nlohmann::json::number_unsigned_t*>();
      case nlohmann::json::value_t::number_float:
        return *value.get_ptr<const nlohmann::json::number_float_t*>();
      default:
        return {};
    }
  }
  template <class R>
  static bool decode(const nlohmann::json& value, R& record, DecodeFailure* failure) {
    return EntityAccess::decode(value, record, failure);
  }
  /// The parser keeps one member per key, the last one sent.
  template <std::size_t N>
  static bool members(const nlohmann::json& json, const std::array<std::string_view, N>& keys, Found<N>& found) {
    const auto* object = json.get_ptr<const nlohmann::json::object_t*>();
    if (object == nullptr) return false;
    for (std::size_t at = 0; at < N; ++at) {
      const auto member = object->find(keys[at]);
      found[at] = member == object->end() ? nullptr : &member->second;
    }
    return true;
  }
  template <class Visit>
  static bool elements(const nlohmann::json& value, Visit&& visit) {
    const auto* array = value.get_ptr<const nlohmann::json::array_t*>();
    if (array == nullptr) return false;
    for (const nlohmann::json& element : *array) {
      if (!visit(element)) break;
    }
    return true;
  }
};

/// Records `reason` when `failure` is given; false, for returning.
inline bool misfits(DecodeFailure* failure, const char* reason) {
  if (failure != nullptr) failure->reason = reason;
  return false;
}

/// Puts `read` into `slot`, or says `reason` when there is nothing to put.
template <class T, class U>
bool fill(std::optional<T>& slot, const std::optional<U>& read, DecodeFailure* failure, const char* reason) {
  if (!read) return misfits(failure, reason);
  slot.emplace(*read);
  return true;
}

/// How one field type is read from either parser's values and written to
/// JSON. Any type but the four scalars is a nested record.
template <class T>
struct ValueCoder {
  template <class V>
  static bool read(const V& value, std::optional<T>& slot, DecodeFailure* failure) {
    if constexpr (std::is_same_v<T, std::string>) {
      return fill(slot, Dom<V>::string(value), failure, misfit::notString);
    } else if constexpr (std::is_same_v<T, bool>) {
      return fill(slot, Dom<V>::boolean(value), failure, misfit::notBoolean);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return fill(slot, wholeNumber(Dom<V>::number(value)), failure, misfit::notWhole);
    } else if constexpr (std::is_same_v<T, double>) {
      return fill(slot, realNumber(Dom<V>::number(value)), failure, misfit::notNumber);
    } else {
      if (!Dom<V>::isObject(value)) return misfits(failure, misfit::nestedRecordNotObject);
      T nested = EntityAccess::blank<T>();
      if (!Dom<V>::decode(value, nested, failure)) return false;
      slot.emplace(std::move(nested));
      return true;
    }
  }

  static nlohmann::json write(const T& value) {
    if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
      return value.encode();
    } else {
      return value;
    }
  }
};

template <class V, class R, class T>
bool decodeField(const V* found, R& record, const Field<R, T>& row, DecodeFailure* failure) {
  if (found == nullptr || Dom<V>::isNull(*found)) return true;
  if (ValueCoder<T>::read(*found, record.*row.member, failure)) return true;
  if (failure != nullptr) failure->prependKey(row.key);
  return false;
}

/// Fills the blank `record` from `json`, a value of either parser, by the
/// table `fields`, in field order, stopping at the first misfit.
template <class V, class R, class Table>
bool decodeFields(const V& json, R& record, const Table& fields, DecodeFailure* failure) {
  // clang-format 14 would split the called template lambda
  // clang-format off
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    constexpr std::size_t count = sizeof...(I);
    typename Dom<V>::template Found<count> found;
    if (!Dom<V>::members(json, std::array<std::string_view, count>{std::get<I>(fields).key...}, found)) {
      return misfits(failure, misfit::recordNotObject);
    }
    return (decodeField(found[I], record, std::get<I>(fields), failure) && ...);
  }(std::make_index_sequence<std::tuple_size_v<Table>>{});
  // clang-format on
}

/// A value of either parser decoded as R; absent on a misfit, which `failure`
/// (when given) says where.
template <class R, class V>
std::optional<R> decodeAs(const V& value, DecodeFailure* failure) {
  R decoded = EntityAccess::blank<R>();
  if (!Dom<V>::decode(value, decoded, failure)) return std::nullopt;
  return decoded;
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
