#pragma once
// Asks the update feed on a timer (packaged builds with "check_for_updates" on) and when the user
// asks. The fetch runs on the checker's own one-thread pool; every outcome comes back to the UI
// thread. It only reports: nothing is downloaded or run.
#include "shell/updates.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

namespace hd {

class UpdateChecker : public QObject {
    Q_OBJECT
  public:
    struct Options {
        int first_delay_ms = FIRST_DELAY_MS;
        int interval_ms = INTERVAL_MS;
        bool packaged = is_packaged();
        QString current_version; // empty: this program's version
    };

    explicit UpdateChecker(QObject* parent = nullptr);
    UpdateChecker(Options options, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // The newest newer release any check found.
    std::optional<Release> latest() const { return latest_; }
    bool stopped() const { return stopped_; }

    // Starts one check; a timed one only while packaged and "check_for_updates" is on.
    void check(bool manual);
    // Ends checking for good; a fetch under way is cut short and its outcome dropped.
    void stop();

  signals:
    void available(const hd::Release& release);
    void checked(const std::optional<hd::Release>& release, bool reached);

  private:
    void finish(std::optional<Release> release, bool reached, bool manual);

    Options options_;
    std::optional<Release> latest_;
    bool stopped_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    QThreadPool pool_;
    QTimer timer_;
};

} // namespace hd
