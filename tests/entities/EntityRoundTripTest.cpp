// Each record read from a JSON object that sets every field: the accessors
// read the value under their own key, and encoding then decoding again keeps
// every field.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "EntityTestSupport.hpp"
#include "entities/EntityAccess.hpp"
#include "entities/LaunchGameResponseEntity.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "tavren/entities/CurrencyEntity.hpp"
#include "tavren/entities/EditProfileEntity.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/LaunchGameEntity.hpp"
#include "tavren/entities/LogInEntity.hpp"
#include "tavren/entities/Player.hpp"
#include "tavren/entities/SignUpEntity.hpp"

using nlohmann::json;
using tavren::test::valueOf;

namespace {

using Reads = std::vector<std::pair<const char*, json>>;

// `fixture` sets every field of R with a distinct value.
template <class R>
void expectRoundTrip(const json& fixture, std::size_t fieldCount) {
  // The size check makes sure the fixture has exactly one key per field. Encoding must reproduce
  // the fixture, and decoding the dumped text must too, so values survive a trip through
  // serialized text and not only through a json value.
  ASSERT_EQ(fixture.size(), fieldCount);
  // Decoding a fixture that sets every field with the right type is expected not to throw.
  const R record(fixture);
  EXPECT_EQ(record.encode(), fixture);
  // dump then parse goes through text, which would expose numeric or string changes that a direct
  // json copy hides.
  const R again(json::parse(record.encode().dump()));
  EXPECT_EQ(again.encode(), fixture);
}

// Each pair holds a key and the accessor's value as JSON. With equal sizes, every fixture key must
// be checked. An accessor that returns absent yields null through valueOf and fails against the
// fixture's set value.
void expectReads(const json& fixture, const Reads& reads) {
  ASSERT_EQ(reads.size(), fixture.size());
  for (const auto& [key, value] : reads) {
    EXPECT_EQ(value, fixture.at(key)) << key;
  }
}

// Every one of Player's 17 keys is set with a distinct value. The three booleans mix true and
// false, so two swapped accessors would show. "updated_at": "yesterday" round-trips, so decoding
// takes these date keys as plain strings without checking their format.
const json kPlayer = json::parse(R"({
  "id": "p-1", "company_id": "c-2", "first_name": "Ann", "last_name": "Berg", "date_of_birth": "1990-04-01",
  "contact_number": "+46 70 1", "country": "SE", "address": "Storgatan 1", "city": "Lund", "post_code": "222 22",
  "email": "ann@mail.example", "currency_id": "cur-3", "offer_email": true, "email_verified": false,
  "id_verified": true, "created_at": "2024-01-02T03:04:05Z", "updated_at": "yesterday"})");

// Lists all 17 Player accessors in fixture order. This list is reused for the player nested inside
// LogInEntity.
Reads playerReads(const tavren::Player& p) {
  return {{"id", valueOf(p.identifier())},
          {"company_id", valueOf(p.companyID())},
          {"first_name", valueOf(p.firstName())},
          {"last_name", valueOf(p.lastName())},
          {"date_of_birth", valueOf(p.dateOfBirth())},
          {"contact_number", valueOf(p.contactNumber())},
          {"country", valueOf(p.country())},
          {"address", valueOf(p.address())},
          {"city", valueOf(p.city())},
          {"post_code", valueOf(p.postCode())},
          {"email", valueOf(p.email())},
          {"currency_id", valueOf(p.currencyID())},
          {"offer_email", valueOf(p.offerEmail())},
          {"email_verified", valueOf(p.emailVerified())},
          {"id_verified", valueOf(p.idVerified())},
          {"created_at", valueOf(p.createdAt())},
          {"updated_at", valueOf(p.updatedAt())}};
}

}  // namespace

// Checks the accessors first, then the encode/decode round trip over 17 fields.
TEST(EntityRoundTripTest, Player) {
  expectReads(kPlayer, playerReads(tavren::Player(kPlayer)));
  expectRoundTrip<tavren::Player>(kPlayer, 17);
}

TEST(EntityRoundTripTest, LogInEntity) {
  // The nested player is the full Player fixture, so the log-in test also covers decoding a nested
  // record.
  const json fixture = {{"token", "eyJ0.x"}, {"player", kPlayer}};
  const tavren::LogInEntity entity(fixture);
  // valueOf encodes the nested Player through its encode(), because Player has one, so the player
  // read compares as a whole object.
  expectReads(fixture, {{"token", valueOf(entity.token())}, {"player", valueOf(entity.player())}});
  // Dereferencing is only valid because the previous expectReads already required the player to be
  // present.
  expectReads(kPlayer, playerReads(*entity.player()));
  expectRoundTrip<tavren::LogInEntity>(fixture, 2);
}

// Built from designated initialisers rather than JSON. The test checks that each member lands
// under its snake_case key.
TEST(EntityRoundTripTest, SignUpEntity) {
  const tavren::SignUpEntity entity({.companyID = "c-1",
                                     .firstName = "Ann",
                                     .lastName = "Berg",
                                     .dateOfBirth = "01/04/1990",
                                     .contactNumber = "070",
                                     .country = "SE",
                                     .address = "Storgatan 1",
                                     .city = "Lund",
                                     .postCode = "222 22",
                                     .email = "ann@mail.example",
                                     .password = "pw",
                                     .currencyID = "cur-3",
                                     .offerEmail = true,
                                     .emailVerified = false,
                                     .idVerified = true});
  // 15 keys, one per SignUp field. password is included here, although Player has no such key.
  const json fixture = json::parse(R"({
    "company_id": "c-1", "first_name": "Ann", "last_name": "Berg", "date_of_birth": "01/04/1990",
    "contact_number": "070", "country": "SE", "address": "Storgatan 1", "city": "Lund", "post_code": "222 22",
    "email": "ann@mail.example", "password": "pw", "currency_id": "cur-3", "offer_email": true,
    "email_verified": false, "id_verified": true})");
  // encode on a record built from Fields must produce exactly these keys and values.
  EXPECT_EQ(entity.encode(), fixture);
  expectReads(fixture, {{"company_id", valueOf(entity.companyID())},
                        {"first_name", valueOf(entity.firstName())},
                        {"last_name", valueOf(entity.lastName())},
                        {"date_of_birth", valueOf(entity.dateOfBirth())},
                        {"contact_number", valueOf(entity.contactNumber())},
                        {"country", valueOf(entity.country())},
                        {"address", valueOf(entity.address())},
                        {"city", valueOf(entity.city())},
                        {"post_code", valueOf(entity.postCode())},
                        {"email", valueOf(entity.email())},
                        {"password", valueOf(entity.password())},
                        {"currency_id", valueOf(entity.currencyID())},
                        {"offer_email", valueOf(entity.offerEmail())},
                        {"email_verified", valueOf(entity.emailVerified())},
                        {"id_verified", valueOf(entity.idVerified())}});
  // Decoding the fixture and re-encoding must also give the same 15 keys.
  expectRoundTrip<tavren::SignUpEntity>(fixture, 15);
}

TEST(EntityRoundTripTest, EditProfileEntity) {
  // Starts from the 17 player keys and adds customer_id and gender, giving the 19 that
  // expectRoundTrip asserts.
  json fixture = kPlayer;
  fixture["customer_id"] = "cust-4";
  fixture["gender"] = "f";
  // Every one of the 19 keys must round-trip, including the two extra ones.
  expectRoundTrip<tavren::EditProfileEntity>(fixture, 19);
  // Only the player's keys: the two extra fields stay absent.
  EXPECT_EQ(tavren::EditProfileEntity(kPlayer).encode(), kPlayer);
}

// Mixes types: integer id, negative integer rank, provider_id, text with an apostrophe, and four
// booleans of both values.
TEST(EntityRoundTripTest, GameEntity) {
  const json fixture = json::parse(R"({
    "id": 10042, "slug": "golden-fortune", "game_id": "vs20goldfort", "name": "Golden Fortune",
    "image": "https://cdn.example/g.webp", "type": "slots", "description": "Five reels", "is_desktop": true,
    "is_mobile": false, "is_new": true, "free_games_support": false, "rank": -3, "provider_id": 105,
    "provider_name": "Play'n GO", "provider_slug": "playngo", "is_favorite": true})");
  const tavren::GameEntity game(fixture);
  expectReads(fixture, {{"id", valueOf(game.identifier())},
                        {"slug", valueOf(game.slug())},
                        {"game_id", valueOf(game.gameID())},
                        {"name", valueOf(game.name())},
                        {"image", valueOf(game.image())},
                        {"type", valueOf(game.type())},
                        {"description", valueOf(game.gameEntityDescription())},
                        {"is_desktop", valueOf(game.isDesktop())},
                        {"is_mobile", valueOf(game.isMobile())},
                        {"is_new", valueOf(game.isNew())},
                        {"free_games_support", valueOf(game.freeGamesSupport())},
                        {"rank", valueOf(game.rank())},
                        {"provider_id", valueOf(game.providerID())},
                        {"provider_name", valueOf(game.providerName())},
                        {"provider_slug", valueOf(game.providerSlug())},
                        {"is_favorite", valueOf(game.isFavorite())}});
  // 16 keys, one per GameEntity field.
  expectRoundTrip<tavren::GameEntity>(fixture, 16);
}

// is_demo is a boolean but is_mobile is the integer 1. The round trip must keep each type.
TEST(EntityRoundTripTest, LaunchGameEntity) {
  const json fixture = json::parse(R"({
    "is_demo": false, "user_id": 881, "game_id": "vs20goldfort", "provider_id": 105, "provider_slug": "playngo",
    "user_language": "sv", "user_currency": "SEK", "lobby_url": "lobby.example", "is_mobile": 1})");
  const auto made =
      tavren::EntityAccess::makeLaunchGame(false, 881, "vs20goldfort", 105, "playngo", "sv", "SEK", "lobby.example", 1);
  // The record built in code must encode to the same object the fixture parses to.
  EXPECT_EQ(made.encode(), fixture);
  expectReads(fixture, {{"is_demo", valueOf(made.isDemo())},
                        {"user_id", valueOf(made.userID())},
                        {"game_id", valueOf(made.gameID())},
                        {"provider_id", valueOf(made.providerID())},
                        {"provider_slug", valueOf(made.providerSlug())},
                        {"user_language", valueOf(made.userLanguage())},
                        {"user_currency", valueOf(made.userCurrency())},
                        {"lobby_url", valueOf(made.lobbyURL())},
                        {"is_mobile", valueOf(made.isMobile())}});
  // Decoding the fixture must also keep all 9 keys.
  expectRoundTrip<tavren::LaunchGameEntity>(fixture, 9);
}

// user_id is an integer while the other five fields are strings.
TEST(EntityRoundTripTest, LaunchGameResponseEntity) {
  const json fixture = json::parse(R"({
    "user_id": 881, "game_id": "vs20goldfort", "game_token": "gt", "play_for_real": "https://real.example",
    "play_for_fun": "https://fun.example", "session_id_token": "sid"})");
  const tavren::LaunchGameResponseEntity answer(fixture);
  expectReads(fixture, {{"user_id", valueOf(answer.userID())},
                        {"game_id", valueOf(answer.gameID())},
                        {"game_token", valueOf(answer.gameToken())},
                        {"play_for_real", valueOf(answer.playForReal())},
                        {"play_for_fun", valueOf(answer.playForFun())},
                        {"session_id_token", valueOf(answer.sessionIDToken())}});
  // 6 keys, one per field of the response record.
  expectRoundTrip<tavren::LaunchGameResponseEntity>(fixture, 6);
}

// amount is 0.1, which has no exact binary form. The round trip checks that it comes back equal
// after dump and parse. nlohmann writes doubles with enough digits to read back the same value.
TEST(EntityRoundTripTest, BalanceEntity) {
  const json fixture = json::parse(R"({
    "id": "b-1", "wallet_id": "w-2", "period_year": "2024", "period_month": "03", "amount": 0.1,
    "player_id": "p-1", "currency_id": "cur-3", "alphabetic_code": "SEK", "created_at": "t1", "updated_at": "t2"})");
  const auto made =
      tavren::EntityAccess::makeBalance("b-1", "w-2", "2024", "03", 0.1, "p-1", "cur-3", "SEK", "t1", "t2");
  EXPECT_EQ(made.encode(), fixture);
  // EntityAccess::amount reads the double from a record decoded from JSON, not from the one built
  // in code.
  EXPECT_EQ(tavren::EntityAccess::amount(tavren::BalanceEntity(fixture)), 0.1);
  expectRoundTrip<tavren::BalanceEntity>(fixture, 10);
}

// numeric_code and minor_unit are strings in this record, and they must stay strings through the
// round trip.
TEST(EntityRoundTripTest, CurrencyEntity) {
  const json fixture = json::parse(R"({
    "id": "cur-3", "numeric_code": "752", "alphabetic_code": "SEK", "country_institution": "Sveriges Riksbank",
    "denomination": "krona", "minor_unit": "2", "created_at": "t1", "updated_at": "t2"})");
  const tavren::CurrencyEntity currency(fixture);
  expectReads(fixture, {{"id", valueOf(currency.identifier())},
                        {"numeric_code", valueOf(currency.numericCode())},
                        {"alphabetic_code", valueOf(currency.alphabeticCode())},
                        {"country_institution", valueOf(currency.countryInstitution())},
                        {"denomination", valueOf(currency.denomination())},
                        {"minor_unit", valueOf(currency.minorUnit())},
                        {"created_at", valueOf(currency.createdAt())},
                        {"updated_at", valueOf(currency.updatedAt())}});
  // 8 keys, one per CurrencyEntity field.
  expectRoundTrip<tavren::CurrencyEntity>(fixture, 8);
}
