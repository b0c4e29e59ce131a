/*
 * Checks that Environment maps each kind to its base URL from the build settings and back, and
 * that APIEnvironment starts in development, fixes isDev at its first read, and has one shared
 * instance.
 */
#include <gtest/gtest.h>

#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "tavren_build/BuildSettings.hpp"

using tavren::APIEnvironment;
using tavren::Environment;

TEST(Environment, RawValuesAreTheBaseURLSettings) {
  EXPECT_EQ(Environment(Environment::PROD).rawValue(), tavren::settings::kBaseURLProd);
  EXPECT_EQ(Environment(Environment::DEV).rawValue(), tavren::settings::kBaseURLDev);
  EXPECT_EQ(Environment(Environment::STG).rawValue(), tavren::settings::kBaseURLStg);
  for (auto c : {Environment::PROD, Environment::DEV, Environment::STG}) {
    const auto& url = Environment(c).rawValue();
    // Calling rfind with position 0 only tests whether the URL starts with the prefix.
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_NE(url.back(), '/');
  }
}

TEST(Environment, FromRawValueIsExact) {
  auto prod = Environment::fromRawValue(tavren::settings::kBaseURLProd);
  ASSERT_TRUE(prod.has_value());
  EXPECT_EQ(prod->kind(), Environment::PROD);
  // The match is exact: adding a trailing slash to the production URL is enough to make
  // fromRawValue return nothing.
  EXPECT_FALSE(Environment::fromRawValue(std::string(tavren::settings::kBaseURLProd) + "/").has_value());
  EXPECT_FALSE(Environment(Environment::PROD) == Environment(Environment::STG));
  // The kind converts implicitly to an Environment, whose hash must equal the hash of its URL
  // string.
  EXPECT_EQ(std::hash<Environment>{}(Environment::DEV), std::hash<std::string>{}(tavren::settings::kBaseURLDev));
}

TEST(APIEnvironment, StartsInDevelopment) {
  APIEnvironment env;
  EXPECT_EQ(env.apiEnvironment().kind(), Environment::DEV);
  EXPECT_TRUE(env.isDev());
}

// prodFirst reads isDev once while in PROD, so it stays false after switching to DEV. loggedEarly
// reads it in DEV, so it stays true after switching to STG. In both cases rawValue follows the
// latest setting.
TEST(APIEnvironment, IsDevIsFixedAtFirstReadWhileTheBaseURLFollowsChanges) {
  APIEnvironment prodFirst;
  prodFirst.setApiEnvironment(Environment::PROD);
  EXPECT_FALSE(prodFirst.isDev());
  prodFirst.setApiEnvironment(Environment::DEV);
  EXPECT_FALSE(prodFirst.isDev());
  EXPECT_EQ(prodFirst.apiEnvironment().rawValue(), tavren::settings::kBaseURLDev);

  APIEnvironment loggedEarly;
  EXPECT_TRUE(loggedEarly.isDev());
  loggedEarly.setApiEnvironment(Environment::STG);
  EXPECT_TRUE(loggedEarly.isDev());
  EXPECT_EQ(loggedEarly.apiEnvironment().rawValue(), tavren::settings::kBaseURLStg);
}

TEST(APIEnvironment, SharedObjectIsOnePerProcess) {
  EXPECT_EQ(&tavren::sharedAPIEnvironment(), &tavren::sharedAPIEnvironment());
}
