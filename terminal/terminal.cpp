#include "terminal/terminal.h"

namespace hd {

Terminal::Terminal(const QString& project_id_, const QString& project_name_, const QString& cwd_, int ansi_,
                   const QString& terminal_id_, QWidget* parent)
    : QWidget(parent), project_id(project_id_), project_name(project_name_), cwd(cwd_), ansi(ansi_),
      terminal_id(terminal_id_) {}

Terminal::~Terminal() = default;

int Terminal::add_output_tap(OutputTap tap) {
    return taps_->add(std::move(tap));
}

void Terminal::remove_output_tap(int id) {
    taps_->remove(id);
}

void Terminal::set_output_tap(OutputTap tap) {
    if (own_tap_) taps_->remove(own_tap_);
    own_tap_ = tap ? taps_->add(std::move(tap)) : 0;
}

QString command_line(const QString& command) {
    QString text = command;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text + QLatin1Char('\n');
}

} // namespace hd
