// The module's entry point: the makers of the web terminal and of the browser view.
//
// Qt WebEngine shares one GL context with the windows. Linked into a program, the engine sets it
// up as the application is made; opened later, as here, it is set up when the table is first
// asked for, the way QtWebEngineQuick::initialize() does it once an application exists (minus its
// warning). The program sets no AA_ShareOpenGLContexts before its application, so nothing of the
// GL stack is loaded before a web view is wanted.
#include "base/web_engine_loader.h"
#include "terminal/terminal_factory.h"
#include "terminal/web_terminal/output_scheme.h"
#include "terminal/web_terminal/web_terminal.h"
#include "web_engine/web_browser_view.h"

#include <QOpenGLContext>
#include <QtGlobal>

// Qt WebEngine's own start-up (exported by QtWebEngineCore; what QtWebEngineQuick::initialize()
// calls): makes the shared GL context and sets AA_ShareOpenGLContexts; does nothing when a shared
// context is there already.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
}

namespace hd {
namespace {

Terminal* make_web_terminal(const TerminalArgs& a) {
    return new WebTerminal(a.project_id, a.project_name, a.cwd, a.ansi, a.font_size, a.initial_command,
                           a.parent, a.terminal_id);
}

BrowserView* make_web_browser_view(const QString& url, QWidget* parent) {
    return new WebBrowserView(url, parent);
}

const WebEngineTable TABLE{WEB_ENGINE_TABLE_VERSION, &make_web_terminal, &make_web_browser_view};

} // namespace
} // namespace hd

extern "C" Q_DECL_EXPORT const hd::WebEngineTable* harrowdeck_web_engine() {
    if (!QOpenGLContext::globalShareContext()) QtWebEngineCore::initialize();
    // Before any profile, which a browser panel may make before the first terminal.
    hd::register_output_scheme();
    return &hd::TABLE;
}
