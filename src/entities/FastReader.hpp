#pragma once

// JSON text read with simdjson, with the verdicts of the nlohmann reader: the
// same record, or the same absence, for any byte string. simdjson decides
// every text it parses; a text it refuses (text after the root, numbers past
// 64 bits, nesting past its depth limit, ...) goes to the nlohmann reader,
// whose verdict then stands. What is read from the root is written once, over
// the DOM both parsers share (EntityCoding.hpp, FastCoding.hpp).

#include <concepts>
#include <cstdint>
#include <optional>

#include "entities/DecodeFailure.hpp"
#include "entities/EntityCoding.hpp"
#include "entities/FastCoding.hpp"
#include "entities/NlohmannReader.hpp"
#include "tavren/core/Bytes.hpp"

namespace tavren {

/// A callable `void(const simdjson::dom::element&)` passed by reference.
class ElementVisitor {
 public:
  // clang-format 14 would misplace the requires clause
  // clang-format off
  template <class F>
  requires(!std::same_as<F, ElementVisitor>)
  ElementVisitor(F& visit) noexcept  // NOLINT(google-explicit-constructor): a lambda is passed as it stands
      : target_(&visit), call_([](void* target, const simdjson::dom::element& value) {
          (*static_cast<F*>(target))(value);
        }) {}
  // clang-format on

  void operator()(const simdjson::dom::element& value) const { call_(target_, value); }

 private:
  void* target_;
  void (*call_)(void*, const simdjson::dom::element&);
};

/// Reads JSON text with simdjson, handing what it refuses to NlohmannReader.
struct FastReader {
  /// Parses `data` and hands its root value, of whichever parser decided, to
  /// `use`; false, without calling `use`, when neither takes it as JSON text.
  template <class Use>
  static bool parse(const Bytes& data, Use&& use) {
    auto visit = [&use](const simdjson::dom::element& root) { use(root); };
    if (parseFast(data, visit)) return true;
    return NlohmannReader::parse(data, use);
  }

  /// Parses `data` with simdjson alone and hands its root to `visit`; false
  /// when simdjson refuses the text.
  static bool parseFast(const Bytes& data, ElementVisitor visit);

  /// How many texts this thread's simdjson parses have refused.
  static std::uint64_t fallbacks() noexcept;
};

/// The record a whole document decodes to; on a misfit, `failure` says where.
template <class R, class Reader = FastReader>
std::optional<R> readRecord(const Bytes& data, DecodeFailure* failure) {
  std::optional<R> found;
  if (!Reader::parse(data, [&found, failure](const auto& root) { found = coding::decodeAs<R>(root, failure); })) {
    coding::misfits(failure, "the data is not valid JSON text");
  }
  return found;
}

}  // namespace tavren
