#pragma once
// The update button, the update box and the answers to Help ▸ Check for Updates…, for the main
// window: it places `button()` at its toolbar's right end and calls `check_for_updates()` from the
// menu. Everything here runs on the UI thread.
#include "shell/updates.h"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QAction;
class QMessageBox;
class QPushButton;
class QUrl;
class QWidget;

namespace hd {

class UpdateChecker;

enum class UpdateChoice { Download, Skip, Later };

// The modal "Update Available" box for a release, not yet shown.
QMessageBox* make_update_box(QWidget* parent, const Release& release);
// Which choice a clicked button of that box stands for (closing it counts as Later).
UpdateChoice update_choice(QMessageBox* box);

class UpdatePrompt : public QObject {
    Q_OBJECT
  public:
    UpdatePrompt(UpdateChecker* checker, QWidget* window);

    // "Update available"; hidden until an update is known.
    QPushButton* button() const { return button_; }
    // The toolbar's action for the button: a toolbar shows its widgets through their actions.
    void set_toolbar_action(QAction* action);
    bool button_shown() const { return button_shown_; }
    std::optional<Release> pending() const { return pending_; }
    // Help ▸ "Check for Updates…" and the checkable "Check Automatically" (checked from the setting
    // at start; toggling it saves the setting at once), for the window's Help menu.
    QAction* check_action() const { return check_action_; }
    QAction* auto_action() const { return auto_action_; }

    void check_for_updates();
    void show_update();
    void restyle();

    // Opens the download address; the user's browser by default (tests replace it).
    std::function<bool(const QUrl&)> open_url;

  private:
    void on_available(const Release& release);
    void on_checked(const std::optional<Release>& release, bool reached);
    void set_button_visible(bool shown);

    QPointer<UpdateChecker> checker_;
    QWidget* window_;
    QPushButton* button_;
    QAction* check_action_;
    QAction* auto_action_;
    std::optional<Release> pending_;
    QPointer<QAction> toolbar_action_;
    bool button_shown_ = false;
    bool asked_ = false;
};

} // namespace hd
