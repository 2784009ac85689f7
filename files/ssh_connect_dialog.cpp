/*
 * Shows the form in which SSH connections are created, edited, tested, deleted and chosen. A
 * Profile travels in a circle: load_profiles() feeds the list, fill() puts one into the fields,
 * read_form() checks the fields and builds a Profile again, and upsert() stores it. Storing,
 * deleting, testing and looking up an alias run through run_in_background on copies of what they
 * need, and their callbacks update the widgets. busy_ holds off a second save or delete, filling_
 * marks text set by code, and the two stored flags mark an empty field that stands for a kept
 * secret.
 */
#include "files/ssh_connect_dialog.h"

#include "base/background_work.h"
#include "base/palette.h"
#include "files/remote_async.h"
#include "files/remote_fs.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hd {
namespace {

// fill() sets this as the placeholder of a secret's field when the profile holds STORED there, so
// an empty field is not mistaken for a missing secret. The dash is outside Latin-1, hence fromUtf8
// where it is read.
const char* const STORED_HINT = "saved — type to replace";

// `masked` hides the characters on screen only; text() still returns them as typed, which is what
// read_form() relies on.
QLineEdit* line_edit(const char* name, const QString& placeholder, bool masked = false) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// An editable drop-down whose first item is empty.
QComboBox* combo(const char* name, const QStringList& items, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // The first item added to an empty QComboBox becomes current and its text enters the field.
    // The blank one keeps a suggestion from standing there as if the user had chosen it.
    c->addItem(QString());
    c->addItems(items);
    return c;
}

QPushButton* button(const QString& text, const char* name = nullptr) {
    auto* b = new QPushButton(text);
    if (name) b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The Prompt toggle beside a secret's field: on, the field is emptied and disabled.
QPushButton* prompt_toggle(QLineEdit* field, const char* name) {
    auto* b = button(QStringLiteral("Prompt"), name);
    b->setCheckable(true);
    b->setToolTip(QStringLiteral("Ask me at connect time and store nothing"));
    // `field` is the context object, so the connection ends with the field. clear() emits
    // textChanged but not textEdited, so emptying the field here does not reset the stored flags;
    // wire() connects handlers of its own to the same toggle for that.
    QObject::connect(b, &QPushButton::toggled, field, [field](bool on) {
        field->setEnabled(!on);
        if (on) {
            field->clear();
            field->setPlaceholderText(QStringLiteral("asked when connecting, never stored"));
        }
    });
    return b;
}

// The agent this program inherited, when it has one.
QStringList inherited_agents() {
    // A variable that is set but empty counts as no agent; it would only add a second blank item
    // to the drop-down.
    if (!qEnvironmentVariableIsSet("SSH_AUTH_SOCK") || qgetenv("SSH_AUTH_SOCK").isEmpty()) return {};
    return {QString::fromLocal8Bit(qgetenv("SSH_AUTH_SOCK"))};
}

// The local user and root, sorted.
QStringList likely_users() {
    QStringList users;
    const QString me = QString::fromLocal8Bit(qgetenv("USER"));
    if (!me.isEmpty()) users << me;
    // With USER=anna the list becomes anna, root; with USER=zoe it is root, zoe; with USER unset
    // or root it is root alone.
    if (!users.contains(QStringLiteral("root"))) users << QStringLiteral("root");
    users.sort();
    return users;
}

} // namespace

// The form's rows, one under another: the setting's name with "Optional" (or "Required") beside
// it, a sentence saying what it is for, then the input with an optional button at its right.
class SshConnectDialog::SettingRows {
  public:
    // The layout belongs to `holder`, not to this object, so the rows outlive the SettingRows,
    // which exists only while setting_rows() runs.
    explicit SettingRows(QWidget* holder) : column_(new QVBoxLayout(holder)) {}

    // Putting `input` and `extra` into a layout installed on the holder makes the holder their
    // parent, and so their owner. `input` has stretch 1 and takes the width that `extra` leaves.
    void add(const QString& title, const QString& help, QWidget* input, QWidget* extra = nullptr,
             bool required = false) {
        auto* head = new QHBoxLayout;
        auto* name = new QLabel(title);
        name->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
        auto* optional = new QLabel(required ? QStringLiteral("Required") : QStringLiteral("Optional"));
        // This object name is shared by many labels: the QLabel#muted rule in apply_style() picks
        // them by it.
        optional->setObjectName(QStringLiteral("muted"));
        // Gives a screen reader the whole statement, such as "Port is optional"; the visible word
        // alone does not say which setting it is about.
        optional->setAccessibleName(title + QStringLiteral(" is ") + optional->text().toLower());
        head->addWidget(name);
        head->addWidget(optional);
        head->addStretch(1);
        column_->addLayout(head);
        auto* sentence = new QLabel(help);
        sentence->setObjectName(QStringLiteral("muted"));
        sentence->setWordWrap(true);
        column_->addWidget(sentence);
        auto* line = new QHBoxLayout;
        line->addWidget(input, 1);
        if (extra) line->addWidget(extra);
        column_->addLayout(line);
        column_->addSpacing(14);
    }
    // Call it after the last row: the stretch takes the spare height, so the rows stay together at
    // the top instead of spreading out.
    void end() { column_->addStretch(1); }

  private:
    QVBoxLayout* column_;
};

// The order of the steps matters. The saved column, the rows, the status label and the action row
// create the widgets; wire() then connects them, and reload() or new_connection() writes to them
// through fill(), which also needs status_.
SshConnectDialog::SshConnectDialog(const QString& accent, QWidget* parent)
    : QDialog(parent), accent_(accent) {
    setWindowTitle(QStringLiteral("SSH connections"));
    resize(880, 680);
    use_standard_prompts();

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(14);
    outer->addLayout(saved_column());
    auto* right = new QVBoxLayout;
    right->addWidget(setting_rows(), 1);
    status_ = new QLabel;
    status_->setWordWrap(true);
    right->addWidget(status_);
    right->addLayout(action_row());
    outer->addLayout(right, 1);

    wire();
    apply_style();
    reload();
    // reload() leaves the fields alone when nothing is saved, so a blank profile is put in here.
    if (saved_.empty()) new_connection();
}

// Both prompts are members holding a callable, so another one can be assigned without touching
// test(), ensure_secret() or offer_trust(), which call them.
void SshConnectDialog::use_standard_prompts() {
    ask_secret = [this](const QString& kind, const QString& label) -> std::optional<QString> {
        bool ok = false;
        const QString Kind = kind.left(1).toUpper() + kind.mid(1);
        // One arg() call with both values replaces the two markers in a single pass, so a label
        // that itself contains "%1" or "%2" is shown as it is.
        const QString s = QInputDialog::getText(
            this, QStringLiteral("%1 for %2").arg(Kind, label),
            QStringLiteral("Enter the %1. It is kept in memory for this session only.").arg(kind),
            QLineEdit::Password, {}, &ok);
        // Cancel gives no value, while OK on an empty field gives an empty string. The callers in
        // this file treat the two alike, as no secret given.
        if (!ok) return std::nullopt;
        return s;
    };
    ask_trust = [this](const QString& host, const QString& fingerprint) {
        // No is the default button, so pressing Enter without reading refuses the key; closing the
        // box is not a Yes either.
        return QMessageBox::question(
                   this, QStringLiteral("Trust host key"),
                   QStringLiteral(
                       "%1 is new to this machine.\n\nIts key's fingerprint is\n%2\n\nTrust it and "
                       "add it to ~/.ssh/known_hosts?")
                       .arg(host, fingerprint),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
}

QVBoxLayout* SshConnectDialog::saved_column() {
    auto* column = new QVBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Saved connections"));
    caption->setObjectName(QStringLiteral("muted"));
    column->addWidget(caption);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("sshList"));
    list_->setFixedWidth(200);
    column->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    new_btn_ = button(QStringLiteral("New"), "sshNew");
    delete_btn_ = button(QStringLiteral("Delete"), "sshDelete");
    buttons->addWidget(new_btn_);
    buttons->addWidget(delete_btn_);
    column->addLayout(buttons);
    return column;
}

// Both add_ methods must run before the holder goes into the scroll area: QScrollArea expects the
// widget's layout to be in place when setWidget() is called, or the widget stays invisible.
// setWidget() also takes ownership of the holder.
QScrollArea* SshConnectDialog::setting_rows() {
    auto* holder = new QWidget;
    SettingRows rows(holder);
    add_place_rows(rows);
    add_login_rows(rows);
    rows.end();
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the holder follow the width of the scroll area, which the word-wrapped help sentences
    // need to break at the visible edge.
    scroll->setWidgetResizable(true);
    scroll->setWidget(holder);
    return scroll;
}

void SshConnectDialog::add_place_rows(SettingRows& rows) {
    name_ = line_edit("sshName", QStringLiteral("Production web server"));
    rows.add(QStringLiteral("Name"),
             QStringLiteral("What this connection is called in the list. Defaults to user@host."), name_);
    // These suggestions are read once, when the form is built; host_changed() asks
    // ssh_config_hosts() again whenever it checks a name.
    host_ = combo("sshHost", ssh_config_hosts(), this);
    rows.add(QStringLiteral("Host"),
             QStringLiteral("Hostname or IP address of the server. Supports environment variables, e.g. "
                            "$HOST. Picking a name from your ~/.ssh/config fills in the rest of this form."),
             host_, nullptr, true);
    port_ = line_edit("sshPort", QStringLiteral("22"));
    rows.add(QStringLiteral("Port"),
             QStringLiteral("Port number of the server. Supports environment variables, e.g. $PORT"), port_);
    root_ = line_edit("sshRoot", QString::fromLatin1(HOME_ROOT));
    rows.add(QStringLiteral("Root"),
             QStringLiteral("Path on the remote server that the file browser opens at. Defaults to ~, the "
                            "account's home directory; / is the top of the server."),
             root_);
}

void SshConnectDialog::add_login_rows(SettingRows& rows) {
    agent_ = combo("sshAgent", inherited_agents(), this);
    rows.add(QStringLiteral("Agent"),
             QStringLiteral("Path to ssh-agent's UNIX socket for agent-based authentication. Supports "
                            "environment variables, e.g. $SSH_AUTH_SOCK. Leave blank to use the agent this "
                            "app inherited."),
             agent_);
    username_ = combo("sshUsername", likely_users(), this);
    rows.add(QStringLiteral("Username"),
             QStringLiteral("Username for authentication. Supports environment variables, e.g. $USERNAME"),
             username_);
    password_ = line_edit("sshPassword", QStringLiteral("leave blank to use a key"), true);
    password_prompt_ = prompt_toggle(password_, "sshPasswordPrompt");
    rows.add(QStringLiteral("Password"),
             QStringLiteral("Password for password-based authentication. Supports environment variables. A "
                            "saved password is kept in the system's credential store, never in a file; "
                            "Prompt or a private key is safer still."),
             password_, password_prompt_);
    key_ = line_edit("sshKey", QStringLiteral("$HOME/.ssh/id_ed25519"));
    auto* browse = button(QStringLiteral("Browse…"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Private key"),
                                                       QDir::homePath() + QStringLiteral("/.ssh"));
        // A cancelled file dialog returns an empty string, which must not wipe a path already
        // entered.
        if (!f.isEmpty()) key_->setText(f);
    });
    rows.add(QStringLiteral("Private key"),
             QStringLiteral("A path to a private key. Supports environment variables, e.g. "
                            "$HOME/.ssh/id_ed25519. Leave blank to use the agent and the default keys in "
                            "~/.ssh."),
             key_, browse);
    passphrase_ = line_edit("sshPassphrase", QStringLiteral("only for an encrypted key"), true);
    passphrase_prompt_ = prompt_toggle(passphrase_, "sshPassphrasePrompt");
    rows.add(QStringLiteral("Passphrase"),
             QStringLiteral("Passphrase for unlocking an encrypted private key. Supports environment "
                            "variables. A saved passphrase is kept in the system's credential store; Prompt "
                            "keeps it out of every store."),
             passphrase_, passphrase_prompt_);
}

QHBoxLayout* SshConnectDialog::action_row() {
    auto* row = new QHBoxLayout;
    test_btn_ = button(QStringLiteral("Test connection"), "sshTest");
    cancel_btn_ = button(QStringLiteral("Cancel"));
    save_btn_ = button(QStringLiteral("Save"), "sshSave");
    // "&&" shows as a single "&"; one alone would mark the next character as a keyboard shortcut.
    connect_btn_ = button(QStringLiteral("Save && Connect"), "sshConnect");
    // Enter in a text field presses the dialog's default button, so it saves and connects rather
    // than only saving.
    connect_btn_->setDefault(true);
    row->addWidget(test_btn_);
    row->addStretch(1);
    row->addWidget(cancel_btn_);
    row->addWidget(save_btn_);
    row->addWidget(connect_btn_);
    return row;
}

void SshConnectDialog::wire() {
    // Typing into a field that stood for a stored secret replaces it.
    connect(password_, &QLineEdit::textEdited, this, [this] { password_stored_ = false; });
    // textEdited fires for the user's typing but not for setText(), so fill() can write to these
    // fields without dropping the flag it has just set.
    connect(passphrase_, &QLineEdit::textEdited, this, [this] { passphrase_stored_ = false; });
    // Choosing Prompt gives up the stored secret for good: after switching it on and off again,
    // read_form() returns the empty field's text, not STORED. Selecting the connection in the list
    // again brings the stored state back.
    connect(password_prompt_, &QPushButton::toggled, this, [this](bool on) {
        if (on) password_stored_ = false;
    });
    connect(passphrase_prompt_, &QPushButton::toggled, this, [this](bool on) {
        if (on) passphrase_stored_ = false;
    });
    // Clearing the list or choosing "New" reports row -1, which must not index saved_.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(saved_.size())) fill(saved_[size_t(row)]);
    });
    connect(new_btn_, &QPushButton::clicked, this, &SshConnectDialog::new_connection);
    // clicked carries a bool. Connected directly, it would arrive as `confirmed`; the lambda drops
    // it, so the button leaves that parameter at its default.
    connect(delete_btn_, &QPushButton::clicked, this, [this] { delete_selected(); });
    connect(test_btn_, &QPushButton::clicked, this, &SshConnectDialog::test);
    connect(save_btn_, &QPushButton::clicked, this, [this] { save(); });
    connect(connect_btn_, &QPushButton::clicked, this, &SshConnectDialog::save_and_connect);
    connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
    // This signal also fires when code sets the text, as fill() does; host_changed() tells the two
    // apart by filling_.
    connect(host_, &QComboBox::currentTextChanged, this, &SshConnectDialog::host_changed);
}

// The markers are numbered by the order of the arg() list, so %6 is the accent and %9 the chrome
// surface. A colour inserted in the middle shifts the numbers after it, and the style text must
// follow.
void SshConnectDialog::apply_style() {
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral(
            "QDialog { background: %1; } QLabel { color: %2; } QLabel#muted { color: %3; font-size: 11px; }"
            "QLineEdit, QComboBox { background: %4; color: %2; border: 1px solid %5; border-radius: 3px; "
            "padding: 5px 7px; font-size: 12px; } QLineEdit:focus, QComboBox:focus { border-color: %6; }"
            "QListWidget { background: %4; color: %7; border: 1px solid %5; border-radius: 3px; font-size: "
            "12px; "
            "outline: none; } QListWidget::item { padding: 6px 8px; } QListWidget::item:selected { "
            "background: %8; "
            "color: %2; } QPushButton { color: %7; background: %9; border: 1px solid %5; border-radius: 3px; "
            "padding: 5px 12px; font-size: 11px; } QPushButton:hover { background: %8; color: %2; }"
            "QPushButton:checked, QPushButton:default { border-color: %6; color: %2; }")
            .arg(c.SURFACE_SIDEBAR, c.TEXT, c.TEXT_MUTED, c.SURFACE_TERM, c.BORDER, accent_, c.TEXT_DIM,
                 c.SURFACE_HOVER, c.SURFACE_CHROME));
}

// Rebuilds the list from the stored profiles and shows the one whose label equals `select`.
// Without a match the first row is shown. With nothing saved the fields keep their contents, and
// the caller decides whether to call new_connection().
void SshConnectDialog::reload(const QString& select) {
    saved_ = load_profiles();
    filling_ = true;
    list_->clear();
    for (const Profile& p : saved_)
        list_->addItem(p.label());
    filling_ = false;
    int row = 0;
    for (size_t i = 0; i < saved_.size(); ++i)
        if (saved_[i].label() == select) row = int(i);
    if (!saved_.empty()) {
        list_->setCurrentRow(row);
        fill(saved_[size_t(row)]);
    }
}

// Writes a profile into the fields with filling_ set, so that setting the host does not start an
// alias look-up over the values being loaded. It ends by clearing the status line, so a message
// meant to stay must be shown after fill() or reload().
void SshConnectDialog::fill(const Profile& p) {
    filling_ = true;
    name_->setText(p.name);
    host_->setEditText(p.host);
    port_->setText(p.port == 0 ? QString() : QString::number(p.port));
    root_->setText(p.root);
    agent_->setEditText(p.agent);
    username_->setEditText(p.username);
    key_->setText(p.private_key);
    auto secret = [](const QString& field, QLineEdit* edit, QPushButton* prompt, bool* stored) {
        // setChecked() emits toggled only when the state changes, so the enabled state is set
        // explicitly on the next line. The stored flag is assigned after both, because the
        // toggle's handler in wire() may reset it.
        prompt->setChecked(field == QLatin1String(PROMPT));
        edit->setEnabled(field != QLatin1String(PROMPT));
        *stored = field == QLatin1String(STORED);
        // The markers PROMPT and STORED are never shown as text; anything else, such as a
        // variable's name, appears as it was saved.
        edit->setText(*stored || field == QLatin1String(PROMPT) ? QString() : field);
        if (*stored) edit->setPlaceholderText(QString::fromUtf8(STORED_HINT));
    };
    secret(p.password, password_, password_prompt_, &password_stored_);
    secret(p.passphrase, passphrase_, passphrase_prompt_, &passphrase_stored_);
    filling_ = false;
    show_status({});
}

// Builds a profile from the fields, or shows why it cannot and returns none, so callers just stop.
// Names, paths and the port are trimmed; the secrets are not, since a space may belong to them.
std::optional<Profile> SshConnectDialog::read_form() {
    Profile p;
    p.name = name_->text().trimmed();
    p.host = host_->currentText().trimmed();
    p.agent = agent_->currentText().trimmed();
    p.username = username_->currentText().trimmed();
    p.private_key = key_->text().trimmed();
    const QString port_text = port_->text().trimmed();
    // Plain digits from 1 to 65535 are taken directly. toInt() gives 0 for digits too large for an
    // int, so 99999999999 fails that test just as 0 and 70000 do, and all three end at the error
    // message below.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (port_text.isEmpty()) {
        p.port = DEFAULT_PORT;
    } else if (digits.match(port_text).hasMatch() && port_text.toInt() > 0 && port_text.toInt() <= 65535) {
        p.port = port_text.toInt();
    } else {
        // A variable is expanded here, once: the file keeps ports as numbers.
        bool ok = false;
        // With PORT=2222 in the environment, "$PORT" is kept as 2222, and a later change of the
        // variable does not reach the saved profile. A variable that does not expand to a number
        // leaves ok false.
        const int n = expand_vars_and_home(port_text).toInt(&ok);
        if (!ok || n <= 0 || n > 65535) {
            show_status(QStringLiteral("The port must be a number from 1 to 65535."), true);
            return std::nullopt;
        }
        p.port = n;
    }
    p.root = root_->text().trimmed().isEmpty() ? QString::fromLatin1(HOME_ROOT) : root_->text().trimmed();
    // Prompt comes first, then the stored marker, then the typed text. STORED stands for "keep
    // what is there": the field is empty then, and passing its text on would lose that meaning.
    p.password = password_prompt_->isChecked() ? QString::fromLatin1(PROMPT)
                 : password_stored_            ? QString::fromLatin1(STORED)
                                               : password_->text();
    p.passphrase = passphrase_prompt_->isChecked() ? QString::fromLatin1(PROMPT)
                   : passphrase_stored_            ? QString::fromLatin1(STORED)
                                                   : passphrase_->text();
    if (p.host.isEmpty()) {
        show_status(QStringLiteral("A host is required."), true);
        return std::nullopt;
    }
    // On an ssh command line a word beginning with "-" is read as an option, not as a host or user
    // name.
    if (p.host.startsWith(QLatin1Char('-')) || p.username.startsWith(QLatin1Char('-'))) {
        show_status(QStringLiteral("A host or user name cannot begin with “-”."), true);
        return std::nullopt;
    }
    return p;
}

void SshConnectDialog::new_connection() {
    list_->clearSelection();
    // With no current row delete_selected() does nothing, and a click on the row shown before
    // counts as a change again and refills the form.
    list_->setCurrentRow(-1);
    fill(Profile{});
    host_->setFocus();
}

// Runs at each change of the host's text and acts once the whole text is an alias: with an alias
// "web", typing "we" does nothing and "web" starts the look-up. The answer fills gaps and leaves
// what the user entered.
void SshConnectDialog::host_changed(const QString& text) {
    if (filling_) return;
    const QString alias = text.trimmed();
    if (!ssh_config_hosts().contains(alias)) return;
    // OpenSSH resolves the entry (`ssh -G`), which may take a moment: off the UI thread.
    const QString port_before = port_->text().trimmed();
    // The background part captures only the alias and touches no widget; Qt widgets may be used
    // from the UI thread alone.
    run_in_background(
        this, [alias] { return from_ssh_config(alias); },
        [this, alias, port_before](const Profile& e) {
            if (host_->currentText().trimmed() != alias) return; // typed on meanwhile
            if (username_->currentText().trimmed().isEmpty()) username_->setEditText(e.username);
            // The default 22 a new connection shows counts as not chosen: the alias's own port wins.
            const QString now = port_->text().trimmed();
            // The port is replaced only if it did not change during the look-up and is empty or
            // the default. For an alias with port 2222, a field showing 22 becomes 2222, while a
            // typed 2200 stays.
            if (now == port_before && (now.isEmpty() || now == QString::number(DEFAULT_PORT)))
                port_->setText(QString::number(e.port));
            if (key_->text().trimmed().isEmpty()) key_->setText(e.private_key);
            if (name_->text().trimmed().isEmpty()) name_->setText(alias);
        },
        remote_pool());
}

// `failure` selects the colour and is kept in failure_. Saving and deleting also pass true when
// they succeeded with warnings, so those stand out.
void SshConnectDialog::show_status(const QString& text, bool failure) {
    failure_ = failure;
    status_->setText(text);
    status_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;")
                               .arg(failure ? QStringLiteral("#f0806a") : colors().TEXT_DIM));
}

QString SshConnectDialog::status() const {
    return status_->text();
}

// Asks for one missing secret at a time until missing_secret() names none. The loop relies on
// remember_secret() making the answer visible to missing_secret() under the same label and kind. A
// cancelled or empty answer ends it with false.
bool SshConnectDialog::ensure_secret(const Profile& p) {
    for (QString kind = missing_secret(p); !kind.isEmpty(); kind = missing_secret(p)) {
        const auto answer = ask_secret(kind, p.label());
        if (!answer || answer->isEmpty()) {
            show_status(QStringLiteral("No %1 given.").arg(kind), true);
            return false;
        }
        remember_secret(p.label(), kind, *answer);
    }
    return true;
}

// Tries the form as it stands, without saving a profile. An unknown host key or a missing secret
// is settled with the user and the test starts again; other errors are shown. Each new start reads
// the form afresh, so edits made meanwhile count.
void SshConnectDialog::test() {
    const auto p = read_form();
    if (!p || !ensure_secret(*p)) return;
    show_status(QStringLiteral("Connecting to %1…").arg(p->expanded().host));
    const Profile profile = *p;
    run_in_background(
        this, [profile] { return std::make_shared<RemoteResult<QString>>(test_connection(profile)); },
        [this](const std::shared_ptr<RemoteResult<QString>>& result) {
            if (result->ok()) {
                show_status(result->value());
                return;
            }
            const RemoteError& e = result->error();
            if (e.unknown_host()) {
                // Retry only after the key was added; on a refusal or a failure offer_trust() has
                // already left its message in the status line.
                if (offer_trust(e)) test();
                return;
            }
            if (!e.needs_secret()) {
                show_status(e.message, true);
                return;
            }
            const auto answer = ask_secret(e.secret_kind, e.secret_label);
            if (!answer || answer->isEmpty()) {
                show_status(QStringLiteral("No %1 given.").arg(e.secret_kind), true);
                return;
            }
            // Remembered under the label and kind the error names, not the form's label, since the
            // server side of the exchange decided which secret was wanted.
            remember_secret(e.secret_label, e.secret_kind, *answer);
            test();
        },
        remote_pool());
}

// Returns true only when the user agreed and trust_host_key() succeeded. The host is named as it
// stands in the form, while the fingerprint comes from the error itself.
bool SshConnectDialog::offer_trust(const RemoteError& first_meeting) {
    const QString where = host_->currentText().trimmed();
    const QString text =
        QStringLiteral("%1 is new to this machine. Its key's fingerprint is %2. Compare it with the one the "
                       "server shows (ssh-keygen -lf on its host key) before you trust it.")
            .arg(where, first_meeting.host_key_fingerprint);
    // Shown before the question, so the advice on comparing fingerprints can be read in the form
    // behind it.
    show_status(text, true);
    if (!ask_trust(where, first_meeting.host_key_fingerprint)) {
        show_status(text + QStringLiteral(" Not trusted: nothing was added to ~/.ssh/known_hosts."), true);
        return false;
    }
    const auto trusted = trust_host_key(first_meeting);
    if (!trusted) {
        show_status(trusted.error().message, true);
        return false;
    }
    show_status(QStringLiteral("Added the key of %1 (%2) to ~/.ssh/known_hosts.")
                    .arg(where, first_meeting.host_key_fingerprint));
    return true;
}

// Covers the buttons that start a save or a delete or empty the form. Test and Cancel stay
// enabled. save() and delete_selected() check busy_ as well, since they can be called without a
// button.
void SshConnectDialog::set_busy(bool busy) {
    busy_ = busy;
    for (QPushButton* b : {save_btn_, connect_btn_, delete_btn_, new_btn_})
        b->setEnabled(!busy);
}

// Stores the form's profile in the background and calls `then` with it once that succeeded,
// warnings or not. If the form is invalid, a job is running or the store reports an error, `then`
// is not called.
void SshConnectDialog::save(std::function<void(const Profile&)> then) {
    if (busy_) return;
    const auto p = read_form();
    if (!p) return;
    // The credential store may take its whole time-out (a keyring asking to be unlocked): the
    // form stays responsive meanwhile.
    set_busy(true);
    show_status(QStringLiteral("Saving %1…").arg(p->label()));
    const Profile profile = *p;
    run_in_background(
        this, [profile] { return upsert(profile); },
        [this, profile, then = std::move(then)](const ProfileSave& saved) {
            // Released before anything else, so a failed save leaves the buttons usable, and
            // `then` can claim the busy state for its own work.
            set_busy(false);
            if (!saved) {
                show_status(saved.error, true);
                return;
            }
            // reload() clears the status line through fill(), so the messages are shown after it.
            reload(profile.label());
            QStringList text{QStringLiteral("Saved %1 to %2.").arg(profile.label(), profile_path())};
            text << saved.warnings;
            show_status(text.join(QLatin1Char(' ')), !saved.warnings.isEmpty());
            if (then) then(profile);
        },
        remote_pool());
}

// Works in two background steps: save, then a check of the host key. The dialog closes only after
// both and after any missing secret is entered; stopping in the second step leaves the connection
// saved and the form open.
void SshConnectDialog::save_and_connect() {
    save([this](const Profile& p) {
        // Continues with the profile as read back from storage rather than the one built from the
        // form, and stops if that label is not found.
        const auto stored = find_profile(p.label());
        if (!stored) return;
        // A host met for the first time is shown here, with its key, before the panel connects.
        set_busy(true);
        show_status(QStringLiteral("Checking the host key of %1…").arg(stored->expanded().host));
        const Profile saved = *stored;
        run_in_background(
            this, [saved] { return std::make_shared<RemoteResult<Done>>(check_host_key(saved)); },
            [this, saved](const std::shared_ptr<RemoteResult<Done>>& met) {
                // Released before the questions below, so each early return leaves a form that can
                // be used again.
                set_busy(false);
                show_status({});
                // Any other failure (a changed key, a host that cannot be reached) is the panel's
                // to show when it connects.
                if (!met->ok() && met->error().unknown_host() && !offer_trust(met->error())) return;
                if (!ensure_secret(saved)) return;
                // Set before accept(), because choose_connection() reads it as soon as the dialog
                // was accepted.
                chosen_ = saved;
                accept();
            },
            remote_pool());
    });
}

// `confirmed` skips the question. Without a selected row, as after "New", nothing happens.
void SshConnectDialog::delete_selected(bool confirmed) {
    if (busy_) return;
    const int row = list_->currentRow();
    if (row < 0 || row >= int(saved_.size())) return;
    // A copy, because reload() replaces saved_ while the callback still needs the label for its
    // message.
    const Profile p = saved_[size_t(row)];
    if (!confirmed &&
        QMessageBox::question(
            this, QStringLiteral("Delete connection"),
            QStringLiteral(
                "Delete the saved connection “%1”?\n\nPanels already open on it keep working until you "
                "close them.")
                .arg(p.label())) != QMessageBox::Yes)
        return;
    set_busy(true);
    show_status(QStringLiteral("Deleting %1…").arg(p.label()));
    run_in_background(
        this, [p] { return delete_profile(p); },
        [this, p](const ProfileSave& done) {
            set_busy(false);
            if (!done) {
                show_status(done.error, true);
                return;
            }
            // Order matters here too: reload() and new_connection() both clear the status line, so
            // the result is reported last.
            reload();
            if (saved_.empty()) new_connection();
            QStringList text{QStringLiteral("Deleted %1.").arg(p.label())};
            text << done.warnings;
            show_status(text.join(QLatin1Char(' ')), !done.warnings.isEmpty());
        },
        remote_pool());
}

// Blocks in exec() until the dialog closes. Cancel or Escape gives none, but connections saved or
// deleted before that stay so.
std::optional<Profile> choose_connection(QWidget* parent, const QString& accent) {
    SshConnectDialog form(accent, parent);
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.chosen();
}

} // namespace hd
