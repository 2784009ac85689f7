#pragma once
// The shared colours every widget reads whenever it styles itself. A theme switch rewrites them
// in place, so nothing may keep a copy taken at construction.
#include <QColor>
#include <QObject>
#include <QString>
#include <array>
#include <utility>
#include <vector>

namespace hd {

struct Colors {
    QString SURFACE_TERM = QStringLiteral("#141416");
    QString SURFACE_CHROME = QStringLiteral("#1e1e20");
    QString SURFACE_SIDEBAR = QStringLiteral("#151517");
    QString SURFACE_HOVER = QStringLiteral("#2a2a2e");
    QString BORDER = QStringLiteral("#2a2a2e");
    QString SURFACE_CANVAS_TOP = QStringLiteral("#15171e");
    QString SURFACE_CANVAS_BOTTOM = QStringLiteral("#0d0e13");
    QString TEXT = QStringLiteral("#e4e4e7");
    QString TEXT_DIM = QStringLiteral("#a1a1aa");
    QString TEXT_MUTED = QStringLiteral("#71717a");
};

// The one process-wide palette (UI thread).
Colors& colors();

// The agents' own colours never change with the theme.
inline constexpr const char* CLAUDE_ACCENT = "#d97757";
inline constexpr const char* CODEX_ACCENT = "#10a37f";

// The terminal colours under xterm.js key names, in their fixed key order.
class TerminalTheme {
  public:
    using Entry = std::pair<QString, QString>;
    TerminalTheme();
    QString value(const QString& key) const;
    QColor color(const QString& key) const { return QColor(value(key)); }
    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    void set(const QString& key, const QString& value);
    // The sixteen ANSI colours in index order (black … brightWhite).
    static const std::array<const char*, 16>& ansi_keys();

  private:
    std::vector<Entry> entries_;
};

// The one shared terminal table. A theme switch empties and refills this same object.
extern TerminalTheme TERMINAL_THEME;

// The code editor's and workbench's colours, given to them by each theme switch.
struct CodeColors {
    QString BG = QStringLiteral("#1e1e21");
    QString CHROME = QStringLiteral("#1a1a1d");
    QString FG = QStringLiteral("#abb2bf");
    QString BORDER = QStringLiteral("#2a2a2e");
    QString MUTED = QStringLiteral("#71717a");
    QString CURLINE = QStringLiteral("#27272b");
    QString SELECTION = QStringLiteral("#33333a");
    QString style = QStringLiteral("one-dark");
};
CodeColors& editor_colors();
CodeColors& workbench_code_colors();

// Tells widgets that a theme was applied, so each can restyle from the palette.
class ThemeEvents : public QObject {
    Q_OBJECT
  signals:
    void applied(const QString& name);
};
ThemeEvents& theme_events();

} // namespace hd
