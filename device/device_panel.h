#pragma once
// The docked Android panel: a device picker in its title strip, the live screen with a column of
// hardware and tool keys, the log, and the "Device tools" dialog.
#include "base/docking_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <vector>

class QDialog;
class QProcess;

namespace hd {

class AdbDeviceView;
class ElidedLabel;
class DeviceFilesView;
class DeviceControlsView;
class LogcatView;
struct DeviceRow;

// Which device a listing shows: the wanted one, else the one shown, when ready; else the only
// ready device; else none ("" ).
QString device_to_show(const std::vector<DeviceRow>& rows, const QString& wanted, const QString& current);
// The footer's one-line readout of a device's facts.
struct DeviceInfo;
QString device_readout(const DeviceInfo& info, const QString& serial);

class DevicePanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "device";

    // `adb` is found here when not given.
    explicit DevicePanel(const QString& accent, const QString& serial = {}, QWidget* parent = nullptr,
                         const QString& adb = QStringLiteral("?"));
    ~DevicePanel() override;

    QString kind() const override { return QString::fromLatin1(KIND); }
    Json serialize() const override; // {"kind": "device", "serial": the picker's device or ""}
    void shutdown() override;
    void restyle() override;

    // The saved entry the panel came from: keys this build does not know are written back as
    // they were, and its serial is kept while no device has been shown.
    void keep_entry(const Json& entry);

    void rescan();
    void wifi_connect();
    void open_tools();
    QString wanted() const { return wanted_; }
    QString shown() const { return shown_; }
    bool listing() const { return lister_ != nullptr; }

    QDialog* tools_dialog() const { return tools_; }

  signals:
    void changed();
    // A device listing or a readout finished (for the tests).
    void settled();

  private:
    void show_device(const QString& serial);
    void listed(const QByteArray& output);
    void set_status(const QString& line);
    // A line about the device not being there or not answering: it goes once the device is back.
    void set_trouble(const QString& line);
    // The shown device answered (it was listed ready, or its facts were read): lines from while it
    // was away no longer hold.
    void device_answered();
    void load_readout();
    // Ends a listing under way, if any, without its result.
    void drop_lister();

    QString adb_;
    QString wanted_;
    QString shown_;
    Json entry_ = Json::object();
    bool shown_any_ = false;
    QProcess* lister_ = nullptr;
    QPointer<QProcess> connecter_;
    QDialog* tools_ = nullptr;
    QTimer info_timer_;
    // A listing that takes longer than this is given up (a hung adb server). A first listing
    // starts adb's server, which on a busy machine takes well over ten seconds.
    static constexpr int LIST_TIMEOUT_MS = 30000;
    QTimer list_deadline_;
    // While the shown device is lost, the devices are listed again this often.
    static constexpr int LOST_RESCAN_MS = 3000;
    QTimer lost_rescan_;
    bool lost_ = false;
    void device_lost();
    bool troubled_ = false;    // the strip's lines date from a device that was away
    bool mirror_line_ = false; // the strip shows the mirror's own line
    int readout_job_ = 0;

    QComboBox* picker_ = nullptr;
    QPushButton* rescan_btn_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* status_ = nullptr;
    AdbDeviceView* mirror_ = nullptr;
    LogcatView* logcat_ = nullptr;
    DeviceFilesView* files_ = nullptr;
    DeviceControlsView* controls_ = nullptr;
    QPushButton* wifi_btn_ = nullptr;
    QComboBox* capture_ = nullptr;
    ElidedLabel* readout_ = nullptr;
    QLabel* fps_ = nullptr;
    QFrame* key_column_ = nullptr;
    std::vector<QToolButton*> keys_; // the ten key-column buttons, in order
};

} // namespace hd
