#pragma once
// What identifies the program: shown in titles, the About box and the update check.

namespace hd {

inline constexpr const char* APP_NAME = "Harrowdeck";
inline constexpr const char* APP_VERSION = "0.2.1";
inline constexpr const char* TAGLINE = "A multi-project Claude Code workspace for fullstack devs.";
inline constexpr const char* DEVELOPER = "Ferrowind";

} // namespace hd
