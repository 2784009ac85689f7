#include "terminal/terminal_factory.h"

#include "app/base/config.h"
#include "terminal/native_terminal.h"

namespace hd {
namespace {

TerminalMaker& web_maker() {
    static TerminalMaker maker;
    return maker;
}

} // namespace

void set_web_terminal_maker(TerminalMaker maker) {
    web_maker() = std::move(maker);
}

bool web_terminal_available() {
    return bool(web_maker());
}

Terminal* make_terminal(const QString& renderer, const TerminalArgs& a) {
    if (renderer != QLatin1String("native") && web_maker()) return web_maker()(a);
    return new NativeTerminalWidget(a.project_id, a.project_name, a.cwd, a.ansi, a.font_size,
                                    a.initial_command, a.parent, a.terminal_id);
}

Terminal* make_terminal(const TerminalArgs& args) {
    return make_terminal(get_renderer(), args);
}

} // namespace hd
