// Who the browser extension is: the names that the native-messaging manifests register and that the native host
// accepts as its caller. The Chromium-family identifier and origin, and the Firefox identifier, must match what the
// published extension declares.
#pragma once

#include <string_view>

namespace morlisse {

// The native-messaging host's registered name.
inline constexpr std::string_view NATIVE_HOST_NAME = "com.ostrane.projection";
// The extension's identifier in Chromium-family browsers (32 letters from a to p) and the only origin they may call
// the host from.
inline constexpr std::string_view OSTRANE_EXTENSION_ID = "kdnbhgacplefmaojdibnkhcgepalofmj";
inline constexpr std::string_view ALLOWED_EXTENSION_ORIGIN = "chrome-extension://kdnbhgacplefmaojdibnkhcgepalofmj/";
// The extension's identifier in Firefox.
inline constexpr std::string_view OSTRANE_FIREFOX_EXTENSION_ID = "projection@ostrane.app";

}  // namespace morlisse
