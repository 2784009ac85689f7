#pragma once
// One attached terminal's output on its way to phones. The terminal's tap, on whichever thread
// parses the output, only appends the bytes to a bounded buffer and, when the buffer was empty,
// tells the UI thread; the UI thread takes what gathered (take) and turns it into "out" frames.
// So a flood never waits for phones, and a slow road to them never grows memory: past
// MAX_PENDING the buffer is dropped and marked, and the phones get the screen as it is instead.
#include "terminal/terminal.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

namespace hd::remote {

class PhoneOutput : public QObject {
    Q_OBJECT
  public:
    static constexpr qsizetype MAX_PENDING = 1 << 20;

    PhoneOutput(Terminal* terminal, const QString& id, QObject* parent = nullptr);
    // Removes the tap: nothing is appended once this returns.
    ~PhoneOutput() override;

    const QString& id() const { return id_; }
    Terminal* terminal() const { return terminal_.data(); }

    struct Taken {
        QByteArray bytes;        // whole UTF-8 characters, in order
        bool overflowed = false; // output was dropped since the last take
    };
    // What gathered since the last take; a character cut at the end waits for the next one.
    Taken take();
    bool has_pending() const;

  signals:
    // Output arrived after the buffer was taken empty (on the UI thread, queued).
    void pending();

  private:
    struct Buffer {
        std::mutex mutex;
        QByteArray bytes;
        bool overflowed = false;
        std::atomic<bool> told{false};
    };

    const QString id_;

    QPointer<Terminal> terminal_;
    std::shared_ptr<Buffer> buffer_ = std::make_shared<Buffer>();
    QByteArray carry_; // the start of a character cut by the last take
    int tap_ = 0;
};

} // namespace hd::remote
