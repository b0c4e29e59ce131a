#pragma once

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/TavrenSDKVersion.hpp"

namespace tavren {

/// The build's version text.
extern TAVREN_SDK_EXPORT const char* const TavrenSDKVersionString;
/// The library's version number.
extern TAVREN_SDK_EXPORT const double TavrenSDKVersionNumber;

}  // namespace tavren
