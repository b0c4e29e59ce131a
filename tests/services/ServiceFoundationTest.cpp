/*
 * Checks the services' building blocks without any network traffic: how a received status is
 * classified and mapped to each service's error, how the "result" object is taken out of a reply
 * body, which instances the whole process shares and which each record makes for itself, the
 * one-way switch to offline answers, and how a service's log is made. Every test runs in the test
 * process itself except the offline switch, which runs in a child process because it cannot be
 * undone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "ServiceTestSupport.hpp"
#include "manager/LoggerManagerContract.hpp"
#include "network/NetworkMock.hpp"
#include "network/NetworkService.hpp"
#include "services/AnswerReader.hpp"
#include "services/DataDomainMapper.hpp"
#include "services/DefaultNetwork.hpp"
#include "services/EmailService.hpp"
#include "services/LogInService.hpp"
#include "services/ResponseStatus.hpp"
#include "services/ServiceDependencies.hpp"
#include "tavren/services/BaseService.hpp"
#include "usecases/UseCaseDependencies.hpp"

namespace tavren {
namespace {

// classify turns a received code into a status class. The mapper keeps the code text only for 200,
// 201 and 400; every other code, including 401, 204, 302 and the negative -1001, comes out as
// "500". dataError drops the code text for all of them.
TEST(StatusClassTest, OnlyTwoHundredTwoHundredOneAndFourHundredKeepTheirClass) {
  const struct {
    std::int64_t received;
    const char* error;
  } cases[] = {
      {200, "serverError(\"200\")"}, {201, "serverError(\"201\")"}, {400, "serverError(\"400\")"},
      {401, "serverError(\"500\")"}, {403, "serverError(\"500\")"}, {404, "serverError(\"500\")"},
      {409, "serverError(\"500\")"}, {500, "serverError(\"500\")"}, {503, "serverError(\"500\")"},
      {204, "serverError(\"500\")"}, {302, "serverError(\"500\")"}, {-1001, "serverError(\"500\")"},
  };
  const DataDomainMapper mapper;
  for (const auto& c : cases) {
    EXPECT_EQ(mapper.gameError(classify(c.received)).describe(), c.error) << c.received;
    EXPECT_EQ(mapper.dataError(classify(c.received)), DataError::serverError()) << c.received;
  }
}

// Passed directly, the unauthorized class maps to invalidCredencials in every mapper, even though
// classify puts a received 401 in the 500 class. Other classes carry their own code text, such as
// "-1001" for timedOut and "3" for noSuchProcess.
TEST(DataDomainMapperTest, UnauthorizedIsTheOnlyClassWithoutACodeText) {
  const DataDomainMapper mapper;
  EXPECT_EQ(mapper.logInError(ResponseStatus::unauthorized), LogInServiceError::invalidCredencials());
  EXPECT_EQ(mapper.signUpError(ResponseStatus::unauthorized), SignUpServiceError::invalidCredencials());
  EXPECT_EQ(mapper.utilsError(ResponseStatus::unauthorized), UtilsServiceError::invalidCredencials());
  EXPECT_EQ(mapper.dataError(ResponseStatus::unauthorized), DataError::invalidCredencials());
  EXPECT_EQ(mapper.utilsError(ResponseStatus::timedOut), UtilsServiceError::serverError("-1001"));
  EXPECT_EQ(mapper.signUpError(ResponseStatus::noSuchProcess), SignUpServiceError::serverError("3"));
  EXPECT_EQ(mapper.logInError(ResponseStatus::conflict), LogInServiceError::serverError("409"));
}

// A payload comes back only when the body is a JSON object with a lowercase "result" key holding
// an object. An empty object still counts. Arrays, null, strings, numbers, a result inside a
// top-level array, and missing or empty bodies give none.
TEST(ResponseEnvelopeTest, ExtractResultDataGivesOnlyAResultObject) {
  const struct {
    std::optional<std::string> body;
    std::optional<std::string> payload;  // compact JSON of what came back
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
      {R"([{"result":{"a":1}}])", std::nullopt},
      {R"({"result":[]})", std::nullopt},
      {R"({"result":null})", std::nullopt},
      {R"({"result":"text"})", std::nullopt},
      {R"({"result":7})", std::nullopt},
      {R"({"Result":{"a":1}})", std::nullopt},
      {R"({"result":{}})", "{}"},
      {R"({"status":"ok","result":{"a":[1,{"b":null}]}})", R"({"a":[1,{"b":null}]})"},
  };
  for (const auto& c : cases) {
    const std::optional<Bytes> body = c.body ? std::optional<Bytes>(test::bytesOf(*c.body)) : std::nullopt;
    const std::optional<Bytes> payload = extractResultData(body);
    ASSERT_EQ(payload.has_value(), c.payload.has_value()) << c.body.value_or("<none>");
    if (payload) {
      // Parsing and dumping again compares content, not spacing.
      EXPECT_EQ(nlohmann::json::parse(*payload).dump(), *c.payload);
    }
  }
}

// The network and the mapper are one process-wide instance each. Every record makes its own
// credential store and hands back that same one each time.
TEST(SharedInstancesTest, RecordsShareTheProcessWideMapperAndNetwork) {
  LogInServiceDependencies logIn;
  UtilsServiceDependencies utils;
  EXPECT_EQ(logIn.network(), sharedNetworkService());
  EXPECT_EQ(utils.network(), sharedNetworkService());
  EXPECT_NE(dynamic_cast<NetworkService*>(logIn.network().get()), nullptr);
  EXPECT_EQ(logIn.dataDomainMapper(), utils.dataDomainMapper());
  EXPECT_EQ(logIn.dataDomainMapper(), sharedDataDomainMapper());

  // Each record has a credential store of its own.
  SignUpServiceDependencies first;
  SignUpServiceDependencies second;
  EXPECT_NE(first.preferenceData(), second.preferenceData());
  EXPECT_EQ(first.preferenceData(), first.preferenceData());

  EXPECT_EQ(sharedLogInService(), sharedLogInService());
  EXPECT_EQ(sharedEmailService(), sharedEmailService());
  EXPECT_NE(dynamic_cast<LogInService*>(sharedLogInService().get()), nullptr);
  EXPECT_NE(dynamic_cast<EmailService*>(sharedEmailService().get()), nullptr);
}

// Player records share the process's log-in and email services. Each player, game or utils record
// makes its own sign-up, game or utils service.
TEST(SharedInstancesTest, PlayerRecordsShareOneLogInAndOneEmailService) {
  PlayerUseCaseDependencies first(nullptr);
  PlayerUseCaseDependencies second(nullptr);
  EXPECT_EQ(first.logInService(), second.logInService());
  EXPECT_EQ(first.logInService(), sharedLogInService());
  EXPECT_EQ(first.emailService(), second.emailService());
  EXPECT_EQ(first.emailService(), sharedEmailService());
  EXPECT_NE(first.signUpService(), second.signUpService());

  GameUseCaseDependencies games;
  UtilsUseCaseDependencies utils;
  EXPECT_NE(games.gameService(), GameUseCaseDependencies().gameService());
  EXPECT_NE(utils.utilsService(), UtilsUseCaseDependencies().utilsService());
}

TEST(SharedInstancesTest, AnAssignedNetworkIsKeptInsteadOfTheDefault) {
  auto mock = std::make_shared<NetworkMock>();
  GameServiceDependencies record;
  record.setNetwork(mock);
  EXPECT_EQ(record.network(), mock);
}

TEST(OfflineNetworkTest, RecordsMadeAfterTheSwitchAnswerOffline) {
  // The threadsafe style starts the child by running the test binary again, so the switch happens
  // in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in a child process: the switch is process-wide and one-way.
  EXPECT_EXIT(
      {
        LogInServiceDependencies before;
        const auto online = before.network();
        useOfflineNetwork();
        LogInServiceDependencies after;
        const bool ok = before.network() == online && dynamic_cast<NetworkMock*>(after.network().get()) != nullptr &&
                        after.network() == defaultNetwork();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Only widens access to BaseService's protected log so the test can call it.
class LogProbe final : public BaseService {
 public:
  using BaseService::log;
};

// The first read makes a LoggerManagerContract, and later reads return that same object.
TEST(BaseServiceTest, LogIsMadeOnceOnFirstRead) {
  LogProbe service;
  const auto first = service.log();
  EXPECT_NE(dynamic_cast<LoggerManagerContract*>(first.get()), nullptr);
  EXPECT_EQ(service.log(), first);
}

}  // namespace
}  // namespace tavren
