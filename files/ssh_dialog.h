#pragma once
// The SSH connections form: edit, test, save and delete saved connections, and pick the one to
// browse. A secret kept in the credential store is never read back into the form: its field says
// so, and the stored value stays unless the user types a new one.
#include "files/ssh_profiles.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace hd {

class SshConnectDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SshConnectDialog(const QString& accent = QStringLiteral("#2dd4bf"), QWidget* parent = nullptr);

    std::optional<Profile> chosen;
    // Asks for a missing secret (kind, label); none when cancelled. A masked input box by default.
    std::function<std::optional<QString>(const QString&, const QString&)> ask_secret;

    void fill(const Profile& profile);
    // The form as a connection; none (with the status set) when it has no host.
    std::optional<Profile> read_form();
    void new_connection();
    void test();
    bool save();
    void save_and_connect();
    void delete_selected(bool confirmed = false);
    QString status() const;
    bool status_is_failure() const { return failure_; }

    QLineEdit *name, *port, *root, *password, *key, *passphrase;
    QComboBox *host, *agent, *username;
    QPushButton *password_prompt, *passphrase_prompt, *test_btn, *save_btn, *connect_btn, *delete_btn,
        *new_btn;
    QListWidget* list;

  private:
    void reload(const QString& select = {});
    void show_status(const QString& text, bool failure = false);
    bool ensure_secret(const Profile& p);
    void host_changed(const QString& text);
    QString accent_;
    std::vector<Profile> saved_;
    QLabel* status_;
    bool failure_ = false;
    bool filling_ = false;
    // Secret fields that still stand for the credential store's item.
    bool password_stored_ = false, passphrase_stored_ = false;
};

std::optional<Profile> choose_connection(QWidget* parent, const QString& accent = QStringLiteral("#2dd4bf"));

} // namespace hd
