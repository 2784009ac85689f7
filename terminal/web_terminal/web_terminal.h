#pragma once
// The web terminal: an xterm.js page in a web view, joined to a shell on a pseudo-terminal through
// the web channel object "bridge" (terminal_bridge.h). Keys, drawing, scrollback, selection and the bell live
// in the page; the widget starts the shell when the page reports ready, passes output in and input out, and
// holds the shell's output back while the page has too much of it still to write.
#include "terminal/early_keys.h"
#include "terminal/terminal.h"
#include "terminal/web_terminal/output_scheme.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <optional>
#include <utility>

class QKeyEvent;
class QTimer;
class QWebChannel;
class QWebEngineUrlRequestJob;
class QWebEngineView;

namespace hd {

class PtySession;
class TerminalBridge;
class TerminalPage;

class WebTerminal : public Terminal, private OutputRequests {
    Q_OBJECT

  public:
    // Output written to the page and not yet acknowledged, in bytes: above the high mark the
    // shell's output is no longer read, below the low mark it is read again. Wide enough that the
    // shell keeps writing while the page works through what it has: each pause and restart
    // leaves the page idle until the next read reaches it, and a page that writes a few large
    // pieces spends less on each byte than one that writes many small ones.
    static constexpr qint64 HIGH_WATER = 4 << 20;
    static constexpr qint64 LOW_WATER = 2 << 20;
    // Output read within this interval of the last message to the page, up to this size, goes
    // to the page as one message (a page that asks for its output gets, besides, what came while
    // it was busy, in answers of at most this size).
    static constexpr int POST_INTERVAL_MS = 8;
    static constexpr qsizetype POST_MAX = 2 << 20;

    WebTerminal(const QString& project_id, const QString& project_name, const QString& cwd, int ansi,
                int font_size = 13, const std::optional<QString>& initial_command = std::nullopt,
                QWidget* parent = nullptr, const QString& terminal_id = {});
    ~WebTerminal() override;

    void focus_terminal() override;
    // Through the page's own paste: bracketed when the program asked, line breaks as returns.
    void paste_text(const QString& text) override;
    // Through the page too: bracketed when the program asked, else on one line.
    void put_at_prompt(const QString& text) override;
    bool bracketed_paste_mode() const override { return bracketed_paste_; }
    void read_screen(const std::function<void(const QString&)>& callback) override;
    void apply_theme() override;
    void set_font_size(int pixels) override;
    int font_size() const override { return font_size_; }
    bool run_command(const QString& command) override;

    // The page's state, for the panel and for tests.
    bool page_ready() const { return ready_; }
    // Whether keys go through the page: its terminal has taken the keyboard since it loaded.
    bool page_takes_keys() const { return page_keys_; }
    bool page_loaded() const { return page_ != nullptr; }
    bool alt_screen() const { return alt_screen_; }
    std::optional<std::pair<int, int>> pending_size() const { return pending_size_; }
    std::pair<int, int> grid() const { return grid_; }
    qint64 unacknowledged() const { return unacked_; }
    qint64 peak_unacknowledged() const { return peak_unacked_; }
    int read_pauses() const { return read_pauses_; }
    // Messages of output sent to the page so far, and the largest of them in bytes.
    int output_posts() const { return posts_; }
    qsizetype largest_post() const { return largest_post_; }
    // Whether the page takes its output as bytes from the output address.
    bool output_pulled() const { return pulled_; }
    QWebEngineView* view() const { return view_; }
    // Runs a script in the page; its result goes to the callback (an invalid value without a page).
    void run_script(const QString& script, const std::function<void(const QVariant&)>& callback = {});

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab belongs to the shell
    // The shell's lifecycle: output through the page, a failed start's message written there.
    void attach_session(PtySession& session) override;
    void show_local_output(const QByteArray& bytes) override;

  private:
    friend class TerminalBridge;

    void load_page();
    void watch_focus_proxy();
    bool focus_still_wanted() const;
    void on_page_ready();
    void on_page_focus();
    // A key press for the page while it cannot take it yet: kept, and typed once a shell runs.
    bool keep_early_key(QKeyEvent* key);
    void deliver_early_keys();
    void on_size(int columns, int rows);
    void on_ack(qint64 bytes);
    void on_output(const QByteArray& bytes);
    void post_output();
    void take_output_request(QWebEngineUrlRequestJob* job) override;
    void call_page(const QString& function, const QString& arguments);
    QString background() const;

    int font_size_ = 13;
    bool loaded_ = false;
    bool ready_ = false;
    bool theme_pending_ = false;
    bool bracketed_paste_ = false;
    bool alt_screen_ = false;
    // Until the page's terminal has the keyboard, what is typed is encoded here and written to
    // the shell directly (kept until the shell starts), so nothing typed into a new pane is lost
    // and everything arrives in the order it was typed.
    bool page_keys_ = false;
    EarlyKeys early_keys_;
    // The keyboard was asked for before the page could take it: given once the page is ready,
    // unless the user put it elsewhere meanwhile (it is still with us or where it was then).
    bool focus_wanted_ = false;
    QPointer<QWidget> focus_before_;
    std::optional<std::pair<int, int>> pending_size_;
    std::pair<int, int> grid_{80, 24};
    qint64 unacked_ = 0;
    qint64 peak_unacked_ = 0;
    int read_pauses_ = 0;
    int posts_ = 0;
    qsizetype largest_post_ = 0;
    QByteArray unposted_;
    QString output_key_;
    QString output_address_;
    bool pulled_ = false;                              // the page asked for the output address
    QPointer<QWebEngineUrlRequestJob> output_request_; // the page's request that waits for output
    QTimer* post_timer_ = nullptr;
    QStringDecoder decoder_{QStringDecoder::Utf8};
    QWebEngineView* view_ = nullptr;
    TerminalPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    TerminalBridge* bridge_ = nullptr;
    QPointer<QWidget> proxy_;
};

// Hands the web terminal's maker to the renderer choice (terminal_factory.h).
void install_web_terminal();

} // namespace hd
