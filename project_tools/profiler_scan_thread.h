#pragma once
// The profiler view's worker: one scan of one root on a thread of its own.
#include "project_tools/profiler.h"

#include <QString>
#include <QThread>
#include <atomic>

namespace hd {

// One scan of one root on a thread of its own; it touches no widget. It is released once its
// thread has finished, never while it runs.
class ProfilerScanThread : public QThread {
    Q_OBJECT
  public:
    explicit ProfilerScanThread(const QString& root) : root_(root) {}
    void stop() { stop_.store(true); }

  signals:
    void done(const hd::profiler::Report& report);
    void progress(long long files);

  protected:
    void run() override {
        profiler::ScanOptions options;
        options.stop = &stop_;
        options.progress = [this](long long files) { emit progress(files); };
        const profiler::Report report = profiler::scan(root_, options);
        if (!stop_.load()) emit done(report);
    }

  private:
    const QString root_;
    std::atomic_bool stop_{false};
};

} // namespace hd
