#pragma once
// The device panel's Logcat tab: a followed `adb logcat` of one device at one level (read by
// logcat_worker.h), with the text and this-app filters applied to the lines as they arrive.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace hd {

class LogcatWorker;

struct LogLevel {
    const char* label;
    const char* letter;
};
// The level picker's entries, in order; "Info" is chosen at start.
extern const LogLevel LOG_LEVELS[5];

// Whether a log line passes the this-app filter (`pids` empty: every line) and the text filter
// (trimmed and lower-cased; empty: every line).
bool log_line_passes(const QString& line, const QSet<int>& pids, const QString& filter);

class LogcatView : public QWidget {
    Q_OBJECT
  public:
    // `adb` is found here when not given.
    explicit LogcatView(QWidget* parent = nullptr, const QString& adb = QStringLiteral("?"));
    ~LogcatView() override;

    void set_device(const QString& serial);
    void stop();
    void restyle();
    // The log text's line limit.
    static constexpr int MAX_LINES = 5000;

    bool streaming() const { return worker_ != nullptr; }

  signals:
    // A this-app lookup or a clear finished (for the tests).
    void settled();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void start_stream();
    void stop_worker();
    void take(const QStringList& batch);
    void flush();
    void on_this_app(bool on);
    void on_clear();
    // Shows again what was received that passes the filters now.
    void refilter();

    QString adb_;
    QString serial_;
    LogcatWorker* worker_ = nullptr;
    QSet<int> pids_;
    QStringList waiting_;
    // Every line received (up to the limit), shown or not, so a changed filter applies to the
    // lines already there too.
    std::deque<QString> received_;
    QTimer flush_timer_;
    QTimer refilter_timer_;
    int app_job_ = 0;

    QComboBox* level_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* this_app_ = nullptr;
    QLabel* app_label_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* clear_ = nullptr;
    QCheckBox* autoscroll_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

} // namespace hd
