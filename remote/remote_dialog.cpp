/*
 * Builds and runs the settings window for remote use: the on/off switch, the account, the device
 * password, the phones present and the relay address. The refresh methods redraw their parts from
 * the stored settings and the session, so a handler changes those first and then refreshes.
 * Signing in takes two steps: on_signed_in only holds the token in pending_token_, and
 * keep_account makes it the account. Passwords are written in the background, with
 * setting_password_ blocking a second write from the password row meanwhile. Changes to the
 * account, relay or password are passed on to the session when there is one.
 */
#include "remote/remote_dialog.h"

#include "base/atomic_file.h"
#include "base/background_work.h"
#include "base/palette.h"
#include "base/remote_settings.h"
#include "remote/device_password.h"
#include "remote/device_password_prompt.h"
#include "remote/google_sign_in.h"
#include "remote/remote_dialog_style.h"
#include "remote/remote_session.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <utility>

namespace hd::remote {

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text = {}, bool wrap = true) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(wrap);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    // In a QDialog, Return in a text field presses an auto-default button. With that turned off,
    // Return in the password or relay field triggers only that field's own handler.
    b->setAutoDefault(false);
    return b;
}

// Zero or less gives the fixed text, 1 gives "1 device attached" and 3 gives "3 devices attached".
QString devices_text(int n) {
    if (n <= 0) return QStringLiteral("no devices attached");
    return QStringLiteral("%1 device%2 attached").arg(n).arg(n > 1 ? QStringLiteral("s") : QString());
}

} // namespace

// The widgets are built before any session signal is connected, as the refresh methods write to
// them. A null session is allowed: the dialog then shows no connection and changes only the stored
// settings.
RemoteDialog::RemoteDialog(RemoteSession* session, QWidget* parent) : QDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("Remote"));
    setObjectName(QStringLiteral("remoteDialog"));
    setMinimumWidth(420);
    build();
    setStyleSheet(dialog_style_sheet());
    connect(&theme_events(), &ThemeEvents::applied, this, [this] { setStyleSheet(dialog_style_sheet()); });
    if (session_) {
        connect(session_, &RemoteSession::statusChanged, this, &RemoteDialog::refresh_all);
        connect(session_, &RemoteSession::clientsChanged, this, &RemoteDialog::refresh_status);
        for (auto signal :
             {&RemoteSession::phoneJoined, &RemoteSession::phoneLeft, &RemoteSession::phoneAllowed})
            connect(session_, signal, this, &RemoteDialog::refresh_status);
        connect(session_, &RemoteSession::phonesForgotten, this, &RemoteDialog::refresh_status);
        connect(session_, &RemoteSession::wrongPasswordsChanged, this,
                &RemoteDialog::refresh_wrong_passwords);
    }
    // The account line can only be right once the credential store has answered.
    when_tokens_loaded(this, [this] { refresh_account(); });
    // Shows what is known now; the account line is drawn again once the tokens are loaded.
    refresh_all();
}

RemoteDialog::~RemoteDialog() = default;

GoogleSignIn* RemoteDialog::sign_in() const {
    return sign_in_.data();
}

void RemoteDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    layout->addWidget(label(this, "title", QStringLiteral("Use this window from your phone")));
    layout->addWidget(
        label(this, "blurb",
              QStringLiteral(
                  "A phone browser opens a chat with Claude in any of these projects, with the same model "
                  "and permission settings as a chat panel here. Your terminals are there too — as text, "
                  "so they stay sharp on a weak connection — and so is any Android device plugged into "
                  "this computer.")));
    toggle_ = new QCheckBox(QStringLiteral("Allow this window to be controlled remotely"), this);
    toggle_->setObjectName(QStringLiteral("toggle"));
    // Connected to clicked, not toggled: setChecked, as called by refresh_status and on_toggle,
    // does not emit clicked, so redrawing the box does not start or stop the session.
    connect(toggle_, &QCheckBox::clicked, this, &RemoteDialog::on_toggle);
    layout->addWidget(toggle_);
    warning_ = label(this, "warning");
    layout->addWidget(warning_);

    account_ = label(this, "account");
    // As rich text, this label reads markup in whatever it is given, so an address, email or error
    // put into it has to go through toHtmlEscaped first.
    account_->setTextFormat(Qt::RichText);
    account_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(account_);
    auto* account_row = new QHBoxLayout();
    sign_in_button_ = button(this, "signIn", QStringLiteral("Sign in with Google"));
    sign_out_button_ = button(this, "signOut", QStringLiteral("Sign out"));
    connect(sign_in_button_, &QPushButton::clicked, this, &RemoteDialog::start_sign_in);
    connect(sign_out_button_, &QPushButton::clicked, this, &RemoteDialog::sign_out);
    confirm_account_ = button(this, "confirmAccount", QStringLiteral("Use this account"));
    cancel_sign_in_ = button(this, "cancelSignIn", QStringLiteral("Cancel"));
    connect(confirm_account_, &QPushButton::clicked, this, &RemoteDialog::keep_account);
    connect(cancel_sign_in_, &QPushButton::clicked, this, &RemoteDialog::cancel_sign_in);
    account_row->addWidget(sign_in_button_);
    account_row->addWidget(sign_out_button_);
    account_row->addWidget(confirm_account_);
    account_row->addWidget(cancel_sign_in_);
    account_row->addStretch(1);
    layout->addLayout(account_row);

    address_ = label(this, "address");
    address_->setTextFormat(Qt::RichText);
    address_->setAlignment(Qt::AlignCenter);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(address_);
    auto* unpair_row = new QHBoxLayout();
    unpair_ = button(this, "unpair", QStringLiteral("Sign out all devices"));
    connect(unpair_, &QPushButton::clicked, this, [this] {
        if (session_) session_->unpair_all();
        refresh_status();
    });
    unpair_row->addWidget(unpair_);
    unpair_row->addStretch(1);
    layout->addLayout(unpair_row);
    status_line_ = label(this, "statusLine");
    layout->addWidget(status_line_);
    phones_ = label(this, "phones");
    layout->addWidget(phones_);

    layout->addWidget(label(this, "passwordTitle", QStringLiteral("Device password — a second lock")));
    layout->addWidget(
        label(this, "passwordBlurb",
              QStringLiteral(
                  "The second lock, on top of your account. A phone must enter it before it can send a "
                  "message, see a terminal or touch a device — so a signed-in phone is not enough on its "
                  "own, and until one is set no phone can use this computer. It is kept only as a "
                  "scrambled hash on this computer and the password itself is never sent to the relay, "
                  "but the relay passes on what a phone sends to prove it: enough to guess a weak "
                  "password by trying one after another, so make it long. The phone remembers it after "
                  "the first time. Change it here and every phone has to enter the new one.")));
    auto* password_row = new QHBoxLayout();
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("New device password"));
    set_password_ = button(this, "setPassword", QStringLiteral("Set"));
    clear_password_ = button(this, "clearPassword", QStringLiteral("Clear"));
    // Shared by Return and the button. An empty field does nothing, so a password is removed
    // through Clear alone, and a write under way makes this a no-op.
    auto set = [this] {
        if (password_->text().isEmpty() || setting_password_) return;
        if (const QString problem = device_password_problem(password_->text()); !problem.isEmpty()) {
            // Refused before anything is written: the field keeps what was typed.
            password_status_->setText(problem);
            return;
        }
        // The field is emptied only after a successful save, so a failed one can be tried again
        // without retyping.
        write_password(password_->text(), [this](bool ok) {
            if (ok) password_->clear();
        });
    };
    connect(password_, &QLineEdit::returnPressed, this, set);
    connect(set_password_, &QPushButton::clicked, this, set);
    connect(clear_password_, &QPushButton::clicked, this, [this] {
        if (setting_password_) return;
        write_password(QString(), [this](bool ok) {
            if (ok) password_->clear();
        });
    });
    password_row->addWidget(password_, 1);
    password_row->addWidget(set_password_);
    password_row->addWidget(clear_password_);
    layout->addLayout(password_row);
    password_status_ = label(this, "passwordStatus");
    layout->addWidget(password_status_);
    wrong_passwords_ = label(this, "wrongPasswords");
    // Hidden until refresh_wrong_passwords has text for it, so that it takes no room in the
    // layout.
    wrong_passwords_->hide();
    layout->addWidget(wrong_passwords_);

    auto* relay_row = new QHBoxLayout();
    QLabel* relay_label = label(this, "relayLabel", QStringLiteral("Relay"), false);
    relay_ = new QLineEdit(this);
    relay_->setObjectName(QStringLiteral("relay"));
    relay_->setToolTip(
        QStringLiteral("Point this at your own server to keep the relay entirely on infrastructure "
                       "you run. It must have Google sign-in configured."));
    relay_label->setBuddy(relay_);
    relay_->setText(relay_url());
    // Comes on Return and when the field loses focus, so relay_edited has to cope with an
    // unchanged address.
    connect(relay_, &QLineEdit::editingFinished, this, &RemoteDialog::relay_edited);
    relay_row->addWidget(relay_label);
    relay_row->addWidget(relay_, 1);
    layout->addLayout(relay_row);
    relay_status_ = label(this, "relayStatus");
    layout->addWidget(relay_status_);
}

void RemoteDialog::refresh_all() {
    refresh_status();
    refresh_account();
    refresh_password();
    refresh_wrong_passwords();
}

void RemoteDialog::refresh_wrong_passwords() {
    const QString text = session_ ? wrong_passwords_text(session_->gate().wrong_passwords()) : QString();
    wrong_passwords_->setText(text);
    wrong_passwords_->setVisible(!text.isEmpty());
}

bool RemoteDialog::event(QEvent* event) {
    // The base class goes first so that the dialog has dealt with the event before fit_contents
    // measures it.
    const bool taken = QDialog::event(event);
    // A label's text changed (its layout asks again) or the width did: the text may need more room.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) fit_contents();
    return taken;
}

// Shows one of three states: off, switched on without a relay connection, or online. The first two
// return early with the phone list cleared, so entries from an earlier connection do not linger.
void RemoteDialog::refresh_status() {
    warning_->setText(
        QStringLiteral("A phone signed into your account can run commands on this computer once it "
                       "enters the device password."));
    const bool enabled = is_enabled();
    toggle_->setChecked(enabled);
    const QString status = session_ ? session_->status() : QStringLiteral("offline");
    // Phones are counted by the relay: without a connection to it there are none to show or to
    // sign out.
    const bool online = enabled && status == QLatin1String("online");
    // Held at 0 unless online, so a stale count neither shows nor enables the sign-out button.
    const int count = online && session_ ? session_->clients() : 0;
    unpair_->setEnabled(online && count >= 1);
    if (!enabled) {
        status_line_->setText(QStringLiteral("off"));
        phones_->clear();
        return;
    }
    if (!online) {
        status_line_->setText(status == QLatin1String("connecting") ? QStringLiteral("connecting…")
                                                                    : QStringLiteral("not connected"));
        phones_->clear();
        return;
    }
    status_line_->setText(QStringLiteral("connected to the relay · ") + devices_text(count));
    QStringList lines;
    if (session_) {
        const bool locked = !has_device_password();
        for (const QString& phone : session_->gate().present()) {
            const QString how = locked ? QStringLiteral("refused: no device password")
                                : session_->gate().is_allowed(phone)
                                    ? QStringLiteral("using this computer")
                                    : QStringLiteral("waiting for the device password");
            lines << QStringLiteral("Phone %1 — %2").arg(phone, how);
        }
    }
    phones_->setText(lines.join(QLatin1Char('\n')));
}

void RemoteDialog::fit_contents() {
    // Wrapped labels need more height as lines are added: the dialog grows to show every line
    // whole (the user may make it larger, never too small for its text).
    QLayout* box = layout();
    if (!box || fitting_) return;
    // setMinimumHeight and resize can raise new Resize and LayoutRequest events, which lead back
    // here through event. The guard makes such inner calls return at once and resets itself on
    // every way out.
    const QScopedValueRollback guard(fitting_, true);
    box->activate();
    // At width 420, text that needs 700 pixels in a dialog 640 high raises the minimum to 700 and
    // grows it to 420 by 700. A dialog already 800 high keeps its size.
    const int needed =
        box->hasHeightForWidth() ? box->totalHeightForWidth(width()) : box->totalSizeHint().height();
    setMinimumHeight(needed);
    if (height() < needed) resize(width(), needed);
}

// The first matching case wins: an account waiting to be confirmed, a sign-in under way, signed
// in, signed out. The visibility of the buttons follows the first two cases, and each branch sets
// the enabled state of the sign-in and sign-out buttons itself, so nothing is left over from the
// last one.
void RemoteDialog::refresh_account() {
    const Colors& c = colors();
    const bool confirming = !pending_token_.isEmpty();
    const bool waiting = sign_in_ && !confirming;
    confirm_account_->setVisible(confirming);
    cancel_sign_in_->setVisible(confirming || waiting);
    // While a sign-in is under way its own two buttons stand in the row.
    sign_in_button_->setVisible(!confirming);
    sign_out_button_->setVisible(!confirming && !waiting);
    if (confirming) {
        sign_in_button_->setEnabled(false);
        sign_in_button_->setText(QStringLiteral("Sign in with Google"));
        sign_out_button_->setEnabled(false);
        QString email = email_from_token(pending_token_);
        // Happens when no email can be read from the token; the user still gets the choice to
        // refuse.
        if (email.isEmpty()) email = QStringLiteral("an account without a name");
        account_->setText(
            QStringLiteral(
                "The browser signed in to <b style=\"color:%1\">%2</b>. Use it only if this is your "
                "own account: any phone signed into it can reach this computer.")
                .arg(c.TEXT, email.toHtmlEscaped()));
    } else if (waiting) {
        sign_in_button_->setEnabled(false);
        sign_out_button_->setEnabled(false);
        account_->setText(sign_in_note_);
    } else if (is_signed_in()) {
        sign_in_button_->setEnabled(false);
        sign_in_button_->setText(QStringLiteral("Signed in"));
        sign_out_button_->setEnabled(true);
        account_->setText(
            QStringLiteral("Signed in as <b style=\"color:%1\">%2</b> — a phone signed into the same "
                           "Google account reaches this computer from anywhere.")
                .arg(c.TEXT, account_email().toHtmlEscaped()));
    } else {
        sign_in_button_->setEnabled(true);
        sign_in_button_->setText(QStringLiteral("Sign in with Google"));
        sign_out_button_->setEnabled(false);
        if (!sign_in_error_.isEmpty())
            account_->setText(QStringLiteral("Sign-in didn't complete — %1. Try again.")
                                  .arg(sign_in_error_.toHtmlEscaped()));
        else
            account_->setText(
                QStringLiteral("<b style=\"color:%1\">Sign in to use Remote.</b> Your account is how a phone "
                               "finds this computer — sign in here and on the phone, and it connects "
                               "from anywhere.")
                    .arg(c.TEXT));
    }
    address_->setText(
        QStringLiteral("On the phone, open <b style=\"color:%1\">%2</b> and sign in with the same Google "
                       "account.")
            .arg(c.TEXT, client_url().toHtmlEscaped()));
}

void RemoteDialog::refresh_password() {
    const bool set = has_device_password();
    set_password_->setText(set ? QStringLiteral("Change") : QStringLiteral("Set"));
    set_password_->setEnabled(!setting_password_);
    clear_password_->setEnabled(set && !setting_password_);
    password_->setEnabled(!setting_password_);
    // While a write runs, the line keeps the progress text that write_password put there; the text
    // below would overwrite it.
    if (setting_password_) return;
    password_status_->setText(
        set ? QStringLiteral("A device password is set — every phone must enter it.")
            : QStringLiteral("No device password — no phone can use this computer until one "
                             "is set."));
}

void RemoteDialog::on_toggle(bool on) {
    if (on && !has_device_password()) {
        // The first time: no Remote without the second lock.
        toggle_->setChecked(false);
        QString password;
        // When set, this callable supplies the password in place of the modal prompt; an empty
        // answer counts as cancelled.
        if (ask_first_password) {
            password = ask_first_password(this);
        } else {
            DevicePasswordPrompt prompt(this);
            if (prompt.exec() == QDialog::Accepted) password = prompt.password();
        }
        if (password.isEmpty()) return;
        write_password(password, [this](bool ok) {
            // Runs this method again now that a password exists, which takes the path below and
            // starts the session.
            if (ok) on_toggle(true);
        });
        return;
    }
    // Stored before the session is told and before refresh_status, which reads is_enabled to set
    // the box.
    set_enabled(on);
    if (session_) {
        if (on)
            session_->start();
        else
            session_->stop();
    }
    refresh_status();
}

// Saves the password or, when it is empty, clears the stored one, in the background. The flag is
// raised before refresh_password so that the fields are disabled; the result handler lowers it
// before refreshing again. The then callback runs in both outcomes, and passwordWritten follows
// it.
void RemoteDialog::write_password(const QString& password, std::function<void(bool ok)> then) {
    setting_password_ = true;
    password_status_->setText(password.isEmpty() ? QStringLiteral("Clearing the device password…")
                                                 : QStringLiteral("Setting the device password…"));
    refresh_password();
    run_in_background(
        this, [password] { return set_device_password(password); },
        [this, then = std::move(then)](const WriteResult& result) {
            setting_password_ = false;
            // Only a successful write calls relock; after a failure the phones keep their
            // standing.
            if (result && session_) session_->relock();
            refresh_password();
            // Set after refresh_password, which would otherwise replace the error with the usual
            // text.
            if (!result)
                password_status_->setText(
                    QStringLiteral("The device password could not be saved: %1 Phones are "
                                   "treated as before.")
                        .arg(result.error));
            refresh_status();
            if (then) then(bool(result));
            emit passwordWritten(bool(result));
        });
}

void RemoteDialog::start_sign_in() {
    // One sign-in at a time, and none while an account waits to be accepted or cancelled, as its
    // token would be replaced.
    if (sign_in_ || !pending_token_.isEmpty()) return;
    sign_in_error_.clear();
    sign_in_note_ = QStringLiteral("Opening your browser to sign in…");
    auto* flow = new GoogleSignIn(auth_http(), this);
    sign_in_ = flow;
    // Connected before start, so that even an immediate result or failure is heard.
    connect(flow, &GoogleSignIn::finished, this, &RemoteDialog::on_signed_in);
    connect(flow, &GoogleSignIn::browserFailed, this, [this](const QString& url) {
        sign_in_note_ = QStringLiteral("No browser could be opened. Open this address to sign in:<br>%1")
                            .arg(url.toHtmlEscaped());
        refresh_account();
    });
    refresh_account();
    flow->start();
}

void RemoteDialog::on_signed_in(const QString& token, const QString& error) {
    // The flow is still emitting its signal when this runs, so it is deleted later, from the event
    // loop, rather than here.
    if (sign_in_) sign_in_->deleteLater();
    sign_in_ = nullptr;
    // Nothing is kept yet: the user first sees which account the browser signed in to.
    pending_token_ = token;
    sign_in_error_ = token.isEmpty() ? error : QString();
    // An empty token without a reason still needs a text, or refresh_account would show the plain
    // signed-out line as if nothing had been tried.
    if (token.isEmpty() && sign_in_error_.isEmpty()) sign_in_error_ = QStringLiteral("no answer came");
    refresh_account();
}

void RemoteDialog::keep_account() {
    if (pending_token_.isEmpty()) return;
    // Empties pending_token_ in the same step, so refresh_account below leaves the confirming
    // state and a second click finds nothing to keep.
    const QString token = std::exchange(pending_token_, {});
    set_account(token, email_from_token(token));
    if (session_) session_->reconnect();
    refresh_account();
}

// Serves both stages of a sign-in: it drops an account awaiting confirmation and stops a flow
// still running. The disconnect comes before cancel, so a finished signal sent by the cancelling
// cannot reach on_signed_in.
void RemoteDialog::cancel_sign_in() {
    pending_token_.clear();
    if (GoogleSignIn* flow = sign_in_) {
        sign_in_ = nullptr;
        flow->disconnect(this); // the user ended it: no reason to show
        flow->cancel();
        flow->deleteLater();
    }
    sign_in_error_.clear();
    refresh_account();
}

void RemoteDialog::sign_out() {
    // The qualifier picks the free function; a bare sign_out() would call this method again
    // without end.
    remote::sign_out();
    if (session_) session_->reconnect();
    refresh_account();
}

void RemoteDialog::relay_edited() {
    // Read before set_relay, which may replace it; the comparison further down needs the old
    // value.
    const QString before = relay_url();
    if (set_relay(relay_->text())) {
        relay_->setText(relay_url());
        relay_status_->clear();
        // Only a new address is worth dropping every phone's connection for.
        if (relay_url() != before && session_) session_->reconnect();
        refresh_account();
        return;
    }
    const QString typed = relay_->text().trimmed();
    const bool plain = typed.startsWith(QLatin1String("ws://"), Qt::CaseInsensitive);
    relay_status_->setText(
        plain ? QStringLiteral("Plain ws:// is only for a relay on this computer — use wss://. Still "
                               "using %1.")
                    .arg(relay_url())
              : QStringLiteral("Not a relay address — it needs to start with wss:// or ws://. Still "
                               "using %1.")
                    .arg(relay_url()));
    // The rejected text gives way to the address still in use, so the field and the stored setting
    // agree again.
    relay_->setText(relay_url());
}

} // namespace hd::remote
