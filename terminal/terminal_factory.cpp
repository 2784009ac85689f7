/*
 * Picks the class behind a new terminal: "native" goes straight to the painted one, while any
 * other name tries the set maker, then the web engine module, then falls back to painting.
 */
#include "terminal/terminal_factory.h"

#include "base/config.h"
#include "base/web_engine_loader.h"
#include "terminal/native_terminal.h"

#include <cstdio>

namespace hd {
namespace {

// A function-local static exists from its first use, so a maker can be set even during static
// initialisation.
TerminalMaker& web_maker() {
    static TerminalMaker maker;
    return maker;
}

} // namespace

void set_web_terminal_maker(TerminalMaker maker) {
    web_maker() = std::move(maker);
}

bool web_terminal_available() {
    return web_maker() || web_engine();
}

Terminal* make_terminal(const QString& renderer, const TerminalArgs& a) {
    if (renderer != QLatin1String("native")) {
        // Tried first, so with a maker set web_engine() is not called here.
        if (web_maker()) return web_maker()(a);
        if (const WebEngineTable* engine = web_engine()) return engine->make_terminal(a);
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr,
                         "Harrowdeck: the web terminal is not available; terminals are painted instead.\n");
        }
    }
    return new NativeTerminal(a.project_id, a.project_name, a.cwd, a.ansi, a.font_size, a.initial_command,
                              a.parent, a.terminal_id);
}

Terminal* make_terminal(const TerminalArgs& args) {
    return make_terminal(get_renderer(), args);
}

} // namespace hd
