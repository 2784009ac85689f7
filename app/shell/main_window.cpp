/*
 * Sets up the main window: a stack holding a welcome label, a menu bar for quitting and choosing a
 * theme, and a style sheet made from the current palette. The constructor creates the label before
 * it calls restyle, because restyle is what fills in the label's text. Picking a theme runs
 * switch_theme, which applies it and then calls restyle to rebuild everything that has colours
 * written into it.
 */
#include "app/shell/main_window.h"

#include "app/base/app_info.h"
#include "app/base/keys.h"
#include "app/base/palette.h"
#include "app/base/themes.h"

#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>

namespace hd {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Harrowdeck — Claude Code workspace for fullstack devs"));
    resize(1400, 880);

    stack_ = new QStackedWidget(this);
    empty_state_ = new QLabel(stack_);
    empty_state_->setAlignment(Qt::AlignCenter);
    // Set outright so that showing the HTML does not depend on Qt guessing the format from the
    // text.
    empty_state_->setTextFormat(Qt::RichText);
    empty_state_->setWordWrap(true);
    stack_->addWidget(empty_state_);
    setCentralWidget(stack_);

    build_menus();
    restyle();
}

// Colours and shortcut names are written into the HTML as plain values, so a label already showing
// this text keeps the old colours until restyle builds it again.
QString MainWindow::empty_state_html() const {
    const Colors& c = colors();
    const QString nbsp_dot = QStringLiteral("&nbsp;·&nbsp;");
    auto key = [](QKeyCombination k) { return shortcut_text(QKeySequence(k)).toHtmlEscaped(); };
    // Two hints cover several keys by adding text to one shortcut: "/−" after the plus key, and
    // "–9" after the 1 key to stand for 1 to 9.
    const QString hints = key(CMD | Qt::Key_T) + QStringLiteral(" new terminal") + nbsp_dot +
                          QStringLiteral("drag a panel title to dock it") + nbsp_dot +
                          shortcut_text(QKeySequence(CMD | Qt::Key_Plus)).toHtmlEscaped() +
                          QStringLiteral("/−") + QStringLiteral(" font size") + nbsp_dot +
                          key(CMD | Qt::Key_1) + QStringLiteral("–9 switch project");
    return QStringLiteral("<div style=\"color:%1; font-size:14px;\" align=\"center\">"
                          "<p style=\"font-size:18px; color:%2;\">No projects open</p>"
                          "<p>New Project (%3) builds one from the stacks you tick, or open a folder you "
                          "already have (%4).</p>"
                          "<p style=\"font-size:12px;\">%5</p></div>")
        .arg(c.TEXT_MUTED, c.TEXT_DIM, key(CMD | Qt::ShiftModifier | Qt::Key_N), key(CMD | Qt::Key_O), hints);
}

// Can be called repeatedly, as it replaces the whole style sheet each time. A style sheet also
// reaches child widgets, which is how the dialog rules apply to message and input boxes opened
// with this window as parent.
void MainWindow::restyle() {
    const Colors& c = colors();
    empty_state_->setText(empty_state_html());
    setStyleSheet(QStringLiteral("QMainWindow, QStackedWidget { background: %1; }"
                                 "QMenuBar { background: %2; color: %3; }"
                                 "QMenuBar::item:selected { background: %4; }"
                                 "QMenu { background: %2; color: %3; border: 1px solid %5; }"
                                 "QMenu::item:selected { background: %4; }"
                                 "QMessageBox, QInputDialog { background: %2; color: %6; }")
                      .arg(c.SURFACE_TERM, c.SURFACE_CHROME, c.TEXT_DIM, c.SURFACE_HOVER, c.BORDER, c.TEXT));
}

void MainWindow::build_menus() {
    QMenu* app_menu = menuBar()->addMenu(QString::fromLatin1(APP_NAME));
    QAction* quit = app_menu->addAction(QStringLiteral("Quit Harrowdeck"));
    quit->setShortcut(QKeySequence(CMD | Qt::Key_Q));
    // On macOS the role lets Qt move this entry to the application menu. The action closes the
    // window instead of ending the program directly, so the normal close event still runs.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QMainWindow::close);

    QMenu* theme_menu = menuBar()->addMenu(QStringLiteral("Theme"));
    auto* group = new QActionGroup(theme_menu);
    group->setExclusive(true);
    for (const QString& name : themes::theme_names()) {
        QAction* action = theme_menu->addAction(name);
        action->setCheckable(true);
        // The tick is read from the current theme once, while the menu is built; after that the
        // exclusive group moves it with the clicks in this menu.
        action->setChecked(name == themes::current_name());
        group->addAction(action);
        // `name` is captured by value because the loop's reference is gone by the time the action
        // fires.
        connect(action, &QAction::triggered, this, [this, name] { switch_theme(name); });
    }
}

void MainWindow::switch_theme(const QString& name) {
    // The theme has to be applied before restyle, which reads its colours from the palette.
    themes::apply(name, true);
    restyle();
}

} // namespace hd
