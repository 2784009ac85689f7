#pragma once
// The window as phones see it: the terminal roster and the window snapshot, each sent only when it
// changed (or a phone asks), the visible screen of a terminal a phone attaches, its output from
// then on, and what a phone types, written into the shell unchanged (a paste of megabytes a
// slice per turn of the event loop, so the window goes on answering). Terminals are found by id in
// the window's terminal directory; the roster is listed again only after the directory changed.
//
// Output rides the terminal's output tap (PhoneOutput) and is sent in batches from the UI thread:
// at once while less than FLOOD_BYTES (once per phone) went out in the last FLUSH_MS (a keystroke's echo
// waits for nothing), else once per FLUSH_MS. Each round sends at most WIRE_BYTES (counted once per phone it
// goes to), for at most BUDGET_MS, and only while the relay socket holds less than its high-water
// mark; so phones share about 4 MB/s of a flood, which is more than a phone's connection takes,
// and the window keeps its time and the machine its processors for the pane itself. Whatever
// cannot go out that fast piles up to PhoneOutput::MAX_PENDING per terminal; past it the phones
// get the screen as it is instead of the lost output. Every piece reaches every attached phone
// once and in order whenever the road keeps up.
#include "base/json_io.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace hd {
class Terminal;
class TerminalDirectory;
} // namespace hd

namespace hd::remote {

class PhoneOutput;
class PhoneWindow;
class RemoteSession;

class PhoneTerminals : public QObject {
    Q_OBJECT
  public:
    static constexpr int FLUSH_MS = 16;
    static constexpr int BUDGET_MS = 4;
    static constexpr qsizetype WIRE_BYTES = 64 * 1024;
    static constexpr qsizetype MIN_FRAME = 4 * 1024;
    static constexpr qsizetype MAX_FRAME = WIRE_BYTES;
    static constexpr qsizetype FLOOD_BYTES = 16 * 1024;
    // Typed text is written into the shell at most this much per turn of the event loop.
    static constexpr qsizetype TYPE_SLICE = 256 * 1024;

    // Neither is owned; the window outlives this.
    PhoneTerminals(RemoteSession* session, PhoneWindow* window, QObject* parent = nullptr);
    ~PhoneTerminals() override;

    // Sends the roster (and the snapshot) to every allowed phone when it changed or when forced.
    void refresh_roster(bool force);
    // Sends the snapshot to every allowed phone when it changed or when forced.
    void refresh_state(bool force);

    QStringList attached() const;
    // Output taken from the terminals and not sent yet (tests, benchmarks).
    qsizetype unsent() const;

  private:
    struct Attachment {
        std::unique_ptr<PhoneOutput> output;
        QByteArray unsent;
    };

    void prime(const QString& client);
    void attach(const QString& id);
    void write(const QString& id, const std::string& text);
    void type_slices();
    void detach(const QString& id);
    void detach_all();
    void send_screen(const QString& id, Terminal* terminal);
    void output_pending();
    // Sends what it can; the bytes sent (once per phone), and whether anything is left.
    qsizetype flush(bool& left);
    bool anything_left() const;
    bool online() const;

    QPointer<RemoteSession> session_;
    PhoneWindow* window_;
    const TerminalDirectory& terminals_;
    Json listed_ = Json::array(); // the directory's roster, listed again after it changed
    bool listed_stale_ = true;
    Json roster_ = Json::array(); // the roster last sent
    bool roster_sent_ = false;
    Json state_;
    bool has_state_ = false;
    std::map<QString, Attachment> attached_;
    std::map<QString, std::deque<QByteArray>> typing_; // per terminal id, slices still to write
    QTimer typing_timer_;
    QTimer flush_timer_;
    QElapsedTimer pace_; // the current FLUSH_MS window, and what went out in it
    qsizetype paced_bytes_ = 0;
    std::size_t turn_ = 0; // which attachment a round starts with
};

} // namespace hd::remote
