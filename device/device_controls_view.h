#pragma once
// The content of the device panel's "Device tools" dialog: the device's facts, keys and power,
// app actions, and the device clipboard through the Clipper helper app.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace hd {

class DeviceInput;
struct DeviceInfo;

inline constexpr int KEY_MUTE = 164;
inline constexpr int KEY_WAKE = 224;
inline constexpr int KEY_SLEEP = 223;

// The five lines of the facts text.
QString facts_text(const DeviceInfo& info);

class DeviceControlsView : public QWidget {
    Q_OBJECT
  public:
    // `adb` is found here when not given.
    explicit DeviceControlsView(QWidget* parent = nullptr, const QString& adb = QStringLiteral("?"));

    void set_device(const QString& serial);
    void stop() {}
    void restyle();
    // One quarter turn more of the forced orientation (the key column's Rotate too).
    void rotate();
    // The clipboard copies; `done` (when given) gets the line also shown in the clipboard status.
    void copy_from_device(std::function<void(const QString&)> done = {});
    void copy_to_device(std::function<void(const QString&)> done = {});
    // Where the bundled helper package is looked for (the tests point it elsewhere).
    void set_clipper_apk(const QString& path) { clipper_apk_ = path; }
    int rotation() const { return rotation_; }
    // Asks which package to install ("" when cancelled): the open dialog, unless replaced.
    std::function<QString(QWidget*)> choose_apk;

  signals:
    // A background step finished (facts, helper check, install, clipboard; for the tests).
    void settled();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void load_facts();
    void check_clipper();
    void show_clipper(bool installed);
    void send_key(int code);
    void reboot();
    void pick_apk();
    void install_clipper();
    void open_address();
    void run_package(bool start);
    void shell(const QString& line);
    void set_clip_status(const QString& line, const std::function<void(const QString&)>& done);

    QString adb_;
    QString serial_;
    QString clipper_apk_;
    DeviceInput* input_ = nullptr;
    int rotation_ = 0;
    bool clipper_asked_ = false;
    int facts_job_ = 0;
    QList<QWidget*> headings_;

    QLabel* facts_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QList<QPushButton*> key_buttons_; // Vol −, Vol +, Mute, Wake, Lock, Rotate, Reboot
    QPushButton* install_apk_ = nullptr;
    QLabel* install_status_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* open_ = nullptr;
    QLineEdit* package_ = nullptr;
    QPushButton* launch_ = nullptr;
    QPushButton* force_stop_ = nullptr;
    QLabel* clip_prompt_ = nullptr;
    QPushButton* install_helper_ = nullptr;
    QPushButton* clip_get_ = nullptr;
    QPushButton* clip_set_ = nullptr;
    QLabel* clip_status_ = nullptr;
};

} // namespace hd
