// Phones on a terminal, over the tests' local relay on loopback:
//   keys     the round trip of one keystroke, phone → relay → pseudo-terminal echo → phone, over
//            1,000 keys typed one after the other into `cat` (goal: p50 under 5 ms);
//   fan-out  a 20 MB `cat` with 0, 1, 5 and 20 phones attached: the pane's own throughput (until
//            it has parsed the text) beside the phones' share, and the longest the window's event
//            loop was kept from running (goal: the pane slows by less than 10 %).
// Phones run on a thread of their own, as they would on other machines. Run under a loaded
// machine's conditions with e.g. `taskset -c 0-3 build/remote_terminals`.
#include "base/config.h"
#include "base/remote_settings.h"
#include "base/secret_store.h"
#include "remote/device_password.h"
#include "remote/phone_terminals.h"
#include "remote/phone_window.h"
#include "remote/remote_session.h"
#include "terminal/native_terminal.h"
#include "terminal/output_taps.h"
#include "terminal/terminal_directory.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_phone.h"
#include "tests/support/test_relay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace hd;
using Json = hd::Json;

namespace {

const QString ACCOUNT = QStringLiteral("bench@example.com");
const QString PASSWORD = QStringLiteral("bench passphrase");

// A phone that keeps nothing but counts: what arrived as "out", how many screens, and when the
// marker was seen. Lives on the phones' thread.
class CountingPhone : public QObject {
  public:
    // Written on the phones' thread and polled from the main one, hence the atomics here and
    // below. `key_ms` is a plain vector, so it is read through `on()`, which runs the read on the
    // phones' thread.
    std::atomic<bool> allowed{false};
    std::atomic<qint64> out_bytes{0};
    std::atomic<int> screens{0};
    // 0 stands for "not seen yet"; otherwise nanoseconds on the clock handed to `watch_for`.
    std::atomic<qint64> marker_at_ns{0};
    std::atomic<bool> keys_done{false};
    std::vector<double> key_ms;

    // Has to run on the phones' thread: the socket is created here as a child of this object, and
    // Qt wants parent and child on the same thread.
    void open(const QString& url) {
        socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        socket_->setMaxAllowedIncomingMessageSize(64 << 20);
        connect(socket_, &QWebSocket::textMessageReceived, this, &CountingPhone::on_text);
        // As a phone's browser does.
        connect(socket_, &QWebSocket::connected, this, [this] {
            // The TCP socket is looked up among the web socket's children once connected. Without
            // the option, small frames such as a single key could be held back by Nagle's
            // algorithm and the wait would count as round trip.
            for (QAbstractSocket* tcp : socket_->findChildren<QAbstractSocket*>())
                tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        });
        socket_->open(
            QUrl(url + QStringLiteral("/ws/phone?session=") + hd::test::sign_in_token_for(ACCOUNT)));
    }
    void send(const Json& frame) { socket_->sendTextMessage(QString::fromStdString(frame.dump())); }
    // Arms the phone for one run and zeroes its counts. The clock is borrowed and is read when the
    // marker arrives, so it must outlive the run; the caller may restart it after this call, as
    // `cat_once` does.
    void watch_for(const QByteArray& marker, const QElapsedTimer* clock) {
        marker_ = marker;
        clock_ = clock;
        marker_at_ns = 0;
        out_bytes = 0;
        tail_.clear();
    }
    // The type of frame a key is sent as: "in" types into the terminal, while the optional probe
    // run switches it to "probe" for a while.
    QString kind = QStringLiteral("in");
    // Starts a chain rather than a loop: one key is sent here, and `on_text` sends the next when
    // the echo of the last has come, so there is never more than one key under way.
    void type_keys(const QString& id, int n) {
        id_ = id;
        keys_left_ = n;
        key_ms.clear();
        keys_done = false;
        next_key();
    }

  private:
    void next_key() {
        // The count drops before the letter is picked. With n = 1000 the first key sees 999, and
        // 999 % 26 = 11 gives 'l'; then come 'k', 'j' and so on down to 'a' at 0. Neighbouring
        // keys therefore differ, and a repeated echo of the previous key is not taken for the
        // current one.
        if (keys_left_-- <= 0) {
            keys_done = true;
            return;
        }
        key_ = QChar(QLatin1Char(char('a' + keys_left_ % 26)));
        key_clock_.start();
        send(Json{{"t", kind.toStdString()}, {"id", id_.toStdString()}, {"d", key_.toStdString()}});
    }
    void on_text(const QString& text) {
        // Matched on the raw text, so the flood of output is not parsed as JSON on the phones'
        // thread. It counts only frames serialised with "t" first.
        if (text.startsWith(QLatin1String("{\"t\":\"out\""))) {
            // Counts the whole frame, JSON wrapping and escapes included, so a phone's share of
            // the output is slightly overstated against the file's size.
            out_bytes += text.size();
            // The echo counts when the frame's text begins with the awaited letter. `key_` is
            // cleared before the next key goes out, so after the last key further output is no
            // longer compared.
            if (!key_.isEmpty() && text.contains(QStringLiteral("\"d\":\"") + key_)) {
                key_ms.push_back(double(key_clock_.nsecsElapsed()) / 1e6);
                key_.clear();
                next_key();
            }
            look_for_marker(text);
            return;
        }
        // Parsing without exceptions gives a discarded value on bad text; that is no object, so
        // the type stays empty and the frame is ignored.
        const Json frame = Json::parse(text.toStdString(), nullptr, false);
        const std::string type = frame.is_object() ? frame.value("t", std::string()) : std::string();
        if (type == "authneed") send(hd::test::ScriptedPhone::auth_for(PASSWORD, frame));
        if (type == "authok") allowed = true;
        if (type == "screen") {
            ++screens;
            look_for_marker(text);
        }
    }
    void look_for_marker(const QString& text) {
        // The first sighting stands: once a time is stored, later frames cost nothing more than
        // this test.
        if (marker_.isEmpty() || marker_at_ns) return;
        // At most the last 4096 characters of a frame are searched, and afterwards only twice the
        // marker's length is kept, 24 characters for "CAT-FINISHED", so a 20 MB run does not pile
        // up here.
        tail_ += text.right(4096);
        if (tail_.contains(QString::fromLatin1(marker_))) marker_at_ns = clock_->nsecsElapsed();
        tail_ = tail_.right(marker_.size() * 2);
    }

    QWebSocket* socket_ = nullptr;
    QByteArray marker_;
    const QElapsedTimer* clock_ = nullptr;
    QString tail_;
    QString id_;
    QString key_;
    int keys_left_ = 0;
    QElapsedTimer key_clock_;
};

// The window as the phones' side sees it: a directory holding just the measured pane. The second
// pane of the fan-out is left out of it, and the project list is empty.
class OneTerminal : public remote::PhoneWindow {
  public:
    explicit OneTerminal(Terminal* t) {
        terminals_.set_project(QStringLiteral("bench"), QStringLiteral("bench"), {t});
    }
    const TerminalDirectory& terminal_directory() const override { return terminals_; }
    Json phone_state() override { return Json{{"projects", Json::array()}}; }

  private:
    TerminalDirectory terminals_;
};

// Nearest rank on a sorted copy, leaving the caller's order alone. For 9 runs and p = 0.5 the
// index is int(0.5 * 8 + 0.5) = 4, the fifth value and so the median; an empty list gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// A real event loop while waiting (QTest::qWaitFor sleeps 10 ms between rounds, which would be
// measured too).
bool spin_until(const std::function<bool()>& done, int msecs) {
    // `done` runs here, on each 1 ms tick and once more at the end, so it must bear being called
    // repeatedly. The last call decides the result, so a condition met right at the deadline still
    // counts as success.
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Waits with the event loop running, since the panes and the session live on this thread and would
// stand still during a plain sleep.
void pause(int msecs) {
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs `fn` on the phones' thread and waits for it.
template <class F> void on(QThread& thread, F fn) {
    // The blocking call makes captures by reference valid and lets `fn` touch the phones' plain
    // members. The thread's event loop must be running, and calling this from the phones' thread
    // itself would deadlock.
    QObject ctx;
    ctx.moveToThread(&thread);
    QMetaObject::invokeMethod(&ctx, fn, Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    hd::test::Sandbox sandbox;
    QApplication app(argc, argv);
    remote::set_token_store(std::make_shared<hd::test::MemoryCredentialStore>());
    hd::test::TestRelay relay;
    if (!relay.ok()) return std::fprintf(stderr, "no relay\n"), 1;
    save_setting(REMOTE_RELAY, relay.ws_url().toStdString());
    remote::set_account(hd::test::sign_in_token_for(ACCOUNT), ACCOUNT);
    remote::set_enabled(true);
    if (!remote::set_device_password(PASSWORD)) return 1;

    QTemporaryDir dir;
    const QString big = dir.path() + QStringLiteral("/big.txt");
    {
        // The block closes the file, which flushes it, before any `cat` reads it.
        QFile f(big);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray line;
        for (int i = 0; i < 10; ++i)
            line += "the quick brown fox jumps over the lazy dog ";
        // 99 characters and a newline make 100 bytes; 200,000 such lines give the 20 MB.
        line = line.left(99) + '\n';
        for (int i = 0; i < 200'000; ++i)
            f.write(line);
    }
    NativeTerminal term(QStringLiteral("bench"), QStringLiteral("bench"), dir.path(), 33, 13, std::nullopt,
                        nullptr, QStringLiteral("be0c0001"));
    term.resize(1400, 700);
    term.show();
    if (!spin_until([&] { return term.started() && term.shell_pid(); }, 30'000)) return 1;
    OneTerminal window(&term);
    remote::RemoteSession session;
    remote::PhoneTerminals phones(&session, &window);
    session.start();
    if (!spin_until([&] { return session.status() == QLatin1String("online"); }, 30'000)) return 1;

    QThread phone_thread;
    phone_thread.start();
    std::vector<std::unique_ptr<CountingPhone>> all;
    // Only ever adds phones: the ones from an earlier round stay attached, so the rounds grow from
    // 1 to 5 to 20. Each phone is let in before it asks to attach to the pane by its id.
    auto add_phones = [&](std::size_t n) {
        while (all.size() < n) {
            auto p = std::make_unique<CountingPhone>();
            p->moveToThread(&phone_thread);
            CountingPhone* raw = p.get();
            on(phone_thread, [raw, &relay] { raw->open(relay.ws_url()); });
            all.push_back(std::move(p));
            if (!spin_until([raw] { return raw->allowed.load(); }, 60'000))
                std::fprintf(stderr, "phone not let in\n");
            on(phone_thread, [raw] { raw->send(Json{{"t", "attach"}, {"id", "be0c0001"}}); });
        }
    };

    // Keystrokes into cat, which the terminal echoes.
    add_phones(1);
    if (qEnvironmentVariableIsSet("HD_BENCH_PROBE")) {
        // The session answers a probe frame with an "out" frame carrying the same letter, so the
        // phone times it exactly like an echo, but with no pseudo-terminal in the path.
        session.handle_phone_frames(QStringLiteral("probe"), [&session](const QString&, const Json& f) {
            session.send_to_allowed(Json{{"t", "out"}, {"id", "be0c0001"}, {"d", f["d"]}});
        });
        CountingPhone* p0 = all.front().get();
        on(phone_thread, [p0] {
            p0->kind = QStringLiteral("probe");
            p0->type_keys(QStringLiteral("be0c0001"), 200);
        });
        spin_until([p0] { return p0->keys_done.load(); }, 120'000);
        std::vector<double> probe;
        // Fetched on the thread that fills it; `kind` goes back to "in" so that the keys measured
        // next reach the terminal.
        on(phone_thread, [&] {
            probe = p0->key_ms;
            p0->kind = QStringLiteral("in");
        });
        std::printf("relay round trip without the terminal: p50 %.2f ms\n", percentile(probe, 0.5));
    }
    // `cat` writes to /dev/null, so a key comes back once, as the terminal's own echo. Without
    // -icanon the input would be held for a newline that is never typed.
    term.write(QStringLiteral("stty -icanon; cat > /dev/null\r"));
    pause(500);
    CountingPhone* first = all.front().get();
    on(phone_thread, [first] { first->type_keys(QStringLiteral("be0c0001"), 1000); });
    if (!spin_until([first] { return first->keys_done.load(); }, 120'000))
        std::fprintf(stderr, "keys timed out\n");
    std::vector<double> keys;
    on(phone_thread, [&] { keys = first->key_ms; });
    std::printf("keystroke round trip over %zu keys: p50 %.2f ms, p99 %.2f ms (goal: p50 < 5 ms)\n",
                keys.size(), percentile(keys, 0.5), percentile(keys, 0.99));
    term.write(QStringLiteral("\x03"));
    pause(300);
    term.write(QStringLiteral("stty sane; clear\r"));
    pause(500);

    // The pane's own pace: when its reader has parsed the marker printed after the file. A second,
    // identical pane that no phone attaches runs the same cat in turn with the first, so that a
    // busy machine weighs on both alike.
    NativeTerminal quiet(QStringLiteral("bench"), QStringLiteral("bench"), dir.path(), 33, 13, std::nullopt,
                         nullptr, QStringLiteral("be0c0002"));
    quiet.resize(1400, 700);
    quiet.show();
    if (!spin_until([&] { return quiet.started() && quiet.shell_pid(); }, 30'000)) return 1;
    QElapsedTimer clock;
    // Shared by both panes' taps, which works because only one `cat` runs at a time; 0 means the
    // marker has not been parsed yet.
    std::atomic<qint64> pane_done_ns{0};
    const QByteArray marker = "CAT-FINISHED";
    for (Terminal* t : {static_cast<Terminal*>(&term), static_cast<Terminal*>(&quiet)})
        add_output_tap(*t, [&](std::string_view bytes) {
            if (!pane_done_ns && bytes.find(marker.constData()) != std::string_view::npos)
                pane_done_ns = clock.nsecsElapsed();
        });
    const double megabytes = double(QFileInfo(big).size()) / 1e6;
    // One cat in `pane`: its MB/s, and the longest the event loop was kept from running.
    auto cat_once = [&](Terminal& pane, double& stall_ms) {
        pane_done_ns = 0;
        // Done before the clock starts and for the quiet pane too. The phones never see that
        // pane's marker, and the counts are zeroed again for the run on the attached pane.
        for (auto& p : all) {
            CountingPhone* raw = p.get();
            on(phone_thread, [raw, &marker, &clock] { raw->watch_for(marker, &clock); });
        }
        qint64 longest_gap = 0;
        QElapsedTimer gap;
        QTimer beat;
        beat.setInterval(1);
        // Each beat records the time since the one before, so an idle loop shows about 1 ms and a
        // loop blocked for 40 ms shows about 40.
        QObject::connect(&beat, &QTimer::timeout,
                         [&] { longest_gap = std::max(longest_gap, gap.restart()); });
        clock.start();
        gap.start();
        beat.start();
        // The shell joins the two quoted halves when it runs `echo`, so the typed line echoed by
        // the terminal does not hold the marker and cannot end the run before the file has been
        // printed.
        pane.write(QStringLiteral("cat '%1'; echo CAT-FIN''ISHED\r").arg(big));
        spin_until([&] { return pane_done_ns.load() != 0; }, 300'000);
        const double seconds = double(pane_done_ns.load()) / 1e9;
        // The pane's time is already taken; this wait lets the phones receive the rest, so their
        // byte counts are complete and no backlog runs into the next run. Stalls go on being
        // recorded meanwhile.
        if (&pane == &term)
            spin_until(
                [&] {
                    return std::all_of(all.begin(), all.end(),
                                       [](const auto& p) { return p->marker_at_ns.load() != 0; });
                },
                120'000);
        beat.stop();
        stall_ms = double(longest_gap);
        pause(300);
        return megabytes / seconds;
    };
    std::printf("%.0f MB cat, median of 9   pane MB/s   alone MB/s   slower   stall ms   phones got\n",
                megabytes);
    for (std::size_t n : {std::size_t(1), std::size_t(5), std::size_t(20)}) {
        add_phones(n);
        pause(500);
        std::vector<double> with, alone, stalls, shares;
        for (int run = 0; run < 9; ++run) {
            double stall = 0;
            // The quiet pane goes first: its stall is overwritten by the second call, and the byte
            // counts read below belong to the attached pane.
            alone.push_back(cat_once(quiet, stall));
            with.push_back(cat_once(term, stall));
            stalls.push_back(stall);
            double got = 0;
            for (auto& p : all)
                got += double(p->out_bytes.load()) / 1e6 / megabytes;
            shares.push_back(got / double(all.size()));
        }
        // Slower is base / rate - 1: 100 MB/s alone against 80 MB/s with phones gives +25 %.
        const double rate = percentile(with, 0.5), base = percentile(alone, 0.5);
        std::printf(
            "%2zu phone%s                  %8.1f     %8.1f   %+5.0f %%   %8.0f   %.0f %% of the output as "
            "frames\n",
            n, n == 1 ? " " : "s", rate, base, (base / rate - 1) * 100, percentile(stalls, 0.5),
            percentile(shares, 0.5) * 100);
    }
    // The phones and their sockets belong to the phones' thread, so they are deleted there, while
    // its event loop still runs to carry out the call.
    for (auto& p : all) {
        CountingPhone* raw = p.release();
        on(phone_thread, [raw] { delete raw; });
    }
    all.clear();
    phone_thread.quit();
    // A QThread must have finished before it is destroyed.
    phone_thread.wait();
    session.stop();
    term.shutdown();
    quiet.shutdown();
    return 0;
}
