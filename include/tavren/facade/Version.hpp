#pragma once

namespace tavren {

/// The build's version text.
extern const char* const TavrenSDKVersionString;
/// The library's version number.
extern const double TavrenSDKVersionNumber;

}  // namespace tavren
