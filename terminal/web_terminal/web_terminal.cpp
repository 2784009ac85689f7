#include "terminal/web_terminal/web_terminal.h"

#include "base/json_io.h"
#include "base/keys.h"
#include "base/palette.h"
#include "base/wheel_bubble.h"
#include "base/window_keys.h"
#include "terminal/pty_session.h"
#include "terminal/shell_env.h"
#include "terminal/terminal_activity.h"
#include "terminal/terminal_factory.h"
#include "terminal/terminal_keybindings.h"
#include "terminal/terminal_keys.h"
#include "terminal/web_terminal/terminal_bridge.h"
#include "terminal/web_terminal/web_page.h"
#include "terminal/web_terminal/web_scene.h"

#include <QApplication>
#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>
#include <QWheelEvent>
#include <cstdio>

namespace hd {

namespace {

constexpr int DEFAULT_PAGE_FONT = 13; // the size the filled page starts with

// One profile for every terminal page: nothing kept on disk, no cache to share with the browser.
QWebEngineProfile* terminal_profile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        OutputSchemeHandler::install(profile);
    }
    return profile;
}

QString js_string(const QString& text) {
    QString out = QString::fromStdString(Json(text.toStdString()).dump(-1, ' ', true));
    out.replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    return out;
}

} // namespace

// The page never leaves the terminal: only the program's own load is let through; links,
// drops and scripts cannot replace it, and it opens no windows.
class TerminalPage : public QWebEnginePage {
  public:
    explicit TerminalPage(QObject* parent) : QWebEnginePage(terminal_profile(), parent) {
        connect(this, &QWebEnginePage::loadFinished, this, [this] { own_load_ = false; });
    }
    void load_own(const QString& html, const QUrl& base) {
        own_load_ = true;
        setHtml(html, base);
    }
    int refused() const { return refused_; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
        if (own_load_ && main_frame) return true;
        ++refused_;
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (!qEnvironmentVariableIsEmpty("HARROWDECK_DEBUG_WEB"))
            std::fprintf(stderr, "[terminal page] %s:%d: %s\n", qPrintable(source), line,
                         qPrintable(message));
    }

  private:
    bool own_load_ = false;
    int refused_ = 0;
};

WebTerminal::WebTerminal(const QString& project_id, const QString& project_name, const QString& cwd, int ansi,
                         int font_size, const std::optional<QString>& initial_command, QWidget* parent,
                         const QString& terminal_id)
    : Terminal(project_id, project_name, cwd, ansi, terminal_id, initial_command, parent),
      font_size_(std::max(1, font_size)) {
    setFocusPolicy(Qt::StrongFocus);
    // Before the first page starts the web engine, if this is the first terminal.
    register_output_scheme();
    output_key_ = OutputSchemeHandler::add(this, &output_address_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new QWebEngineView(this);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(view_);
    setFocusProxy(view_);
    bridge_ = new TerminalBridge(this);
    bridge_->setObjectName(QStringLiteral("bridge"));
    view_->installEventFilter(this);
    enable_drops(view_);
    post_timer_ = new QTimer(this);
    post_timer_->setSingleShot(true);
    post_timer_->setInterval(POST_INTERVAL_MS);
    connect(post_timer_, &QTimer::timeout, this, &WebTerminal::post_output);
}

WebTerminal::~WebTerminal() {
    OutputSchemeHandler::remove(output_key_);
    if (output_request_) output_request_->fail(QWebEngineUrlRequestJob::RequestAborted);
    end_session();
}

QString WebTerminal::background() const {
    return terminal_background(TERMINAL_THEME, colors().SURFACE_TERM);
}

void WebTerminal::showEvent(QShowEvent* e) {
    Terminal::showEvent(e);
    if (!loaded_) load_page();
}

void WebTerminal::load_page() {
    loaded_ = true;
    if (!page_) {
        prefer_software_scene_on_software_gl();
        page_ = new TerminalPage(this);
        page_->setBackgroundColor(QColor(background()));
        QWebEngineSettings* s = page_->settings();
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        channel_ = new QWebChannel(page_);
        channel_->registerObject(QStringLiteral("bridge"), bridge_);
        page_->setWebChannel(channel_);
        connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
            // The page is gone with what it had not written yet: a fresh one takes over.
            ready_ = false;
            page_keys_ = false;
            pulled_ = false;
            unposted_.clear();
            on_ack(unacked_);
            QTimer::singleShot(0, this, &WebTerminal::load_page);
        });
        view_->setPage(page_);
        watch_focus_proxy();
    }
    page_->load_own(fill_terminal_page(terminal_page_template(), TERMINAL_THEME, colors().SURFACE_TERM),
                    terminal_page_base());
}

void WebTerminal::watch_focus_proxy() {
    QWidget* proxy = view_->focusProxy();
    if (proxy == proxy_) return;
    if (proxy_) proxy_->removeEventFilter(this);
    proxy_ = proxy;
    if (proxy_) {
        proxy_->installEventFilter(this);
        enable_drops(proxy_);
        // The keyboard asked for while the view had no input child yet goes to the child.
        if (focus_wanted_ && focus_still_wanted()) proxy_->setFocus(Qt::OtherFocusReason);
    }
}

bool WebTerminal::focus_still_wanted() const {
    QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused))) return true;
    return focused == focus_before_.data();
}

void WebTerminal::on_page_ready() {
    ready_ = true;
    if (focus_wanted_) {
        focus_wanted_ = false;
        if (focus_still_wanted()) focus_terminal();
    }
    if (font_size_ != DEFAULT_PAGE_FONT)
        call_page(QStringLiteral("setFontSize"), QString::number(font_size_));
    if (theme_pending_) {
        theme_pending_ = false;
        call_page(QStringLiteral("setTheme"), terminal_theme_json(TERMINAL_THEME));
    }
    if (started()) {
        // A page that loaded again starts with nothing outstanding.
        on_ack(unacked_);
        return;
    }
    start_shell();
    deliver_early_keys();
    // Keys typed while it loaded wait in the pane; the page's terminal takes the next ones once
    // it has the keyboard.
    if (!early_keys_.empty() || (proxy_ && proxy_->hasFocus())) focus_terminal();
}

void WebTerminal::on_page_focus() {
    if (!ready_) return;
    // What was typed before went to the shell already, in order; from here on the page's own.
    deliver_early_keys();
    page_keys_ = true;
}

bool WebTerminal::keep_early_key(QKeyEvent* key) {
    if (page_keys_) return false;
    if (!early_keys_.take(key->key(), key->modifiers(), key->text())) return false;
    deliver_early_keys();
    // The page, once ready, takes the keyboard for what comes next.
    if (ready_) focus_terminal();
    return true;
}

void WebTerminal::deliver_early_keys() {
    if (early_keys_.empty() || !started()) return;
    write(early_keys_.release());
}

void WebTerminal::on_size(int columns, int rows) {
    if (columns <= 0 || rows <= 0) return;
    grid_ = {columns, rows};
    if (PtySession* s = session(); s && s->alive()) {
        s->set_size(columns, rows);
    } else if (!started()) {
        pending_size_ = std::make_pair(columns, rows);
    }
}

void WebTerminal::on_ack(qint64 bytes) {
    unacked_ = std::max<qint64>(0, unacked_ - bytes);
    PtySession* s = session();
    if (unacked_ <= LOW_WATER && s && s->reading_paused()) s->set_reading_paused(false);
}

void WebTerminal::on_output(const QByteArray& bytes) {
    TerminalActivity::note_if_any(project_id());
    if (bytes.isEmpty()) return;
    unacked_ += bytes.size();
    peak_unacked_ = std::max(peak_unacked_, unacked_);
    // Output that follows quiet goes to the page at once; during a flood the reads of one interval
    // travel together, so that the page handles a few large messages instead of many small ones.
    unposted_ += bytes;
    if (!post_timer_->isActive() || unposted_.size() >= POST_MAX) post_output();
    if (PtySession* s = session(); unacked_ > HIGH_WATER && s && !s->reading_paused()) {
        // The page is behind: the shell waits (its writes block) instead of the output piling up.
        s->set_reading_paused(true);
        ++read_pauses_;
    }
    emit outputBytes(bytes);
    static const QMetaMethod decoded = QMetaMethod::fromSignal(&Terminal::outputReceived);
    if (isSignalConnected(decoded)) emit outputReceived(decoder_.decode(bytes));
}

void WebTerminal::post_output() {
    if (unposted_.isEmpty()) return;
    qsizetype size = 0;
    if (pulled_) {
        // The bytes as they are, the answer to the page's request; without one they wait for it.
        // At most POST_MAX per answer: the page acknowledges each as it writes it, so the shell
        // is read again while the page still has the rest to write.
        if (!output_request_) return;
        if (unposted_.size() <= POST_MAX) {
            size = unposted_.size();
            reply_with_bytes(output_request_, std::exchange(unposted_, QByteArray()));
        } else {
            size = POST_MAX;
            reply_with_bytes(output_request_, unposted_.first(POST_MAX));
            unposted_.remove(0, POST_MAX);
        }
        output_request_ = nullptr;
    } else {
        // As base64 the bytes cross the channel without any escaping; the page decodes the UTF-8
        // itself, also where a character is split across two messages.
        size = unposted_.size();
        emit bridge_->dataReady(QString::fromLatin1(unposted_.toBase64()));
        unposted_.clear();
    }
    largest_post_ = std::max(largest_post_, size);
    post_timer_->start(); // what comes within the interval waits for the next message
    ++posts_;
}

void WebTerminal::take_output_request(QWebEngineUrlRequestJob* job) {
    // The page keeps one request open; one that comes instead of it replaces it.
    if (output_request_ && output_request_ != job)
        output_request_->fail(QWebEngineUrlRequestJob::RequestAborted);
    output_request_ = job;
    if (!post_timer_->isActive() || unposted_.size() >= POST_MAX) post_output();
}

void WebTerminal::attach_session(PtySession& session) {
    connect(&session, &PtySession::bytesReceived, this, &WebTerminal::on_output);
    decoder_.resetState();
    if (pending_size_) {
        session.set_size(pending_size_->first, pending_size_->second);
        pending_size_.reset();
    } else {
        session.set_size(grid_.first, grid_.second);
    }
}

void WebTerminal::show_local_output(const QByteArray& bytes) {
    on_output(bytes);
}

void WebTerminal::focus_terminal() {
    if (!ready_ && !focus_wanted_) {
        QWidget* focused = QApplication::focusWidget();
        focus_before_ = focused && focused != this && !isAncestorOf(focused) ? focused : nullptr;
    }
    // The page's input is xterm's own text area: the view's focus alone does not reach it.
    if (proxy_) {
        proxy_->setFocus(Qt::OtherFocusReason);
    } else {
        view_->setFocus(Qt::OtherFocusReason);
    }
    if (!ready_) {
        focus_wanted_ = true;
        return;
    }
    call_page(QStringLiteral("focusTerminal"), QString());
}

void WebTerminal::paste_text(const QString& text) {
    if (text.isEmpty()) return;
    if (!ready_) return; // no page to paste into, and no shell either
    call_page(QStringLiteral("pasteText"), js_string(text));
}

void WebTerminal::put_at_prompt(const QString& text) {
    if (text.isEmpty()) return;
    if (!ready_) return;
    call_page(QStringLiteral("putAtPrompt"), js_string(text));
}

void WebTerminal::run_script(const QString& script, const std::function<void(const QVariant&)>& callback) {
    if (!page_) {
        if (callback) QTimer::singleShot(0, this, [callback] { callback(QVariant()); });
        return;
    }
    if (callback) {
        page_->runJavaScript(script, callback);
    } else {
        page_->runJavaScript(script);
    }
}

void WebTerminal::call_page(const QString& function, const QString& arguments) {
    if (!page_) return;
    // Only functions the page defines are called; nothing comes back.
    page_->runJavaScript(QStringLiteral("if (typeof %1 === 'function') %1(%2);").arg(function, arguments));
}

void WebTerminal::read_screen(const std::function<void(const QString&)>& callback) {
    if (!callback) return;
    static const QString script =
        QStringLiteral("(function () {"
                       "  if (typeof term === 'undefined' || !term || !term.buffer) return '';"
                       "  var b = term.buffer.active, rows = [];"
                       "  for (var i = 0; i < term.rows; i++) {"
                       "    var line = b.getLine(b.viewportY + i);"
                       "    if (line) rows.push(line.translateToString(true).replace(/\\s+$/, ''));"
                       "  }"
                       "  return rows.join('\\n');"
                       "})()");
    run_script(script, [callback](const QVariant& v) {
        callback(v.typeId() == QMetaType::QString ? v.toString() : QString());
    });
}

void WebTerminal::apply_theme() {
    if (page_) page_->setBackgroundColor(QColor(background()));
    if (ready_) {
        call_page(QStringLiteral("setTheme"), terminal_theme_json(TERMINAL_THEME));
    } else if (loaded_) {
        theme_pending_ = true; // the page was filled with the theme before this one
    }
}

void WebTerminal::set_font_size(int pixels) {
    font_size_ = std::max(1, pixels);
    if (ready_) call_page(QStringLiteral("setFontSize"), QString::number(font_size_));
}

bool WebTerminal::run_command(const QString& command) {
    if (!is_terminal_command(command)) return false;
    call_page(QStringLiteral("runCommand"), js_string(command));
    return true;
}

bool WebTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::ChildAdded) {
        // The view makes the child that takes input late, and may replace it. Keys may reach the
        // child before it is known as the input: they are watched from the start.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
        QTimer::singleShot(0, this, &WebTerminal::watch_focus_proxy);
        return false;
    }
    const bool input = watched == view_ || watched == proxy_ ||
                       (watched->isWidgetType() && static_cast<QWidget*>(watched)->parentWidget() == view_);
    if (!input) return Terminal::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        return keep_early_key(static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride: {
        auto* k = static_cast<QKeyEvent*>(event);
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        // The window's own combinations go to the window.
        if (is_window_key(QKeyCombination(mods, Qt::Key(k->key())))) return true;
        if (!(k->modifiers() & CMD) ||
            !terminal_command_for(key_combination_text(k->key(), k->modifiers())).isEmpty()) {
            event->accept(); // the page's key
            return true;
        }
        return false;
    }
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(event);
        if (!qEnvironmentVariableIsEmpty("HARROWDECK_DEBUG_WHEEL")) {
            std::fprintf(stderr, "[wheel/web] pixel=(%d,%d) angle=(%d,%d) phase=%d\n", w->pixelDelta().x(),
                         w->pixelDelta().y(), w->angleDelta().x(), w->angleDelta().y(), int(w->phase()));
        }
        const QPoint d = wheel_deltas(w);
        if (d.x() != 0 && std::abs(d.x()) > std::abs(d.y())) {
            bubble_horizontal(this, d.x());
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::DragEnter:
        return handle_drag_enter(static_cast<QDragEnterEvent*>(event));
    case QEvent::DragMove:
        return handle_drag_move(static_cast<QDragMoveEvent*>(event));
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (handle_drop(drop)) return true;
        if (accepts(drop->mimeData())) {
            drop->ignore(); // a web link: nothing to type, and the page stays
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void install_web_terminal() {
    set_web_terminal_maker([](const TerminalArgs& a) -> Terminal* {
        return new WebTerminal(a.project_id, a.project_name, a.cwd, a.ansi, a.font_size, a.initial_command,
                               a.parent, a.terminal_id);
    });
}

} // namespace hd
