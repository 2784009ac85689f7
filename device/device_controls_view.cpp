/*
 * Builds the panel of controls for one Android device and carries out what its buttons ask. Keys
 * and app commands go as shell lines through one DeviceInput, installs and reboots start adb
 * directly, and facts and clipboard work run as device jobs that answer in a callback. set_device
 * must name the device first; it also clears what was shown for the last one. The facts and helper
 * answers are checked on arrival, because the device may have changed meanwhile. Work that ends in
 * a status line or new facts emits settled.
 */
#include "device/device_controls_view.h"

#include "base/palette.h"
#include "device/adb.h"
#include "device/device_input.h"
#include "device/device_jobs.h"
#include "device/device_style.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProcess>
#include <QVBoxLayout>

#ifndef HARROWDECK_CLIPPER_SHA256
#define HARROWDECK_CLIPPER_SHA256 ""
#endif

namespace hd {
namespace {

// Fills labels to ten characters so the values line up: "IP:" gets seven spaces and "Android:"
// two. This relies on the monospace font that restyle gives the facts label.
QString pad(const char* label) {
    return QString::fromLatin1(label).leftJustified(10);
}

// The helper package is installed only when its checksum is the one the build pinned (a build
// that pins none installs whatever file it ships).
bool apk_matches_pin(const QString& path) {
    // Trimmed and lower-cased because toHex gives lower-case digits, so a pin written in capitals
    // still matches.
    const QByteArray pin = QByteArray(HARROWDECK_CLIPPER_SHA256).trimmed().toLower();
    if (pin.isEmpty()) return true;
    QFile f(path);
    // A file that cannot be read counts as a mismatch, so install_clipper stops there.
    if (!f.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex() == pin;
}

} // namespace

// Lays out the facts one per line. Both values go into one arg call, so a "%1" inside the first
// value is not filled in by the second.
QString facts_text(const DeviceInfo& info) {
    QStringList lines;
    QString model = pad("Model:") + model_text(info);
    // An empty model leaves just the padding after "Model:", which is cut off here.
    while (model.endsWith(QLatin1Char(' ')))
        model.chop(1);
    lines << model;
    lines << pad("Android:") + QStringLiteral("%1 (API %2)").arg(info.android, info.sdk);
    lines << pad("Screen:") + QStringLiteral("%1 @ %2dpi").arg(info.size, info.density);
    QString battery = pad("Battery:") + QStringLiteral("%1%  %2").arg(info.battery, info.charging);
    // With "80" and no charging text the line ends in "80%" and two spaces; the spaces go.
    while (battery.endsWith(QLatin1Char(' ')))
        battery.chop(1);
    lines << battery;
    lines << pad("IP:") + (info.ip.isEmpty() ? QStringLiteral("—") : info.ip);
    return lines.join(QLatin1Char('\n'));
}

// "?" asks for adb to be looked up here; another value, even an empty one, is kept as given. The
// buttons must exist before the closing show_clipper and restyle calls, which use them all.
DeviceControlsView::DeviceControlsView(QWidget* parent, const QString& adb)
    : QWidget(parent), adb_(adb == QLatin1String("?") ? adb_path() : adb), clipper_apk_(clipper_apk_path()) {
    input_ = new DeviceInput(this);
    // pick_apk calls this through the choose_apk member and takes an empty path as a cancelled
    // dialog.
    choose_apk = [](QWidget* parent_widget) {
        return QFileDialog::getOpenFileName(parent_widget, QStringLiteral("APK to install"), QString(),
                                            QStringLiteral("Android package (*.apk)"));
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);
    // Headings are also collected in headings_, so restyle can recolour them after a theme change.
    auto heading = [this, column](const QString& text) {
        auto* l = new QLabel(text, this);
        headings_ << l;
        column->addWidget(l);
        return l;
    };

    // Device
    auto* device_row = new QHBoxLayout();
    auto* device_heading = new QLabel(QStringLiteral("Device"), this);
    headings_ << device_heading;
    refresh_ = flat_button(QStringLiteral("Refresh"), QStringLiteral("Re-read device info"), this);
    refresh_->setObjectName(QStringLiteral("controlsRefresh"));
    device_row->addWidget(device_heading);
    device_row->addStretch(1);
    device_row->addWidget(refresh_);
    column->addLayout(device_row);
    facts_ = new QLabel(QStringLiteral("—"), this);
    facts_->setObjectName(QStringLiteral("controlsFacts"));
    facts_->setWordWrap(true);
    // Plain text, so that a value from the device holding "<" or "&" shows as it is and is not
    // read as markup.
    facts_->setTextFormat(Qt::PlainText);
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(facts_);
    connect(refresh_, &QPushButton::clicked, this, &DeviceControlsView::load_facts);

    // Keys & power
    heading(QStringLiteral("Keys & power"));
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    struct Key {
        const char* text;
        int code;
        const char* tip;
    };
    // Codes -1 and -2 are not Android keys: they mark the buttons that run rotate and reboot.
    // Other codes go to send_key.
    const Key keys[] = {{"Vol −", KEY_VOL_DOWN, ""},
                        {"Vol +", KEY_VOL_UP, ""},
                        {"Mute", KEY_MUTE, ""},
                        {"Wake", KEY_WAKE, ""},
                        {"Lock", KEY_SLEEP, ""},
                        {"Rotate", -1, "Cycle the forced orientation"},
                        {"Reboot", -2, "Reboot the device (asks first)"}};
    int i = 0;
    for (const Key& k : keys) {
        // fromUtf8 is needed for the minus sign in "Vol −", which is not ASCII.
        QPushButton* b = flat_button(QString::fromUtf8(k.text), QString::fromUtf8(k.tip), this);
        b->setObjectName(QStringLiteral("controlsKey"));
        key_buttons_ << b;
        // Four buttons to a row: Rotate, with i = 5, lands in row 1, column 1.
        grid->addWidget(b, i / 4, i % 4);
        ++i;
        // The lambda outlives this loop and the local key table, so it holds the number and not a
        // reference to k.
        const int code = k.code;
        connect(b, &QPushButton::clicked, this, [this, code] {
            if (code == -1)
                rotate();
            else if (code == -2)
                reboot();
            else
                send_key(code);
        });
    }
    column->addLayout(grid);

    // Apps
    heading(QStringLiteral("Apps"));
    install_apk_ = flat_button(QStringLiteral("Install APK…"), QStringLiteral("adb install an .apk"), this);
    install_apk_->setObjectName(QStringLiteral("controlsInstallApk"));
    install_status_ = new QLabel(this);
    install_status_->setObjectName(QStringLiteral("controlsInstallStatus"));
    auto* install_row = new QHBoxLayout();
    install_row->addWidget(install_apk_);
    install_row->addWidget(install_status_, 1);
    column->addLayout(install_row);
    connect(install_apk_, &QPushButton::clicked, this, &DeviceControlsView::pick_apk);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("controlsAddress"));
    address_->setPlaceholderText(QStringLiteral("https://…  → open on device"));
    address_->setMinimumWidth(60);
    open_ = flat_button(QStringLiteral("Open"), {}, this);
    open_->setObjectName(QStringLiteral("controlsOpen"));
    auto* address_row = new QHBoxLayout();
    address_row->addWidget(address_, 1);
    address_row->addWidget(open_);
    column->addLayout(address_row);
    connect(open_, &QPushButton::clicked, this, &DeviceControlsView::open_address);
    connect(address_, &QLineEdit::returnPressed, this, &DeviceControlsView::open_address);
    package_ = new QLineEdit(this);
    package_->setObjectName(QStringLiteral("controlsPackage"));
    package_->setPlaceholderText(QStringLiteral("com.example.app"));
    package_->setMinimumWidth(60);
    launch_ = flat_button(QStringLiteral("Launch"), {}, this);
    launch_->setObjectName(QStringLiteral("controlsLaunch"));
    force_stop_ = flat_button(QStringLiteral("Force-stop"), {}, this);
    force_stop_->setObjectName(QStringLiteral("controlsForceStop"));
    auto* package_row = new QHBoxLayout();
    package_row->addWidget(package_, 1);
    package_row->addWidget(launch_);
    package_row->addWidget(force_stop_);
    column->addLayout(package_row);
    connect(launch_, &QPushButton::clicked, this, [this] { run_package(true); });
    connect(force_stop_, &QPushButton::clicked, this, [this] { run_package(false); });

    // Clipboard
    heading(QStringLiteral("Clipboard"));
    clip_prompt_ = new QLabel(
        QStringLiteral("Clipboard needs a small helper on the device (open source, MIT, ~13 KB)."), this);
    clip_prompt_->setObjectName(QStringLiteral("controlsClipPrompt"));
    clip_prompt_->setWordWrap(true);
    column->addWidget(clip_prompt_);
    install_helper_ = flat_button(QStringLiteral("Install clipboard helper"),
                                  QStringLiteral("adb install the bundled helper APK"), this);
    install_helper_->setObjectName(QStringLiteral("controlsInstallHelper"));
    clip_get_ = flat_button(QStringLiteral("Get"),
                            QStringLiteral("Copy the device clipboard to this computer"), this);
    clip_get_->setObjectName(QStringLiteral("controlsClipGet"));
    clip_set_ = flat_button(QStringLiteral("Set"),
                            QStringLiteral("Send this computer's clipboard to the device"), this);
    clip_set_->setObjectName(QStringLiteral("controlsClipSet"));
    auto* clip_row = new QHBoxLayout();
    clip_row->addWidget(install_helper_);
    clip_row->addWidget(clip_get_);
    clip_row->addWidget(clip_set_);
    clip_row->addStretch(1);
    column->addLayout(clip_row);
    clip_status_ = new QLabel(this);
    clip_status_->setObjectName(QStringLiteral("controlsClipStatus"));
    clip_status_->setWordWrap(true);
    column->addWidget(clip_status_);
    column->addStretch(1);
    connect(install_helper_, &QPushButton::clicked, this, &DeviceControlsView::install_clipper);
    // The lambda drops the checked flag of clicked, which is no completion callback, and lets the
    // default argument apply.
    connect(clip_get_, &QPushButton::clicked, this, [this] { copy_from_device(); });
    connect(clip_set_, &QPushButton::clicked, this, [this] { copy_to_device(); });
    // Until a device has answered, the panel offers the install button and not Get and Set.
    show_clipper(false);
    restyle();
}

// Moves the panel to another device. Input is retargeted first, so a key pressed from here on goes
// to the new serial. A hidden panel asks the device nothing; showEvent catches up later.
void DeviceControlsView::set_device(const QString& serial) {
    serial_ = serial;
    input_->set_target(adb_, serial_);
    // Makes an answer still on its way for the previous device stale, so load_facts drops it.
    ++facts_job_;
    // The dash doubles as the mark for "not read yet" that showEvent looks for.
    facts_->setText(QStringLiteral("—"));
    install_status_->clear();
    clip_status_->clear();
    // Lets showEvent ask about the helper again, since the new device may not have it.
    clipper_asked_ = false;
    show_clipper(false);
    if (isVisible()) {
        load_facts();
        check_clipper();
    }
}

void DeviceControlsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (serial_.isEmpty()) return;
    // Once facts or the "did not answer" line have replaced the dash, showing the panel does not
    // ask again; Refresh does.
    if (facts_->text() == QStringLiteral("—")) load_facts();
    if (!clipper_asked_) check_clipper();
}

void DeviceControlsView::load_facts() {
    if (serial_.isEmpty()) return;
    // Numbers each request, so the latest one wins: if Refresh starts job 5 while job 4 is out,
    // the answer of 4 is dropped whenever it arrives.
    const int job = ++facts_job_;
    // The job works on copies, so a later set_device cannot change which device it asks.
    const QString serial = serial_, adb = adb_;
    run_device_job(
        this, [serial, adb] { return device_info(serial, adb); },
        [this, job](DeviceInfo info) {
            if (job != facts_job_) return;
            // Empty facts would read as a device without a model or a battery.
            facts_->setText(info.answered ? facts_text(info)
                                          : QStringLiteral("The device did not answer. Refresh asks again."));
            emit settled();
        });
}

void DeviceControlsView::check_clipper() {
    if (serial_.isEmpty()) return;
    // Set before the answer arrives, so that hiding and showing the panel meanwhile does not start
    // a second check.
    clipper_asked_ = true;
    const QString serial = serial_, adb = adb_;
    run_device_job(
        this, [serial, adb] { return clipper_installed(serial, adb); },
        [this, serial](bool installed) {
            // The serial is enough to tell a late answer here: two checks of the same device ask
            // the same question.
            if (serial != serial_) return;
            show_clipper(installed);
            emit settled();
        });
}

// Shows either the prompt with its install button or Get and Set, never both pairs.
void DeviceControlsView::show_clipper(bool installed) {
    clip_prompt_->setVisible(!installed);
    install_helper_->setVisible(!installed);
    clip_get_->setVisible(installed);
    clip_set_->setVisible(installed);
}

void DeviceControlsView::shell(const QString& line) {
    // One queue for the device's keys and commands, so they arrive in the order pressed.
    input_->send({line});
}

void DeviceControlsView::send_key(int code) {
    shell(QStringLiteral("input keyevent %1").arg(code));
}

// Steps through the four orientations, going from 3 back to 0. Auto-rotation is switched off in
// the same shell line, because Android ignores user_rotation while the sensor decides.
void DeviceControlsView::rotate() {
    rotation_ = (rotation_ + 1) % 4;
    shell(QStringLiteral("settings put system accelerometer_rotation 0; settings put system user_rotation %1")
              .arg(rotation_));
}

// Starts adb directly, outside the input queue, and does so just after a Yes; closing the box
// counts as No.
void DeviceControlsView::reboot() {
    if (serial_.isEmpty()) return;
    if (QMessageBox::question(this, QStringLiteral("Reboot"), QStringLiteral("Reboot this device?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    adb_spawn(this, serial_, {QStringLiteral("reboot")}, adb_);
}

void DeviceControlsView::pick_apk() {
    if (serial_.isEmpty()) return;
    // An empty serial has already returned, so the user is not asked for a file that has nowhere
    // to go.
    const QString apk = choose_apk(this);
    if (apk.isEmpty()) return;
    install_status_->setText(QStringLiteral("Installing…"));
    // "-r" replaces an app that is already installed and keeps its data. The path is an argument
    // of its own, so blanks in it need no quoting.
    adb_spawn(
        this, serial_, {QStringLiteral("install"), QStringLiteral("-r"), apk}, adb_, [this](QProcess* p) {
            // Success is judged by the word adb prints on standard output, not by the exit code.
            const bool ok = p->readAllStandardOutput().contains("Success");
            install_status_->setText(ok ? QStringLiteral("Installed.") : QStringLiteral("Install failed."));
            emit settled();
        });
}

// Installs the bundled helper in two steps: the package first, then its activity, and Get and Set
// appear after the second. A missing file or a checksum mismatch is reported even when no device
// is chosen.
void DeviceControlsView::install_clipper() {
    if (!QFileInfo(clipper_apk_).isFile()) {
        clip_status_->setText(QStringLiteral("Bundled helper APK is missing."));
        emit settled();
        return;
    }
    if (!apk_matches_pin(clipper_apk_)) {
        clip_status_->setText(
            QStringLiteral("Bundled helper APK does not match the checksum this build expects."));
        emit settled();
        return;
    }
    if (serial_.isEmpty()) return;
    // Disabled while the install runs, so a second click cannot start another beside it.
    install_helper_->setEnabled(false);
    clip_status_->setText(QStringLiteral("Installing clipboard helper…"));
    // The activity must start on the device that received the package, even if the panel has moved
    // to another one by then.
    const QString serial = serial_;
    QProcess* p =
        adb_spawn(this, serial_, {QStringLiteral("install"), QStringLiteral("-r"), clipper_apk_}, adb_,
                  [this, serial](QProcess* done) {
                      // Enabled again before the result is read, so a failed install can be
                      // retried.
                      install_helper_->setEnabled(true);
                      if (!done->readAllStandardOutput().contains("Success")) {
                          clip_status_->setText(QStringLiteral("Install failed."));
                          emit settled();
                          return;
                      }
                      adb_spawn(this, serial,
                                {QStringLiteral("shell"), QStringLiteral("am start -n ") + CLIPPER_ACTIVITY},
                                adb_, [this](QProcess*) {
                                    clip_status_->setText(QStringLiteral("Clipboard helper installed."));
                                    show_clipper(true);
                                    emit settled();
                                });
                  });
    // No process came back, so the button is freed here and does not wait for a finish callback.
    if (!p) install_helper_->setEnabled(true);
}

void DeviceControlsView::open_address() {
    const QString url = address_->text().trimmed();
    if (url.isEmpty()) return;
    // The device's shell reads this line, so the address is quoted: an "&" between query values
    // would otherwise end the command.
    shell(QStringLiteral("am start -a android.intent.action.VIEW -d ") + device_quote(url));
}

// Starts or stops the package named in the field. A launch sends one monkey event limited to the
// LAUNCHER category, which opens the app without knowing the name of its activity.
void DeviceControlsView::run_package(bool start) {
    const QString name = package_->text().trimmed();
    if (name.isEmpty()) return;
    if (start)
        shell(QStringLiteral("monkey -p %1 -c android.intent.category.LAUNCHER 1").arg(device_quote(name)));
    else
        shell(QStringLiteral("am force-stop ") + device_quote(name));
}

// The common end of both clipboard copies: the label changes first, then the caller's callback
// gets the same line, then settled goes out. An empty callback is skipped.
void DeviceControlsView::set_clip_status(const QString& line,
                                         const std::function<void(const QString&)>& done) {
    clip_status_->setText(line);
    if (done) done(line);
    emit settled();
}

void DeviceControlsView::copy_from_device(std::function<void(const QString&)> done) {
    const QString serial = serial_, adb = adb_;
    run_device_job(
        this, [serial, adb] { return clipboard_get(serial, adb); },
        [this, done](std::optional<QString> text) {
            // No value means the read failed, while an empty string is a valid answer; the two get
            // different messages. Neither touches this computer's clipboard.
            if (!text) return set_clip_status(QStringLiteral("Could not read the device clipboard."), done);
            if (text->isEmpty())
                return set_clip_status(QStringLiteral("The device clipboard is empty."), done);
            QApplication::clipboard()->setText(*text);
            // Counts code points, not UTF-16 units: an emoji outside the basic plane is 1 here,
            // where size() would say 2.
            set_clip_status(
                QStringLiteral("Copied %1 characters from the device.").arg(text->toUcs4().size()), done);
        });
}

void DeviceControlsView::copy_to_device(std::function<void(const QString&)> done) {
    // Read before the job starts, because QClipboard belongs to the GUI thread. The reply then
    // counts the text that was sent, even if the clipboard has changed since.
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return set_clip_status(QStringLiteral("This computer's clipboard is empty."), done);
    const QString serial = serial_, adb = adb_;
    run_device_job(
        this, [serial, adb, text] { return clipboard_set(serial, text, adb); },
        [this, done, text](bool ok) {
            set_clip_status(ok ? QStringLiteral("Sent %1 characters to the device.").arg(text.toUcs4().size())
                               : QStringLiteral("Could not set the device clipboard."),
                            done);
        });
}

// Reads the palette anew on each call, so calling it after a theme change recolours the panel. A
// new button or field must be added to these lists, or it keeps its old look.
void DeviceControlsView::restyle() {
    const Colors& c = colors();
    QList<QPushButton*> buttons = key_buttons_;
    buttons << refresh_ << install_apk_ << open_ << launch_ << force_stop_ << install_helper_ << clip_get_
            << clip_set_;
    style_controls(buttons, {address_, package_});
    facts_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-family: 'DejaVu Sans Mono', "
                                         "monospace; background: transparent;")
                              .arg(c.TEXT));
    for (QLabel* l : {install_status_, clip_prompt_, clip_status_})
        l->setStyleSheet(label_qss(c.TEXT_MUTED, 11));
    for (QWidget* h : headings_)
        h->setStyleSheet(label_qss(c.TEXT_DIM, 11, 600));
}

} // namespace hd
