#pragma once
// The embedded browser will not start as root without its sandbox switched off: tests that show
// web pages include this. Tests only, never the program.
#include <QtGlobal>

namespace hd::test {

inline const bool web_sandbox_off = [] {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

} // namespace hd::test
