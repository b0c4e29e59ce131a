/*
 * Exposes the build settings' version string and version number as the library's public constants.
 */
#include "tavren/facade/Version.hpp"

#include "tavren_build/BuildSettings.hpp"

namespace tavren {

const char* const TavrenSDKVersionString = settings::kVersionString;
const double TavrenSDKVersionNumber = settings::kVersionNumber;

}  // namespace tavren
