/*
 * Decodes and encodes the log-in record through the shared record macros over its two-field table.
 * It can also be built from raw bytes, or from text that is first checked against an encoding.
 */
#include "tavren/entities/LogInEntity.hpp"

#include "entities/RecordCoding.hpp"
#include "tavren/core/DomainError.hpp"

namespace tavren {

namespace {

nlohmann::json documentFromText(std::string_view text, TextEncoding encoding) {
  // Text that the encoding cannot represent is refused before any parsing, as a DomainError with
  // code 0.
  if (!coding::isRepresentable(text, encoding)) throw DomainError("JSONDecoding", 0);
  return coding::parseDocument(text);
}

}  // namespace

constexpr auto LogInEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("token", &LogInEntity::token_),
      field("player", &LogInEntity::player_),
  };
}

TAVREN_RECORD_CODING(LogInEntity)
TAVREN_RECORD_JSON_CONSTRUCTOR(LogInEntity)
TAVREN_RECORD_JSON_TEXT(LogInEntity)

LogInEntity::LogInEntity(const Bytes& data) : LogInEntity(coding::parseDocument(data)) {}

LogInEntity::LogInEntity(std::string_view text, TextEncoding encoding)
    : LogInEntity(documentFromText(text, encoding)) {}

}  // namespace tavren
