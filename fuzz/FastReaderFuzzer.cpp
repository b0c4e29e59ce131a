// The simdjson reader against the nlohmann reader on the same bytes: for every
// record type, the three answer entry points and the whole-document decoding
// (key path and reason included) must give the same verdict. The input is
// read as a body as it stands, and wrapped as the "result" object and as one
// element of a "result" array, so that record-shaped inputs reach the
// envelope's paths too. Random byte changes mostly break JSON, which both
// readers then refuse alike; so most mutations swap one key or scalar
// of the text for a tricky one, or repeat a member, keeping it JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.hpp"
#include "entities/DecodeFailure.hpp"
#include "entities/FastReader.hpp"
#include "entities/LaunchGameResponseEntity.hpp"
#include "services/AnswerReader.hpp"
#include "support/VerdictText.hpp"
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

using test::show;

void same(const std::string& fast, const std::string& reference, const char* what) {
  if (fast == reference) return;
  std::fprintf(stderr, "fast:      %s\nreference: %s\n", fast.c_str(), reference.c_str());
  fail(what);
}

enum Paths : unsigned { objectPath = 1, arrayPaths = 2, recordPath = 4, allPaths = 7 };

template <class R>
void compare(const Bytes& body, unsigned paths) {
  const std::optional<Bytes> envelope = body;
  if (paths & objectPath) {
    same(show(answer::object<R>(envelope)), show(answer::object<R, NlohmannReader>(envelope)), "object<R> differs");
  }
  if (paths & arrayPaths) {
    same(show(answer::array<R>(envelope)), show(answer::array<R, NlohmannReader>(envelope)), "array<R> differs");
    same(show(answer::firstOf<R>(envelope)), show(answer::firstOf<R, NlohmannReader>(envelope)), "firstOf<R> differs");
  }
  if (paths & recordPath) {
    DecodeFailure fastFailure;
    DecodeFailure referenceFailure;
    same(show(readRecord<R>(body, &fastFailure)), show(readRecord<R, NlohmannReader>(body, &referenceFailure)),
         "record<R> differs");
    same(fastFailure.keyPath, referenceFailure.keyPath, "the failure's key path differs");
    same(fastFailure.reason, referenceFailure.reason, "the failure's reason differs");
  }
}

// How many bodies were read, and how many of them simdjson refused; printed
// at exit, so a run shows that it did not only compare two nlohmann verdicts.
std::uint64_t bodies = 0;
std::uint64_t refused = 0;

void compareAll(const Bytes& body, unsigned paths) {
  ++bodies;
  const std::uint64_t fallbacksBefore = FastReader::fallbacks();
  compare<Player>(body, paths);
  // A body simdjson refuses goes to the nlohmann reader on every path, so its
  // verdicts are equal by construction; the other records need not be read.
  if (FastReader::fallbacks() != fallbacksBefore) {
    ++refused;
    return;
  }
  compare<LogInEntity>(body, paths);
  compare<SignUpEntity>(body, paths);
  compare<EditProfileEntity>(body, paths);
  compare<GameEntity>(body, paths);
  compare<LaunchGameEntity>(body, paths);
  compare<LaunchGameResponseEntity>(body, paths);
  compare<BalanceEntity>(body, paths);
  compare<CurrencyEntity>(body, paths);
}

Bytes wrapped(const char* before, const std::uint8_t* data, std::size_t size, const char* after) {
  const std::string head(before);
  const std::string tail(after);
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), data, data + size);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Keys the records read (some escaped or in another case), and values at
// the edges of the readers' rules.
constexpr std::string_view kKeys[] = {
    R"("result")", R"("res\u0075lt")",    R"("id")",          R"("i\u0064")", R"("ID")",           R"("token")",
    R"("player")", R"("email_verified")", R"("offer_email")", R"("amount")",  R"("user_id")",      R"("is_mobile")",
    R"("rank")",   R"("provider_id")",    R"("name")",        R"("game_id")", R"("play_for_fun")", R"("minor_unit")",
    R"("x")",
};
constexpr std::string_view kValues[] = {
    "null",
    "true",
    "false",
    "0",
    "-0",
    "-0.0",
    "-0e3",
    "1.0",
    "1.5",
    "1e2",
    "1e400",
    "-1e400",
    "1e-400",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "18446744073709551615",
    "18446744073709551616",
    "9223372036854775808.0",
    "-9223372036854775808.0",
    "123456789012345678901234567890",
    "0.1e1",
    "1E+2",
    "4.9e-324",
    "1.7976931348623157e308",
    R"("")",
    R"("x")",
    R"("\u00e9")",
    R"("\ud800")",
    R"("\udc00x")",
    R"("\ud83d\ude00")",
    R"("\u0000")",
    "{}",
    "[]",
    R"({"id":1})",
    R"([1,"a",{}])",
    R"({"token":"t","player":{}})",
    "[[[[[[[[]]]]]]]]",
};

struct Token {
  std::size_t begin;
  std::size_t end;
  bool key;
};

// The strings, numbers and literals of a JSON-like text, in order.
std::vector<Token> scalars(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t begin = i;
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      i = i < text.size() ? i + 1 : text.size();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      while (i < text.size() && std::strchr("+-.eE0123456789", text[i]) != nullptr && text[i] != '\0') ++i;
    } else if (c == 't' || c == 'f' || c == 'n') {
      while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
    } else {
      ++i;
      continue;
    }
    std::size_t after = i;
    while (after < text.size() &&
           (text[after] == ' ' || text[after] == '\n' || text[after] == '\r' || text[after] == '\t')) {
      ++after;
    }
    tokens.push_back({begin, i, after < text.size() && text[after] == ':'});
  }
  return tokens;
}

template <class Pick>
std::string_view pick(std::minstd_rand& random, const Pick& list) {
  return list[random() % std::size(list)];
}

std::string mutateTokens(std::string text, std::minstd_rand& random) {
  const std::vector<Token> tokens = scalars(text);
  if (tokens.empty()) return text.append(pick(random, kValues));
  const Token& token = tokens[random() % tokens.size()];
  const std::size_t length = token.end - token.begin;
  if (token.key || random() % 4 != 0) {
    return text.replace(token.begin, length, token.key ? pick(random, kKeys) : pick(random, kValues));
  }
  // Repeats a key with a new value right after this value: a duplicate member.
  std::string member = ",";
  member.append(pick(random, kKeys)).append(":").append(pick(random, kValues));
  return text.insert(token.end, member);
}

void report() {
  std::fprintf(stderr, "FastReaderFuzzer: %llu bodies read, %llu of them refused by simdjson\n",
               static_cast<unsigned long long>(bodies), static_cast<unsigned long long>(refused));
}

}  // namespace
}  // namespace tavren::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(tavren::fuzz::report);
  return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 5 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const std::string mutated =
      tavren::fuzz::mutateTokens(std::string(reinterpret_cast<const char*>(data), size), random);
  if (mutated.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, mutated.data(), mutated.size());
  return mutated.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren;
  const Bytes asIs(data, data + size);
  fuzz::compareAll(asIs, fuzz::allPaths);
  fuzz::compareAll(fuzz::wrapped("{\"result\":", data, size, "}"), fuzz::objectPath);
  fuzz::compareAll(fuzz::wrapped("{\"result\":[", data, size, "]}"), fuzz::arrayPaths);
  return 0;
}
