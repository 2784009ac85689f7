// The main window's remote session (always made, connected while Remote is on) and its Remote
// dialog.
#include "agent_cli/status_poller.h"
#include "base/remote_settings.h"
#include "remote/data_bridge.h"
#include "remote/guess_limiter.h"
#include "remote/phone_bridges.h"
#include "remote/phone_device.h"
#include "remote/phone_terminals.h"
#include "remote/remote_dialog.h"
#include "remote/remote_session.h"
#include "shell/main_window.h"
#include "shell/notice_bar.h"
#include "shell/window_for_phones.h"
#include "terminal/terminal_directory.h"

#include <QMessageBox>

namespace hd {

// The session comes first because every bridge is built on it, and the directory precedes the
// window object that refers to it. add_project() hands terminal_directory_ to each workspace, so
// this must run before projects are opened.
void MainWindow::build_remote() {
    remote_session_ = new remote::RemoteSession(this);
    connect(remote_session_, &remote::RemoteSession::error, this, [this](const QString& text) {
        // One box at a time, never modal inside the socket's own signal.
        if (auto* shown = qobject_cast<QMessageBox*>(remote_warning_.data())) {
            shown->setText(text);
            shown->raise();
            return;
        }
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Remote"), text, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("remoteWarning"));
        // Closing deletes the box, after which the pointer no longer finds it and the next error
        // makes a new one.
        box->setAttribute(Qt::WA_DeleteOnClose);
        remote_warning_ = box;
        box->open();
    });
    // Someone may be guessing the device password: the window says so, not only the Remote dialog.
    connect(remote_session_, &remote::RemoteSession::wrongPasswordsChanged, this, [this] {
        const QString text = remote::wrong_passwords_text(remote_session_->gate().wrong_passwords());
        // One key for all these reports, so a rising count rewrites a single line instead of
        // adding more. An empty text leaves the line as it is.
        if (notice_bar_ && !text.isEmpty()) notice_bar_->put(QStringLiteral("remote-wrong-passwords"), text);
    });
    terminal_directory_ = new TerminalDirectory(this);
    window_for_phones_ = std::make_unique<WindowForPhones>(*this, *terminal_directory_);
    phone_terminals_ = new remote::PhoneTerminals(remote_session_, window_for_phones_.get(), this);
    phone_bridges_ = new remote::PhoneBridges(remote_session_, window_for_phones_.get(), this);
    phone_device_ = new remote::PhoneDevice(remote_session_, this);
    data_bridge_ = new remote::DataBridge(remote_session_, this);
    if (status_) {
        connect(status_, &StatusPoller::limits, this, [this](const OptionalUsageLimits& limits) {
            // Stored before the refresh, so that the state sent on already has the new limits; the
            // account below follows the same order.
            window_for_phones_->set_limits(limits);
            phone_terminals_->refresh_state(false);
        });
        connect(status_, &StatusPoller::account, this, [this](const OptionalAccount& account) {
            window_for_phones_->set_account(account);
            phone_terminals_->refresh_state(false);
        });
    }
    // Started last, once the bridges and status connections are in place, so that nothing arrives
    // before its receiver exists.
    if (remote::is_enabled()) remote_session_->start();
}

void MainWindow::show_remote() {
    // Made at the first request and reused while it exists; raising and activating brings an
    // already open dialog to the front.
    if (!remote_dialog_) remote_dialog_ = new remote::RemoteDialog(remote_session_, this);
    remote_dialog_->show();
    remote_dialog_->raise();
    remote_dialog_->activateWindow();
}

} // namespace hd
