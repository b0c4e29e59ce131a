#include "entities/FastReader.hpp"

#include <cstddef>
#include <string_view>

#include <simdjson.h>

namespace tavren::fast {
namespace {

// Bodies up to this size are parsed by one parser per thread, kept with its
// buffers; a larger one gets a parser of its own, so no thread holds on to
// the memory of its largest answer.
constexpr std::size_t kKeptParserCapacity = std::size_t{1} << 20;

thread_local std::uint64_t fallbackCount = 0;

// nlohmann skips one UTF-8 byte-order mark at the start of the text; simdjson
// refuses it.
std::string_view withoutByteOrderMark(const Bytes& body) noexcept {
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Parses `body` (copied into the parser's padded buffer) and hands the root
// to `use`, which says whether the payload was present.
template <class Use>
Reading withRoot(const Bytes& body, Use&& use) {
  const std::string_view text = withoutByteOrderMark(body);
  if (text.empty()) {  // not JSON text; and simdjson would copy from a null pointer
    ++fallbackCount;
    return Reading::refused;
  }
  auto parseWith = [&](simdjson::dom::parser& parser) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
      ++fallbackCount;
      return Reading::refused;
    }
    return use(root) ? Reading::present : Reading::absent;
  };
  if (text.size() > kKeptParserCapacity) {
    simdjson::dom::parser parser;
    return parseWith(parser);
  }
  thread_local simdjson::dom::parser parser;
  return parseWith(parser);
}

}  // namespace

namespace nlohmannReader {

std::optional<nlohmann::json> resultValue(const std::optional<Bytes>& body) {
  if (!body) return std::nullopt;
  nlohmann::json document = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
  auto* object = document.get_ptr<nlohmann::json::object_t*>();
  if (object == nullptr || object->empty()) return std::nullopt;
  const auto found = object->find("result");
  if (found == object->end()) return std::nullopt;
  return std::optional<nlohmann::json>(std::move(found->second));
}

}  // namespace nlohmannReader

Reading readResult(const Bytes& body, Payload payload, ElementVisitor visit) {
  return withRoot(body, [&](const simdjson::dom::element& root) {
    simdjson::dom::object top;
    if (root.get_object().get(top) != simdjson::SUCCESS) return false;
    // Keys compare unescaped; a later "result" replaces an earlier one.
    simdjson::dom::element result;
    bool found = false;
    for (const simdjson::dom::key_value_pair member : top) {
      if (member.key == "result") {
        result = member.value;
        found = true;
      }
    }
    if (!found) return false;
    if (payload == Payload::object) {
      if (!result.is_object()) return false;
      visit(result);
      return true;
    }
    simdjson::dom::array elements;
    if (result.get_array().get(elements) != simdjson::SUCCESS) return false;
    for (const simdjson::dom::element element : elements) {
      if (!visit(element)) break;
    }
    return true;
  });
}

Reading readDocument(const Bytes& data, ElementVisitor visit) {
  return withRoot(data, [&](const simdjson::dom::element& root) {
    visit(root);
    return true;
  });
}

std::uint64_t fallbacks() noexcept { return fallbackCount; }

}  // namespace tavren::fast
