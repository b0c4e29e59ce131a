#pragma once

// The records' second reader: the same field tables walked over a simdjson
// DOM. For any document that both parsers accept it gives what decodeFields
// in EntityCoding.hpp gives: the same record, or the same key path and reason.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <simdjson.h>

#include "entities/EntityCoding.hpp"

namespace tavren::coding {

/// How one field type is read from a simdjson value. The primary template
/// serves nested records.
template <class T>
struct FastValueCoder {
  static bool read(const simdjson::dom::element& value, std::optional<T>& slot, DecodeFailure* failure) {
    if (!value.is_object()) {
      if (failure != nullptr) failure->reason = misfit::notObject;
      return false;
    }
    T nested = EntityAccess::blank<T>();
    if (!EntityAccess::decodeFast(value, nested, failure)) return false;
    slot.emplace(std::move(nested));
    return true;
  }
};

template <>
struct FastValueCoder<std::string> {
  static bool read(const simdjson::dom::element& value, std::optional<std::string>& slot, DecodeFailure* failure) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
      if (failure != nullptr) failure->reason = misfit::notString;
      return false;
    }
    slot.emplace(text);
    return true;
  }
};

template <>
struct FastValueCoder<bool> {
  static bool read(const simdjson::dom::element& value, std::optional<bool>& slot, DecodeFailure* failure) {
    bool flag = false;
    if (value.get_bool().get(flag) != simdjson::SUCCESS) {
      if (failure != nullptr) failure->reason = misfit::notBoolean;
      return false;
    }
    slot = flag;
    return true;
  }
};

template <>
struct FastValueCoder<std::int64_t> {
  static bool read(const simdjson::dom::element& value, std::optional<std::int64_t>& slot, DecodeFailure* failure) {
    switch (value.type()) {
      case simdjson::dom::element_type::INT64:
        slot = value.get_int64().value_unsafe();
        return true;
      case simdjson::dom::element_type::UINT64: {
        const std::uint64_t whole = value.get_uint64().value_unsafe();
        if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          slot = static_cast<std::int64_t>(whole);
          return true;
        }
        break;
      }
      case simdjson::dom::element_type::DOUBLE:
        if (const auto whole = wholeNumber(value.get_double().value_unsafe())) {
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
};

template <>
struct FastValueCoder<double> {
  static bool read(const simdjson::dom::element& value, std::optional<double>& slot, DecodeFailure* failure) {
    switch (value.type()) {
      case simdjson::dom::element_type::DOUBLE:
        slot = value.get_double().value_unsafe();
        return true;
      case simdjson::dom::element_type::INT64:
        slot = static_cast<double>(value.get_int64().value_unsafe());
        return true;
      case simdjson::dom::element_type::UINT64:
        slot = static_cast<double>(value.get_uint64().value_unsafe());
        return true;
      default:
        if (failure != nullptr) failure->reason = misfit::notNumber;
        return false;
    }
  }
};

template <class R, class T>
bool fastDecodeField(const simdjson::dom::element* found, R& record, const Field<R, T>& row,
                     DecodeFailure* failure) {
  if (found == nullptr || found->is_null()) return true;
  if (FastValueCoder<T>::read(*found, record.*row.member, failure)) return true;
  if (failure != nullptr) failure->prependKey(row.key);
  return false;
}

template <class R, class Table, std::size_t... I>
bool fastDecodeFields(const simdjson::dom::object& object, R& record, const Table& fields, DecodeFailure* failure,
                      std::index_sequence<I...>) {
  constexpr std::size_t count = sizeof...(I);
  const std::array<std::string_view, count> keys{std::get<I>(fields).key...};
  std::array<simdjson::dom::element, count> values{};
  std::array<bool, count> present{};
  // One pass over the members. The search starts after the last match, so
  // members sent in table order cost one comparison each. A later member
  // under the same key replaces an earlier one, as in nlohmann's object.
  std::size_t next = 0;
  for (const simdjson::dom::key_value_pair member : object) {
    for (std::size_t tried = 0, at = next; tried < count; ++tried, at = at + 1 == count ? 0 : at + 1) {
      if (keys[at] == member.key) {
        values[at] = member.value;
        present[at] = true;
        next = at + 1 == count ? 0 : at + 1;
        break;
      }
    }
  }
  return (fastDecodeField(present[I] ? &values[I] : nullptr, record, std::get<I>(fields), failure) && ...);
}

/// Fills the blank `record` from a simdjson value by the table `fields`, in
/// field order, stopping at the first misfit.
template <class R, class Table>
bool decodeFieldsFast(const simdjson::dom::element& json, R& record, const Table& fields, DecodeFailure* failure) {
  simdjson::dom::object object;
  if (json.get_object().get(object) != simdjson::SUCCESS) {
    if (failure != nullptr) failure->reason = misfit::notRecord;
    return false;
  }
  return fastDecodeFields(object, record, fields, failure, std::make_index_sequence<std::tuple_size_v<Table>>{});
}

}  // namespace tavren::coding
