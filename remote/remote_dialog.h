#pragma once
// The one place where Remote is switched on and off, the machine signed in to the account a phone
// uses, the device password set, changed or cleared, the relay chosen and every phone signed out.
// It shows what it reads from the settings and the session at each refresh and keeps nothing of
// its own. Non-modal; the main window makes one and keeps it.
//
// Remote is never on without a device password: switching it on the first time asks for one, and
// without one no phone is allowed (the account alone never reaches a shell). The 200,000-round
// derivation of a new password runs off the UI thread.
#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hd::remote {

class GoogleSignIn;
class RemoteSession;

class RemoteDialog : public QDialog {
    Q_OBJECT
  public:
    explicit RemoteDialog(RemoteSession* session, QWidget* parent = nullptr);
    ~RemoteDialog() override;

    // The sign-in under way, if any.
    GoogleSignIn* sign_in() const;
    // Whether a new password is being derived and written.
    bool setting_password() const { return setting_password_; }

    // Tests: the prompt for the first password is answered by this instead of a modal dialog
    // (the password, or "" for Cancel).
    std::function<QString(QWidget* parent)> ask_first_password;

  protected:
    bool event(QEvent* event) override;

  signals:
    // A password write ended (ok or not); the dialog has been refreshed.
    void passwordWritten(bool ok);

  private:
    void build();
    void refresh_all();
    void refresh_status();
    void refresh_account();
    void refresh_password();
    void refresh_wrong_passwords();
    // Keeps the dialog tall enough for its wrapped text at its width.
    void fit_contents();
    void on_toggle(bool on);
    void start_sign_in();
    void on_signed_in(const QString& token, const QString& error);
    // The account the browser signed in to is kept only once the user says it is theirs.
    void keep_account();
    void cancel_sign_in();
    void sign_out();
    void relay_edited();
    // Derives and writes the password off the UI thread, then relocks; then(ok) afterwards.
    void write_password(const QString& password, std::function<void(bool ok)> then = {});

    QPointer<RemoteSession> session_;
    QPointer<GoogleSignIn> sign_in_;
    QString sign_in_note_;  // while waiting: what the user is told (the address to open by hand)
    QString pending_token_; // signed in by the browser, not yet confirmed by the user
    QString sign_in_error_; // why the last sign-in did not complete
    bool setting_password_ = false;
    bool fitting_ = false;

    QCheckBox* toggle_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* account_ = nullptr;
    QPushButton* sign_in_button_ = nullptr;
    QPushButton* sign_out_button_ = nullptr;
    QPushButton* confirm_account_ = nullptr;
    QPushButton* cancel_sign_in_ = nullptr;
    QLabel* address_ = nullptr;
    QPushButton* unpair_ = nullptr;
    QLabel* status_line_ = nullptr;
    QLabel* phones_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* set_password_ = nullptr;
    QPushButton* clear_password_ = nullptr;
    QLabel* password_status_ = nullptr;
    QLabel* wrong_passwords_ = nullptr;
    QLineEdit* relay_ = nullptr;
    QLabel* relay_status_ = nullptr;
};

} // namespace hd::remote
