#include "entities/FastReader.hpp"

#include <cstddef>
#include <string_view>

#include <simdjson.h>

namespace tavren {
namespace {

// Texts up to this size are parsed by one parser per thread, kept with its
// buffers; a larger one gets a parser of its own, so no thread holds on to
// the memory of its largest answer.
constexpr std::size_t kKeptParserCapacity = std::size_t{1} << 20;

thread_local std::uint64_t fallbackCount = 0;

// nlohmann skips one UTF-8 byte-order mark at the start of the text; simdjson
// refuses it.
std::string_view withoutByteOrderMark(const Bytes& data) noexcept {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Parses `text` (copied into the parser's padded buffer) and hands the root to `visit`.
bool parseWith(simdjson::dom::parser& parser, std::string_view text, ElementVisitor visit) {
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return false;
  visit(root);
  return true;
}

}  // namespace

bool FastReader::parseFast(const Bytes& data, ElementVisitor visit) {
  const std::string_view text = withoutByteOrderMark(data);
  bool parsed = false;
  if (text.empty()) {  // not JSON text; and simdjson would copy from a null pointer
    parsed = false;
  } else if (text.size() > kKeptParserCapacity) {
    simdjson::dom::parser parser;
    parsed = parseWith(parser, text, visit);
  } else {
    thread_local simdjson::dom::parser parser;
    parsed = parseWith(parser, text, visit);
  }
  if (!parsed) ++fallbackCount;
  return parsed;
}

std::uint64_t FastReader::fallbacks() noexcept { return fallbackCount; }

}  // namespace tavren
