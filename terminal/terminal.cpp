#include "terminal/terminal.h"

namespace hd {

Terminal::Terminal(const QString& project_id_, const QString& project_name_, const QString& cwd_, int ansi_,
                   const QString& terminal_id_, QWidget* parent)
    : QWidget(parent), project_id(project_id_), project_name(project_name_), cwd(cwd_), ansi(ansi_),
      terminal_id(terminal_id_) {}

Terminal::~Terminal() = default;

// Renderers that take output on the UI thread hand it over there.
void Terminal::set_output_tap(OutputTap tap) {
    disconnect(tap_connection_);
    if (!tap) return;
    tap_connection_ =
        connect(this, &Terminal::outputBytes, this, [tap = std::move(tap)](const QByteArray& bytes) {
            tap(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        });
}

QString command_line(const QString& command) {
    QString text = command;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text + QLatin1Char('\n');
}

} // namespace hd
