#pragma once
// A private X server for tests that need real windows (screen grabs, xdotool, web pixels).
#include <QProcess>
#include <QString>
#include <memory>

namespace hd::test {

class XvfbServer {
  public:
    XvfbServer(int width = 1600, int height = 1000);
    ~XvfbServer();
    bool ok() const { return !display_.isEmpty(); }
    QString display() const { return display_; } // ":N"

  private:
    std::unique_ptr<QProcess> process_;
    QString display_;
};

// Runs xdotool (or any tool) with DISPLAY set; gives its standard output, trimmed.
QString run_tool(const QString& display, const QString& program, const QStringList& args,
                 int timeout_ms = 10000);

} // namespace hd::test
