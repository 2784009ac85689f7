/*
 * Runs the docked Android panel: it asks adb which devices are there, settles on one, and hands
 * its serial to the mirror, log, file and control views. A listing goes from rescan() through
 * listed() to show_device(), which also starts a fresh readout of the device's facts. Trouble
 * comes in through device_lost(), reached from the mirror or from a readout without facts, and it
 * keeps listing until a device can be chosen. One status strip is shared by the panel, the mirror
 * and the clipboard actions, and two flags record whose line it shows. adb calls are asynchronous,
 * so late answers are checked against the current lister or job number before they are used.
 */
#include "device/device_panel.h"

#include "base/elided_label.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "device/adb.h"
#include "device/adb_device_view.h"
#include "device/device_controls_view.h"
#include "device/device_files_view.h"
#include "device/device_jobs.h"
#include "device/device_style.h"
#include "device/logcat_view.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QProcess>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace hd {
namespace {

// Shown in the strip when adb_ is empty; the constructor then also disables the picker and the key
// column, and rescan() and wifi_connect() return at once.
const QString NO_ADB =
    QStringLiteral("adb not found. Install Android platform-tools (e.g. `sudo apt install adb`).");

// One button of the key column. A change of group from one row to the next makes a gap, so rows of
// the same group have to stay next to each other.
struct KeySpec {
    int group;
    const char* icon;
    const char* tip;
    int code; // a key code, or one of the actions below
};
// These are negative so that the click handler can tell them from key codes: a code of 0 or more
// goes to the device, a negative one runs a panel action.
enum { ROTATE = -1, CLIP_GET = -2, CLIP_SET = -3, TOOLS = -4 };
// The buttons appear from top to bottom in this order. TOOLS has no test of its own in the click
// handler: it is what remains after the other codes, so a new action needs its own branch there.
const KeySpec KEY_COLUMN[] = {
    {1, "nav-power", "Power", KEY_POWER},
    {1, "nav-vol-up", "Volume up", KEY_VOL_UP},
    {1, "nav-vol-down", "Volume down", KEY_VOL_DOWN},
    {1, "nav-rotate", "Rotate", ROTATE},
    {2, "nav-back", "Back", KEY_BACK},
    {2, "nav-home", "Home", KEY_HOME},
    {2, "nav-recents", "Recent apps", KEY_RECENTS},
    {3, "nav-clip-get", "Copy the device clipboard to this computer", CLIP_GET},
    {3, "nav-clip-set", "Send this computer's clipboard to the device", CLIP_SET},
    {4, "nav-tools",
     "More tools — install an APK or the clipboard helper, open a URL, launch or force-stop an app, reboot",
     TOOLS},
};

// The "Device tools" dialog keeps room for every wrapped line at the width it has: Qt gives a
// window the height its layout needs at the layout's preferred width, so the wrapped lines of a
// narrower dialog pushed the last line of the facts out of sight.
class ToolsDialog : public QDialog {
  public:
    using QDialog::QDialog;

  protected:
    // The height is measured after the base class has handled the event. LayoutRequest covers
    // contents that changed, Resize covers a new width at which the lines wrap differently.
    bool event(QEvent* e) override {
        const bool handled = QDialog::event(e);
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize) fit_height();
        return handled;
    }

  private:
    // Sets the minimum height to what the layout needs at the present width: if 320 pixels of
    // width need 540 of height and 600 need 400, widening the dialog lowers the minimum from 540
    // to 400. Setting the minimum can itself bring another resize or layout event, and the
    // comparison with the present minimum ends that round.
    void fit_height() {
        if (!layout() || !layout()->hasHeightForWidth()) return;
        const int needed = layout()->totalHeightForWidth(width());
        if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
    }
};

} // namespace

// With A and B ready, wanted C and current B give B; wanted C and an empty current give none,
// since two are left to choose from. With A alone ready, A is taken even when C was wanted. Rows
// in another state than "device" do not count, even if wanted.
QString device_to_show(const std::vector<DeviceRow>& rows, const QString& wanted, const QString& current) {
    QStringList ready;
    for (const DeviceRow& r : rows)
        if (r.state == QLatin1String("device")) ready << r.serial;
    for (const QString& s : {wanted, current})
        if (!s.isEmpty() && ready.contains(s)) return s;
    return ready.size() == 1 ? ready.first() : QString();
}

// Joins the known facts into one line and leaves out the empty ones; the serial stands in for a
// missing model. Version "14" with API "34" gives "Android 14 (API 34)", and "34" alone gives "API
// 34".
QString device_readout(const DeviceInfo& info, const QString& serial) {
    QString model = model_text(info).trimmed();
    if (model.isEmpty()) model = serial;
    // A piece shows only what was read: no "Android (API )" for a device that did not answer.
    QStringList pieces{model};
    if (!info.android.isEmpty() && !info.sdk.isEmpty())
        pieces << QStringLiteral("Android %1 (API %2)").arg(info.android, info.sdk);
    else if (!info.android.isEmpty())
        pieces << QStringLiteral("Android %1").arg(info.android);
    else if (!info.sdk.isEmpty())
        pieces << QStringLiteral("API %1").arg(info.sdk);
    if (!info.size.isEmpty() && !info.density.isEmpty())
        pieces << QStringLiteral("%1 @ %2dpi").arg(info.size, info.density);
    else if (!info.size.isEmpty())
        pieces << info.size;
    else if (!info.density.isEmpty())
        pieces << QStringLiteral("%1dpi").arg(info.density);
    // Without a charging text the pattern leaves a space at the end, "80% ", which trimmed()
    // removes.
    if (!info.battery.isEmpty())
        pieces << QStringLiteral("%1% %2").arg(info.battery, info.charging).trimmed();
    // The address has to stay the last piece: load_readout() protects the end of the line from
    // being cut by counting the address and one separator.
    if (!info.ip.isEmpty()) pieces << info.ip;
    // This separator is five characters long, a number load_readout() relies on.
    return pieces.join(QStringLiteral("  ·  "));
}

// An adb of "?" means look it up, while an empty string means there is none; the two have to stay
// distinct. adb_ is set before the body runs, because the views created there receive it.
DevicePanel::DevicePanel(const QString& accent_color, const QString& serial, QWidget* parent,
                         const QString& adb)
    : DockPanel(QStringLiteral("Android"), accent_color, parent),
      adb_(adb == QLatin1String("?") ? adb_path() : adb), wanted_(serial),
      entry_(Json{{"kind", KIND}, {"serial", serial.toStdString()}}) {
    picker_ = new QComboBox(strip());
    picker_->setObjectName(QStringLiteral("devicePicker"));
    picker_->setCursor(Qt::PointingHandCursor);
    picker_->setMinimumWidth(110);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    strip_row()->insertWidget(1, picker_);
    rescan_btn_ = new QPushButton(QStringLiteral("↻"), strip());
    rescan_btn_->setObjectName(QStringLiteral("deviceRescan"));
    rescan_btn_->setToolTip(QStringLiteral("Rescan for devices"));
    rescan_btn_->setCursor(Qt::PointingHandCursor);
    add_to_strip(rescan_btn_);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabs_ = new QTabWidget(body);
    tabs_->setObjectName(QStringLiteral("deviceTabs"));
    tabs_->setUsesScrollButtons(true);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setExpanding(false);
    tabs_->setDocumentMode(true);
    column->addWidget(tabs_, 1);
    status_ = new QLabel(body);
    status_->setObjectName(QStringLiteral("deviceStatus"));
    status_->setAlignment(Qt::AlignCenter);
    // Status lines can contain device labels and serials, which are to appear as they are and not
    // be read as markup.
    status_->setTextFormat(Qt::PlainText);
    // A long line (a device named by its address) wraps rather than being cut off.
    status_->setWordWrap(true);
    status_->hide();
    column->addWidget(status_);

    // Screen tab
    auto* screen = new QWidget(tabs_);
    auto* screen_column = new QVBoxLayout(screen);
    screen_column->setContentsMargins(0, 0, 0, 0);
    screen_column->setSpacing(0);
    auto* screen_row = new QHBoxLayout();
    screen_row->setContentsMargins(0, 0, 0, 0);
    screen_row->setSpacing(0);
    mirror_ = new AdbDeviceView(screen, adb_);
    mirror_->setObjectName(QStringLiteral("deviceMirror"));
    screen_row->addWidget(mirror_, 1);
    key_column_ = new QFrame(screen);
    key_column_->setObjectName(QStringLiteral("deviceKeys"));
    auto* keys_layout = new QVBoxLayout(key_column_);
    keys_layout->setContentsMargins(4, 6, 4, 6);
    keys_layout->setSpacing(2);
    keys_layout->addStretch(1);
    int group = 1;
    for (const KeySpec& k : KEY_COLUMN) {
        // Starting from group 1, a gap goes in only where the number changes, so none stands above
        // the first button.
        if (k.group != group) {
            keys_layout->addSpacing(7);
            group = k.group;
        }
        auto* b = new QToolButton(key_column_);
        b->setFixedSize(30, 30);
        b->setIconSize(QSize(14, 14));
        b->setToolTip(QString::fromUtf8(k.tip));
        b->setCursor(Qt::PointingHandCursor);
        // A click on a key leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        // restyle() reads this name back to draw the icon in the current text colour; no icon is
        // set here.
        b->setProperty("icon_name", QString::fromLatin1(k.icon));
        b->setObjectName(QStringLiteral("deviceKeyButton"));
        keys_.push_back(b);
        keys_layout->addWidget(b, 0, Qt::AlignHCenter);
        const int code = k.code;
        // controls_ is still null at this point. The handler reads it at the time of the click,
        // when the constructor has long set it.
        connect(b, &QToolButton::clicked, this, [this, code] {
            if (code >= 0) return mirror_->send_key(code);
            if (code == ROTATE) return controls_->rotate();
            if (code == CLIP_GET)
                return controls_->copy_from_device([this](const QString& l) { set_status(l); });
            if (code == CLIP_SET)
                return controls_->copy_to_device([this](const QString& l) { set_status(l); });
            open_tools();
        });
    }
    keys_layout->addStretch(1);
    screen_row->addWidget(key_column_);
    screen_column->addLayout(screen_row, 1);
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(6, 3, 6, 3);
    footer->setSpacing(4);
    wifi_btn_ = new QPushButton(QStringLiteral("Wi-Fi"), screen);
    wifi_btn_->setObjectName(QStringLiteral("deviceWifi"));
    wifi_btn_->setToolTip(QStringLiteral("Connect a device over Wi-Fi (adb connect)"));
    wifi_btn_->setCursor(Qt::PointingHandCursor);
    capture_ = new QComboBox(screen);
    capture_->setObjectName(QStringLiteral("deviceCapture"));
    // The second argument is what set_mode() receives, so the visible label can change without
    // touching the mode. The items are added before the signal is connected, so filling the box
    // does not set a mode.
    capture_->addItem(QStringLiteral("Auto"), QStringLiteral("auto"));
    capture_->addItem(QStringLiteral("H.264"), QStringLiteral("h264"));
    capture_->addItem(QStringLiteral("Screencap"), QStringLiteral("screencap"));
    capture_->setToolTip(QStringLiteral("Capture path — Auto prefers H.264 and falls back"));
    // Too long for the footer, the readout is cut short before the device's address, which stays
    // whole; the whole line is in the tooltip.
    readout_ = new ElidedLabel(QStringLiteral("—"), screen);
    readout_->setObjectName(QStringLiteral("deviceReadout"));
    readout_->set_own_tooltip(QStringLiteral("Device model, Android version, screen and battery"));
    readout_->setMinimumWidth(20);
    fps_ = new QLabel(QStringLiteral("—"), screen);
    fps_->setObjectName(QStringLiteral("deviceFps"));
    footer->addWidget(wifi_btn_);
    footer->addSpacing(8);
    footer->addWidget(capture_);
    footer->addSpacing(8);
    footer->addWidget(readout_, 1);
    footer->addWidget(fps_);
    screen_column->addLayout(footer);
    tabs_->addTab(screen, QStringLiteral("Screen"));

    logcat_ = new LogcatView(tabs_, adb_);
    logcat_->setObjectName(QStringLiteral("deviceLogcat"));
    tabs_->addTab(logcat_, QStringLiteral("Logcat"));
    files_ = new DeviceFilesView(tabs_, adb_);
    files_->setObjectName(QStringLiteral("deviceFiles"));
    tabs_->addTab(files_, QStringLiteral("Files"));
    set_content(body);

    // Created without a parent: it belongs to no widget until open_tools() moves it into the
    // dialog, so the destructor deletes it.
    controls_ = new DeviceControlsView(nullptr, adb_);
    controls_->setObjectName(QStringLiteral("deviceControls"));
    controls_->hide();

    connect(rescan_btn_, &QPushButton::clicked, this, &DevicePanel::rescan);
    connect(wifi_btn_, &QPushButton::clicked, this, &DevicePanel::wifi_connect);
    connect(capture_, &QComboBox::currentIndexChanged, this,
            [this] { mirror_->set_mode(capture_->currentData().toString()); });
    // This is for a choice made by the user; listed() blocks the picker's signals while it refills
    // it and calls show_device() itself.
    connect(picker_, &QComboBox::currentIndexChanged, this,
            [this] { show_device(picker_->currentData().toString()); });
    connect(mirror_, &AdbDeviceView::statusChanged, this, [this](const QString& line) {
        // The mirror takes back only its own line or the device's trouble; a line the panel
        // showed since (a clipboard result) stays.
        if (line.isEmpty() && !mirror_line_ && !troubled_) return;
        // set_status() clears mirror_line_, so the flag has to be set after the call.
        set_status(line);
        mirror_line_ = !line.isEmpty();
        // The mirror clears its strip when pictures come: the device answers again.
        if (line.isEmpty()) troubled_ = false;
    });
    connect(mirror_, &AdbDeviceView::pressed, this, [this] { emit activated(this); });
    connect(mirror_, &AdbDeviceView::fpsChanged, this,
            [this](double n) { fps_->setText(QStringLiteral("%1 fps").arg(n, 0, 'f', 0)); });
    connect(mirror_, &AdbDeviceView::lost, this, &DevicePanel::device_lost);
    list_deadline_.setSingleShot(true);
    connect(&list_deadline_, &QTimer::timeout, this, [this] {
        // A listing that ended while the UI thread was busy elsewhere is taken, not given up.
        if (!lister_ || lister_->waitForFinished(0)) return;
        // Clears lister_, without which rescan() would refuse to start again. The picker and the
        // views keep what they had.
        drop_lister();
        set_trouble(
            QStringLiteral("adb did not list the devices within %1 s — is its server stuck? Try ↻ again.")
                .arg(LIST_TIMEOUT_MS / 1000));
        emit settled();
    });
    lost_rescan_.setInterval(LOST_RESCAN_MS);
    connect(&lost_rescan_, &QTimer::timeout, this, &DevicePanel::rescan);
    // Besides refreshing the battery and the other facts, this regular reading notices a device
    // that went silent, since an answer without facts ends in device_lost().
    info_timer_.setInterval(30000);
    connect(&info_timer_, &QTimer::timeout, this, &DevicePanel::load_readout);
    info_timer_.start();

    // Needs every widget above to exist, as it styles the views and the controls as well, so it
    // stays behind their creation.
    restyle();
    if (adb_.isEmpty()) {
        set_status(NO_ADB);
        picker_->setEnabled(false);
        for (QToolButton* b : keys_)
            b->setEnabled(false);
    } else {
        rescan();
    }
}

// shutdown() still uses controls_, so the delete comes after it. If the tools dialog owns
// controls_ by then, deleting the widget takes it out of its parent, and the dialog does not
// delete it a second time.
DevicePanel::~DevicePanel() {
    shutdown();
    delete controls_;
}

void DevicePanel::set_status(const QString& line) {
    // Whatever was shown is replaced: neither the mirror nor a device that answers again may
    // take the new line back as if it were theirs.
    mirror_line_ = false;
    troubled_ = false;
    status_->setText(line);
    // An empty line hides the label, which gives its room back to the tabs.
    status_->setVisible(!line.isEmpty());
}

// The order matters: set_status() clears troubled_, so setting the flag first would lose it and
// device_answered() would leave the line standing.
void DevicePanel::set_trouble(const QString& line) {
    set_status(line);
    troubled_ = true;
}

// Called when a listing finds the device or its facts were read. It clears trouble lines only: a
// clipboard result shown since then has reset troubled_ through set_status(), so the early return
// leaves it in place.
void DevicePanel::device_answered() {
    if (!troubled_) return;
    troubled_ = false;
    // The mirror's own line is the mirror's to clear, while it is on screen and trying.
    if (mirror_line_ && mirror_->isVisible()) return;
    set_status(QString());
}

// Starts `adb devices -l` and returns at once; the result arrives in listed(). While one listing
// runs, further calls do nothing, so the timer and the button cannot pile up processes.
void DevicePanel::rescan() {
    if (adb_.isEmpty() || lister_) return;
    lister_ = new QProcess(this);
    lister_->setStandardErrorFile(QProcess::nullDevice());
    QProcess* p = lister_;
    auto done = [this, p] {
        // Takes the result of the current listing only; a process that was replaced or dropped is
        // ignored.
        if (p != lister_) return;
        // Cleared before listed() runs, because listed() emits settled() and a receiver may want
        // to call rescan() again.
        lister_ = nullptr;
        list_deadline_.stop();
        const QByteArray out = p->readAllStandardOutput();
        p->deleteLater();
        listed(out);
    };
    connect(p, &QProcess::finished, this, done);
    // Qt sends no finished() for a process that could not be started, so that case ends the
    // listing here, with empty output. Other errors are left to finished(), otherwise a crash
    // would be handled from two signals.
    connect(p, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) done();
    });
    // Started before the process, so that if starting fails at once, done() stops a timer that is
    // already running.
    list_deadline_.start(LIST_TIMEOUT_MS);
    p->start(adb_, {QStringLiteral("devices"), QStringLiteral("-l")}, QIODevice::ReadOnly);
}

void DevicePanel::drop_lister() {
    if (!lister_) return;
    QProcess* p = lister_;
    // lister_ is cleared and the signals are cut before the kill, because waitForFinished() can
    // deliver finished() from within; done() would then take the output of a killed process for a
    // listing. The wait is limited to 100 ms to keep the UI from hanging.
    lister_ = nullptr;
    p->disconnect(this);
    p->kill();
    p->waitForFinished(100);
    p->deleteLater();
}

// Can come repeatedly for the same loss, from the mirror and from each failed readout. shown_ is
// kept, so that listed() can recognise the same device when it returns.
void DevicePanel::device_lost() {
    if (shown_.isEmpty()) return;
    lost_ = true;
    set_trouble(QStringLiteral("%1 stopped answering — unplugged? Harrowdeck keeps looking for it.")
                    .arg(picker_->currentText().isEmpty() ? shown_ : picker_->currentText()));
    readout_->set_full_text(QStringLiteral("—"));
    // start() on a running timer would begin its interval anew, so repeated reports of the loss
    // would keep putting off the next listing.
    if (!lost_rescan_.isActive()) lost_rescan_.start();
}

// Refills the picker from the listing, then takes one of four ways: no device ready, several with
// no clear choice, the lost device back again, or a device to show. Each way ends with settled().
void DevicePanel::listed(const QByteArray& output) {
    const std::vector<DeviceRow> rows = parse_devices(QString::fromUtf8(output));
    // Read before the picker is cleared, as it serves as the current device in device_to_show().
    const QString noted = picker_->currentData().toString();
    {
        // Without the blocker, clearing and filling the picker would send index changes, and each
        // would call show_device() in the middle of the refill.
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        auto* model = qobject_cast<QStandardItemModel*>(picker_->model());
        for (const DeviceRow& r : rows) {
            const bool ready = r.state == QLatin1String("device");
            picker_->addItem(ready ? r.label : QStringLiteral("%1 (%2)").arg(r.label, r.state), r.serial);
            // A device in another state, such as "unauthorized", stays visible with that state in
            // brackets but cannot be picked.
            if (!ready && model) model->item(picker_->count() - 1)->setEnabled(false);
        }
    }
    bool any_ready = false;
    for (const DeviceRow& r : rows)
        if (r.state == QLatin1String("device")) any_ready = true;
    if (!any_ready) {
        // The views are emptied first and the line is set last, so that a status the mirror may
        // send while it switches does not replace it. A lost_rescan_ under way is left running, so
        // the search goes on.
        show_device(QString());
        set_trouble(QStringLiteral("No device. Enable USB debugging and plug in, or use Wi-Fi."));
        emit settled();
        return;
    }
    const QString chosen = device_to_show(rows, wanted_, noted);
    if (chosen.isEmpty()) {
        // shown_ and the views stay as they are until the user picks a device or a later listing
        // settles the choice.
        set_trouble(QStringLiteral("Several devices — pick one above."));
        emit settled();
        return;
    }
    {
        // Selects without a signal, since the code below decides whether the whole panel or just
        // the mirror is given the device.
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(picker_->findData(chosen));
    }
    lost_rescan_.stop();
    device_answered();
    if (lost_ && chosen == shown_) {
        // Listed again while it was not answering: the screen starts afresh (on video again);
        // the log and the Files tab keep what they show.
        lost_ = false;
        mirror_->set_device(chosen);
        load_readout();
        emit settled();
        return;
    }
    lost_ = false;
    // Also reached when a rescan finds the shown device again without its having been lost; the
    // views are then given the same serial once more.
    show_device(chosen);
    emit settled();
}

// Makes serial the panel's device; an empty one means none. If A was wanted but no device has been
// shown yet, an empty serial leaves wanted_ at A. Once one has been shown, wanted_ follows each
// call, the empty one included.
void DevicePanel::show_device(const QString& serial) {
    // While its own device has never been found, the panel keeps looking for it.
    if (!serial.isEmpty() || shown_any_) wanted_ = serial;
    if (!serial.isEmpty()) shown_any_ = true;
    shown_ = serial;
    mirror_->set_device(serial);
    logcat_->set_device(serial);
    files_->set_device(serial);
    controls_->set_device(serial);
    load_readout();
    emit changed();
}

void DevicePanel::load_readout() {
    // Each call takes a new number, and only the answer with the latest one is used. If job 4
    // reads device A and the user switches to B, job 5 starts, and A's late answer is dropped
    // because 4 is not 5. Counting up before the empty check also keeps a late answer from
    // overwriting the dash.
    const int job = ++readout_job_;
    if (shown_.isEmpty()) {
        readout_->set_full_text(QStringLiteral("—"));
        return;
    }
    // Copies for the job, so that it reads no member of the panel that may change meanwhile.
    const QString serial = shown_, adb = adb_;
    run_device_job(
        this, [serial, adb] { return device_info(serial, adb); },
        [this, job, serial](DeviceInfo info) {
            if (job != readout_job_) return;
            if (info.model.isEmpty() && info.android.isEmpty() && info.sdk.isEmpty() && info.size.isEmpty()) {
                // Not one fact: the device did not answer at all.
                device_lost();
                emit settled();
                return;
            }
            // For an address of 12 characters this keeps the last 17, the separator included; with
            // no address, nothing is reserved.
            readout_->set_kept_end(info.ip.isEmpty() ? 0
                                                     : int(info.ip.size() + 5)); // "  ·  " and the address
            readout_->set_full_text(device_readout(info, serial));
            device_answered();
            emit settled();
        });
}

// Asks for an address and runs `adb connect` on it. The command's own answer is not read: a new
// listing follows, and that shows whether the device is there.
void DevicePanel::wifi_connect() {
    if (adb_.isEmpty()) return;
    bool ok = false;
    const QString address =
        QInputDialog::getText(
            this, QStringLiteral("Connect over Wi-Fi"),
            QStringLiteral("Device address (ip:port — from Developer options → Wireless debugging):"),
            QLineEdit::Normal, QStringLiteral("192.168.1.50:5555"), &ok)
            .trimmed();
    if (!ok || address.isEmpty()) return;
    auto* p = new QProcess(this);
    // A QPointer, so it turns null by itself once the process is deleted, and shutdown() can test
    // it.
    connecter_ = p;
    p->setStandardErrorFile(QProcess::nullDevice());
    auto done = [this, p] {
        p->deleteLater();
        rescan();
    };
    connect(p, &QProcess::finished, this, done);
    // As in rescan(), a failed start brings no finished(), so it has to be ended here for the
    // process object to be deleted.
    connect(p, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) done();
    });
    p->start(adb_, {QStringLiteral("connect"), address}, QIODevice::ReadOnly);
}

// The dialog is built at the first call and reused afterwards, so the controls keep their state
// while it is closed.
void DevicePanel::open_tools() {
    if (!tools_) {
        tools_ = new ToolsDialog(this);
        tools_->setWindowTitle(QStringLiteral("Device tools"));
        tools_->setMinimumWidth(320);
        tools_->setModal(false);
        auto* layout = new QVBoxLayout(tools_);
        layout->setContentsMargins(0, 0, 0, 0);
        controls_->setParent(tools_);
        layout->addWidget(controls_);
        // The constructor hid the controls and a change of parent hides a widget too, so showing
        // the dialog alone would leave it empty.
        controls_->show();
        tools_->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().SURFACE_CHROME));
    }
    tools_->show();
    tools_->raise();
    tools_->activateWindow();
}

void DevicePanel::keep_entry(const Json& entry) {
    // serialize() writes keys into a copy of this entry, which requires an object; anything else
    // leaves the former entry in place.
    if (entry.is_object()) entry_ = entry;
}

Json DevicePanel::serialize() const {
    QString serial = picker_->currentData().toString();
    // Opened while its device is away: the panel still belongs to that device.
    if (serial.isEmpty() && !shown_any_) serial = json_string(entry_, "serial");
    // Starting from the saved entry carries its unknown keys along; only the kind and the serial
    // are overwritten.
    Json out = entry_;
    out["kind"] = KIND;
    out["serial"] = serial.toStdString();
    // Writing to a key that exists does not move it, so an entry read as serial, kind would keep
    // that order; it is rebuilt as kind, serial. out has at least these two keys here, so begin()
    // is valid.
    if (out.begin().key() != "kind") {
        Json ordered{{"kind", KIND}};
        for (auto it = out.begin(); it != out.end(); ++it)
            if (it.key() != "kind") ordered[it.key()] = it.value();
        out = ordered;
    }
    return out;
}

void DevicePanel::shutdown() {
    // The listing timers stop first, so that they do not start or give up a listing while the
    // views are being stopped.
    lost_rescan_.stop();
    list_deadline_.stop();
    mirror_->stop();
    logcat_->stop();
    controls_->stop();
    files_->stop(); // a transfer under way ends, its partial copy removed
    drop_lister();
    if (connecter_) {
        // Cut off before the kill, or done() would start a new listing during shutdown. As done()
        // no longer deletes the process, that is left to its parent, this panel.
        connecter_->disconnect(this);
        connecter_->kill();
        connecter_->waitForFinished(100);
    }
}

// Builds the style sheets from the current colours; it runs at the end of the constructor and can
// be called again when the colours change.
void DevicePanel::restyle() {
    DockPanel::restyle();
    const Colors& c = colors();
    icon_label()->setPixmap(line_icon(QStringLiteral("android"), 12, accent()));
    const QString chip =
        QStringLiteral("QPushButton { color: %1; border: none; padding: 1px 6px; font-size: 12px;"
                       " background: transparent; }"
                       "QPushButton:hover { color: %2; background: %3; border-radius: 3px; }"
                       "QPushButton:disabled { color: %4; }")
            .arg(c.TEXT_MUTED, c.TEXT, c.SURFACE_HOVER, c.BORDER);
    rescan_btn_->setStyleSheet(chip);
    wifi_btn_->setStyleSheet(chip);
    const QString field =
        QStringLiteral("QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 3px;"
                       " padding: 1px 6px; font-size: 11px; }"
                       "QComboBox QAbstractItemView { background: %4; color: %1;"
                       " selection-background-color: %5; }")
            .arg(c.TEXT, c.SURFACE_TERM, c.BORDER, c.SURFACE_CHROME, c.SURFACE_HOVER);
    picker_->setStyleSheet(field);
    capture_->setStyleSheet(field);
    fps_->setStyleSheet(label_qss(c.TEXT_MUTED, 11));
    readout_->setStyleSheet(label_qss(c.TEXT_MUTED, 11));
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 4px; background: %2;")
                               .arg(c.TEXT_MUTED, c.SURFACE_CHROME));
    tabs_->setStyleSheet(
        QStringLiteral(
            "QTabWidget::pane { border: none; background: %1; }"
            "QTabBar::tab { color: %2; background: %3; padding: 4px 8px; font-size: 11px; border: none; }"
            "QTabBar::tab:selected { color: %4; border-bottom: 2px solid %5; }"
            "QTabBar::tab:hover { color: %4; }")
            .arg(c.SURFACE_TERM, c.TEXT_MUTED, c.SURFACE_CHROME, c.TEXT, accent()));
    // Names the frame by its object name, so that the border is not applied to other frames inside
    // it.
    key_column_->setStyleSheet(
        QStringLiteral("QFrame#deviceKeys { background: %1; border-left: 1px solid %2; }")
            .arg(c.SURFACE_CHROME, c.BORDER));
    // The radius of 15 is half the fixed button size of 30, which makes the hover and pressed
    // backgrounds circles.
    const QString round =
        QStringLiteral("QToolButton { border: none; border-radius: 15px; background: transparent; }"
                       "QToolButton:hover { background: %1; }"
                       "QToolButton:pressed { background: %2; }"
                       "QToolButton:disabled { background: transparent; }")
            .arg(c.SURFACE_HOVER, c.SURFACE_CHROME);
    for (QToolButton* b : keys_) {
        b->setStyleSheet(round);
        // The colour is drawn into the icon and does not follow the style sheet, so each icon is
        // made again.
        b->setIcon(QIcon(line_icon(b->property("icon_name").toString(), 14, c.TEXT)));
    }
    logcat_->restyle();
    files_->restyle();
    controls_->restyle();
    // The dialog exists only after the first open_tools(), which sets this same sheet when it
    // creates it.
    if (tools_) tools_->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c.SURFACE_CHROME));
}

} // namespace hd
