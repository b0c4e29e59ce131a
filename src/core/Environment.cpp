/*
 * Maps each environment case to its base-URL build setting, and maps a URL back to its case.
 */
#include "core/Environment.hpp"

#include "tavren_build/BuildSettings.hpp"

namespace tavren {

const std::string& Environment::rawValue() const {
  // Indexed by Case value, so the array order must stay PROD, DEV, STG.
  static const auto* urls = new std::string[3]{settings::kBaseURLProd, settings::kBaseURLDev, settings::kBaseURLStg};
  return urls[case_];
}

std::optional<Environment> Environment::fromRawValue(std::string_view text) {
  for (Case c : {PROD, DEV, STG}) {
    if (Environment(c).rawValue() == text) return Environment(c);
  }
  return std::nullopt;
}

}  // namespace tavren
