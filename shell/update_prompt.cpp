/*
 * Puts update news in front of the user through a button, a modal box and two menu actions. A
 * release announced by the checker is stored in pending_ and brings up the button; a click on it
 * opens the box, and the answer opens the download, records the version as skipped or leaves
 * things as they are. A check the user asks for sets asked_, and that flag decides whether the
 * checker's closing signal is answered with a box.
 */
#include "shell/update_prompt.h"

#include "base/app_info.h"
#include "base/palette.h"
#include "shell/update_checker.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace hd {

// The version and detail line come from the feed and the box renders rich text, so they are
// escaped before they go in. All four values go through one arg() call, which substitutes in a
// single pass, so a "%3" inside a version is not replaced in turn.
QMessageBox* make_update_box(QWidget* parent, const Release& release) {
    auto* box = new QMessageBox(parent);
    // show_update() reads the clicked button after the box has closed and then deletes the box
    // itself, so closing must not destroy it.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(QStringLiteral("Update Available"));
    box->setWindowModality(Qt::WindowModal);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    const QString dim = colors().TEXT_DIM;
    box->setText(QStringLiteral("<div style='font-size:15px; font-weight:600'>%1 %2</div>"
                                "<div style='color:%3; font-size:12px'>%4</div>")
                     .arg(QLatin1String(APP_NAME), release.version.toHtmlEscaped(), dim,
                          update_detail_line(release).toHtmlEscaped()));
    box->setInformativeText(
        QStringLiteral("<div style='color:%1; font-size:12px'><p>%2</p><p>%3</p></div>")
            .arg(dim, update_install_text().toHtmlEscaped(), update_kept_text().toHtmlEscaped()));
    QPushButton* download = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Skip This Version"), QMessageBox::DestructiveRole);
    QPushButton* later = box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(download);
    // Esc and the window's close button act as Later, so dismissing the box never skips a version.
    box->setEscapeButton(later);
    return box;
}

// Decides by button role, not by label, so the roles given in make_update_box() must stay
// distinct.
UpdateChoice update_choice(QMessageBox* box) {
    auto* clicked = box->clickedButton();
    if (!clicked) return UpdateChoice::Later;
    switch (box->buttonRole(clicked)) {
    case QMessageBox::AcceptRole:
        return UpdateChoice::Download;
    case QMessageBox::DestructiveRole:
        return UpdateChoice::Skip;
    default:
        return UpdateChoice::Later;
    }
}

UpdatePrompt::UpdatePrompt(UpdateChecker* checker, QWidget* window)
    : QObject(window), checker_(checker), window_(window),
      button_(new QPushButton(QStringLiteral("Update available"), window)),
      check_action_(new QAction(QStringLiteral("Check for Updates…"), this)),
      auto_action_(new QAction(QStringLiteral("Check Automatically"), this)) {
    connect(check_action_, &QAction::triggered, this, &UpdatePrompt::check_for_updates);
    auto_action_->setCheckable(true);
    // Set before toggled is connected, so loading the setting at start does not write it back.
    auto_action_->setChecked(auto_enabled());
    connect(auto_action_, &QAction::toggled, this, [](bool on) { set_auto_enabled(on); });
    open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFlat(true);
    // No toolbar action is known yet, so this hides the button widget itself.
    set_button_visible(false);
    connect(button_, &QPushButton::clicked, this, &UpdatePrompt::show_update);
    if (checker) {
        connect(checker, &UpdateChecker::available, this, &UpdatePrompt::on_available);
        connect(checker, &UpdateChecker::checked, this, &UpdatePrompt::on_checked);
    }
    restyle();
}

// Applies the remembered state again, because an update may have been announced before the button
// was placed in a toolbar.
void UpdatePrompt::set_toolbar_action(QAction* action) {
    toolbar_action_ = action;
    set_button_visible(button_shown_);
}

void UpdatePrompt::set_button_visible(bool shown) {
    button_shown_ = shown;
    // In a toolbar only the widget's action shows or hides it.
    if (toolbar_action_)
        toolbar_action_->setVisible(shown);
    else
        button_->setVisible(shown);
}

// The colours are copied into the style sheet's text, so a change of theme shows only after
// another call.
void UpdatePrompt::restyle() {
    const Colors& c = colors();
    button_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; font-size: 12px; "
                                          "font-weight: 600; padding: 4px 12px; border-radius: 4px; "
                                          "background: transparent; }"
                                          "QPushButton:hover { background: %2; }")
                               .arg(QLatin1String(CLAUDE_ACCENT), c.SURFACE_HOVER));
}

void UpdatePrompt::check_for_updates() {
    asked_ = true;
    if (checker_) checker_->check(true);
}

void UpdatePrompt::on_available(const Release& release) {
    pending_ = release;
    button_->setText(update_button_text(release));
    button_->setToolTip(update_button_tooltip(release));
    set_button_visible(true);
}

// The checker emits available before checked, so pending_ already holds the release when
// show_update() runs here.
void UpdatePrompt::on_checked(const std::optional<Release>& release, bool reached) {
    if (!asked_) return;
    // Cleared before a box opens, since the box runs its own event loop and further signals can
    // arrive meanwhile.
    asked_ = false;
    if (release) {
        show_update();
        return;
    }
    if (reached)
        QMessageBox::information(window_, QStringLiteral("Check for Updates"), newest_build_text());
    else
        QMessageBox::warning(window_, QStringLiteral("Check for Updates"), unreachable_text());
}

void UpdatePrompt::show_update() {
    std::optional<Release> release = pending_;
    // latest() also remembers a release that was not announced because the user had skipped its
    // version.
    if (!release && checker_) release = checker_->latest();
    if (!release) {
        // With nothing to show, a manual check starts instead, and its outcome comes back through
        // on_checked().
        check_for_updates();
        return;
    }
    QMessageBox* box = make_update_box(window_, *release);
    box->exec();
    // Read before the delete, since the clicked button belongs to the box. The local copy of the
    // release keeps the answer tied to the version shown, even if pending_ changed while the box
    // was open.
    const UpdateChoice choice = update_choice(box);
    delete box;
    switch (choice) {
    case UpdateChoice::Download:
        if (open_url) open_url(QUrl(release->url));
        break;
    case UpdateChoice::Skip:
        skip_version(release->version);
        pending_.reset();
        set_button_visible(false);
        break;
    case UpdateChoice::Later:
        break;
    }
}

} // namespace hd
