#pragma once
// The SSH connections form: edit, test, save and delete saved connections, and pick the one to
// browse. A secret kept in the credential store is never read back into the form: its field says
// so, and the stored value stays unless the user types a new one.
#include "files/remote_fs.h"
#include "files/ssh_profiles.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace hd {

class SshConnectDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SshConnectDialog(const QString& accent = QStringLiteral("#2dd4bf"), QWidget* parent = nullptr);

    // The connection the dialog was accepted with; none until then.
    const std::optional<Profile>& chosen() const { return chosen_; }
    // Asks for a missing secret (kind, label); none when cancelled. A masked input box by default.
    std::function<std::optional<QString>(const QString&, const QString&)> ask_secret;
    // Asks whether to trust a host met for the first time, showing its key's fingerprint (host,
    // fingerprint); a question box with No as its default unless replaced.
    std::function<bool(const QString&, const QString&)> ask_trust;

    void fill(const Profile& profile);
    // The form as a connection; none (with the status set) when it has no host.
    std::optional<Profile> read_form();
    void new_connection();
    void test();
    // Saves the form's connection off the UI thread; `then` runs once it is saved.
    void save(std::function<void(const Profile&)> then = {});
    void save_and_connect();
    void delete_selected(bool confirmed = false);
    // A save or delete is under way (its buttons are off meanwhile).
    bool busy() const { return busy_; }
    QString status() const;
    bool status_is_failure() const { return failure_; }

  private:
    class SettingRows;
    // The form's parts, in the order they stand: the default prompts, the saved list at the left,
    // the setting rows (where the host is, then how to log in), the action row; then their wiring
    // and the style sheet.
    void use_standard_prompts();
    QVBoxLayout* saved_column();
    QScrollArea* setting_rows();
    void add_place_rows(SettingRows& rows);
    void add_login_rows(SettingRows& rows);
    QHBoxLayout* action_row();
    void wire();
    void apply_style();

    void reload(const QString& select = {});
    void set_busy(bool busy);
    void show_status(const QString& text, bool failure = false);
    bool ensure_secret(const Profile& p);
    // Shows a new host's fingerprint and, on the user's yes, adds it to known_hosts.
    bool offer_trust(const RemoteError& first_meeting);
    void host_changed(const QString& text);
    QString accent_;
    std::vector<Profile> saved_;
    QLabel* status_;
    bool failure_ = false;
    bool filling_ = false;
    bool busy_ = false;
    // Secret fields that still stand for the credential store's item.
    bool password_stored_ = false, passphrase_stored_ = false;
    std::optional<Profile> chosen_;

    QLineEdit *name_, *port_, *root_, *password_, *key_, *passphrase_;
    QComboBox *host_, *agent_, *username_;
    QPushButton *password_prompt_, *passphrase_prompt_, *test_btn_, *cancel_btn_, *save_btn_, *connect_btn_,
        *delete_btn_, *new_btn_;
    QListWidget* list_;
};

std::optional<Profile> choose_connection(QWidget* parent, const QString& accent = QStringLiteral("#2dd4bf"));

} // namespace hd
