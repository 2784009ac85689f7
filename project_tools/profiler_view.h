#pragma once
// The profiler panel's body: runs the profiler scan over the project folder on a thread of its
// own and lists the long files with their size and token estimate, and the lines that look like a
// secret or a risky call, each with a button that opens the file.
#include "project_tools/profiler.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace hd {

class ProfilerScanThread;

class ProfilerView : public QWidget {
    Q_OBJECT
  public:
    // Builds the frame and starts the first scan at once.
    ProfilerView(const QString& root, const QString& accent, QWidget* parent = nullptr);
    ~ProfilerView() override;

    // Starts a fresh scan, unless one is running.
    void reload();
    void restyle(const QString& accent = {});
    bool scanning() const { return !worker_.isNull(); }

    // Empty until the first scan lands.
    const profiler::Report& report() const { return report_; }

    static constexpr int ROW_CAP = 150;

  signals:
    // A listed file by its absolute path, at a finding's line (0 for a large file's row).
    void openRequested(const QString& path, int line);
    void reloaded();

  private:
    void take(const profiler::Report& report);
    void draw();
    void show_progress(long long files);
    QWidget* header_card();
    QWidget* files_card();
    QWidget* findings_card();

    const QString root_;
    QString accent_;
    profiler::Report report_;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<ProfilerScanThread> worker_;
};

// Ends every scan still running and waits for them, at most `timeout_ms` in all: for the
// program's exit, so no scanning thread outlives the application object.
void stop_profiler_scans(int timeout_ms = 3000);
// How many scans are still running (their views may be gone).
int running_profiler_scans();

} // namespace hd
