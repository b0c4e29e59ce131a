#pragma once

// Reading an answer body. The body is an envelope: a JSON object whose key
// "result" holds the payload. Every service operation that reads a body goes
// through this file, and nothing else in the services parses one. It reads
// over the DOM both readers share, with FastReader unless told otherwise
// (NlohmannReader, the reference, gives the same verdicts):
//   object<R>(body)          the payload, when it is an object that decodes as R
//   array<R>(body)           the elements of a payload array that decode as R,
//                            in order, misfits skipped; absent when it is no array
//   firstOf<R>(body)         the first element of a payload array that decodes as R
//   extractResultData(body)  a payload object written out again as indented JSON
// A body that is absent, not JSON, or not an object with "result" has no payload.

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "entities/EntityCoding.hpp"
#include "entities/FastReader.hpp"
#include "entities/NlohmannReader.hpp"
#include "tavren/core/Bytes.hpp"

namespace tavren {

namespace answer {

template <class V>
using DomOf = coding::Dom<std::remove_cvref_t<V>>;

/// Parses `body` with Reader and hands the payload, when there is one, to
/// `use`: the value under "result" (the last one sent) of a root object.
template <class Reader, class Use>
void readPayload(const std::optional<Bytes>& body, Use&& use) {
  if (!body) return;
  Reader::parse(*body, [&use](const auto& root) {
    typename DomOf<decltype(root)>::template Found<1> found;
    if (!DomOf<decltype(root)>::members(root, std::array<std::string_view, 1>{"result"}, found)) return;
    if (found[0] != nullptr) use(*found[0]);
  });
}

template <class R, class Reader = FastReader>
std::optional<R> object(const std::optional<Bytes>& body) {
  std::optional<R> found;
  readPayload<Reader>(body, [&found](const auto& payload) {
    if (DomOf<decltype(payload)>::isObject(payload)) found = coding::decodeAs<R>(payload, nullptr);
  });
  return found;
}

template <class R, class Reader = FastReader>
std::optional<std::vector<R>> array(const std::optional<Bytes>& body) {
  std::optional<std::vector<R>> records;
  readPayload<Reader>(body, [&records](const auto& payload) {
    std::vector<R> decoded;
    auto keep = [&decoded](const auto& element) {
      if (auto record = coding::decodeAs<R>(element, nullptr)) decoded.push_back(std::move(*record));
      return true;
    };
    if (DomOf<decltype(payload)>::elements(payload, keep)) records = std::move(decoded);
  });
  return records;
}

template <class R, class Reader = FastReader>
std::optional<R> firstOf(const std::optional<Bytes>& body) {
  std::optional<R> found;
  readPayload<Reader>(body, [&found](const auto& payload) {
    DomOf<decltype(payload)>::elements(payload, [&found](const auto& element) {
      found = coding::decodeAs<R>(element, nullptr);
      return !found;
    });
  });
  return found;
}

}  // namespace answer

/// A payload object written out again as indented JSON; absent when the body
/// has no payload, or it is not an object.
std::optional<Bytes> extractResultData(const std::optional<Bytes>& data);

}  // namespace tavren
