#pragma once
// Everything the web engine draws (browser panels, the xterm.js terminal) lives in a module of its
// own, libhd_web_engine.so, opened the first time one of them is made. A window of painted
// terminals never maps Qt WebEngine, Qt Quick or a GL driver, and starts with a fraction of the
// memory. This loader knows the module's table of makers and nothing of the web engine itself.
//
// The module does not carry copies of the program's libraries: its references to them (settings,
// themes, the meta-objects of the classes it derives from…) are bound, when it is opened, to the
// one copy in the executable that opens it, which exports its symbols for that (see
// hd_web_engine_host in web_engine/CMakeLists.txt).
#include <QString>
#include <QStringList>

class QWidget;

namespace hd {

class BrowserView;
class Terminal;
struct TerminalArgs;

// What the module hands out. A module built from other sources than the program says so by a
// different version and is refused.
struct WebEngineTable {
    int version;
    Terminal* (*make_terminal)(const TerminalArgs& args);
    BrowserView* (*make_browser_view)(const QString& url, QWidget* parent);
};

inline constexpr int WEB_ENGINE_TABLE_VERSION = 1;
// The module's one entry point, with C linkage: `const WebEngineTable* harrowdeck_web_engine()`.
inline constexpr const char* WEB_ENGINE_ENTRY = "harrowdeck_web_engine";
inline constexpr const char* WEB_ENGINE_FILE = "libhd_web_engine.so";
// When set (and not empty), the module is loaded from this file and from nowhere else.
inline constexpr const char* WEB_ENGINE_VARIABLE = "HARROWDECK_WEB_ENGINE";

// The module's table, opening the module on the first call (from the UI thread, once the
// application exists); nullptr when it cannot be opened, and then on every later call too.
const WebEngineTable* web_engine();
// Why the module could not be opened ("" while it could, or was not tried yet).
QString web_engine_error();
// Whether the module has been opened, without opening it.
bool web_engine_loaded();
// The files tried, in order: the variable's file alone when it is set; else beside the
// executable, the install's library folder (relative to the executable, then as installed), and
// the build tree.
QStringList web_engine_candidates();

} // namespace hd
