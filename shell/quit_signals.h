#pragma once
// SIGTERM, SIGINT and SIGHUP end the program the same way as closing its window: the handler
// only writes a byte to a pipe, and the UI thread does the rest.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace hd {

class QuitSignals : public QObject {
    Q_OBJECT
  public:
    // Routes the signals into a pipe; a signal that comes before a QuitSignals object exists
    // waits there and is acted on when one is made.
    static void install();
    explicit QuitSignals(std::function<void()> on_signal, QObject* parent = nullptr);
    ~QuitSignals() override;

  private:
    std::function<void()> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace hd
