#include "web_engine/web_browser_view.h"

#include "base/config.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "device/browser_address.h"
#include "device/browser_settings.h"
#include "device/web_device.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace hd {
namespace {

constexpr int DOWNLOAD_LINE_MS = 8000;

// A window that a link or a script asks for: its first address goes to the page that asked,
// and the window itself is dropped before it loads anything.
class TransitPage : public QWebEnginePage {
  public:
    TransitPage(QWebEngineProfile* profile, QWebEnginePage* opener)
        : QWebEnginePage(profile, opener), opener_(opener) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
        if (!main_frame || done_) return false;
        done_ = true;
        const QUrl target = url;
        QPointer<QWebEnginePage> opener = opener_;
        QMetaObject::invokeMethod(
            opener_,
            [opener, target] {
                if (opener) opener->setUrl(target);
            },
            Qt::QueuedConnection);
        deleteLater();
        return false;
    }

  private:
    QWebEnginePage* opener_;
    bool done_ = false;
};

// A link with a blank target, or a script opening a window, loads in the same page: a panel is
// one page. The page keeps its own history, so Back leads to where the link was.
class BrowserPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

    // The page's source shows in the page itself too, as an entry of its history.
    void triggerAction(WebAction action, bool checked = false) override {
        if (action == ViewSource && !url().isEmpty() &&
            !url().toString().startsWith(QLatin1String("view-source:"))) {
            setUrl(QUrl(QStringLiteral("view-source:") + url().toString()));
            return;
        }
        QWebEnginePage::triggerAction(action, checked);
    }

  protected:
    QWebEnginePage* createWindow(WebWindowType) override { return new TransitPage(profile(), this); }
};

QString shown_address(const QUrl& url) {
    const QString text = url.toString();
    return text == QLatin1String("about:blank") ? QString() : text;
}

// The downloads under way, by path: two at once with one name must not share a file.
QSet<QString>& downloads_in_flight() {
    static QSet<QString> paths;
    return paths;
}

// `name` in `dir`, or "name (2).ext", "name (3).ext"… when a file or a download already has it.
QString free_download_name(const QString& dir, const QString& suggested) {
    QString name = QFileInfo(suggested).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    const QFileInfo info(name);
    const QString stem = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    const QString ext = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                            ? QString()
                            : QStringLiteral(".") + info.completeSuffix();
    auto taken = [&](const QString& candidate) {
        const QString path = dir + QLatin1Char('/') + candidate;
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink() || downloads_in_flight().contains(path);
    };
    QString candidate = name;
    for (int n = 2; taken(candidate); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
    return candidate;
}

void accept_download(QWebEngineDownloadRequest* download) {
    // Saved at once, without a question; never over another file, never runnable.
    const QString dir = config().home + QStringLiteral("/Downloads");
    QDir().mkpath(dir);
    const QString name = free_download_name(dir, download->downloadFileName());
    const QString path = dir + QLatin1Char('/') + name;
    downloads_in_flight().insert(path);
    download->setDownloadDirectory(dir);
    download->setDownloadFileName(name);
    QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [download, path] {
        if (!download->isFinished()) return;
        downloads_in_flight().remove(path);
        if (download->state() != QWebEngineDownloadRequest::DownloadCompleted) return;
        QFile::setPermissions(path, QFile::permissions(path) & ~(QFile::ExeOwner | QFile::ExeUser |
                                                                 QFile::ExeGroup | QFile::ExeOther));
    });
    download->accept();
}

} // namespace

namespace {

QPointer<QWebEngineProfile>& shared_profile() {
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

// The profile goes while the web engine is still up: its cookie store writes what it holds
// to disk as it closes, and the engine's own clean-up (a later step of the application's
// end) would leave a sign-in made just before quitting unsaved. By then every window, and so
// every page, is gone.
void release_profile() {
    delete shared_profile().data();
}

} // namespace

QWebEngineProfile* browser_profile() {
    QPointer<QWebEngineProfile>& profile = shared_profile();
    if (!profile) {
        // The DevTools server has no login and reaches every page of this process: while it runs,
        // panels browse in a profile of their own, and the usual one, with its sign-ins and
        // cookies, is not opened at all.
        const bool debugging = qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING");
        const QString name =
            debugging ? QString::fromLatin1(browser::WEB_DEVICE_PROFILE) : QStringLiteral("harrowdeck");
        const QString dir =
            config_dir() + (debugging ? QStringLiteral("/browser-web-device") : QStringLiteral("/browser"));
        QDir().mkpath(dir + QStringLiteral("/cache"));
        // Cookies and sign-ins live here: only the user may read them.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        profile = new QWebEngineProfile(name, QCoreApplication::instance());
        profile->setPersistentStoragePath(dir);
        profile->setCachePath(dir + QStringLiteral("/cache"));
        profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        profile->setDownloadPath(config().home + QStringLiteral("/Downloads"));
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, &accept_download);
        // Ends in reverse order of registration: before the engine's own, which the profile's
        // construction registered.
        qAddPostRoutine(&release_profile);
    }
    return profile;
}

WebBrowserView::WebBrowserView(const QString& url, QWidget* parent) : BrowserView(parent) {
    setObjectName(QStringLiteral("browserView"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    nav_row_ = new QWidget(this);
    nav_row_->setObjectName(QStringLiteral("browserNav"));
    nav_row_->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(nav_row_);
    row->setContentsMargins(4, 3, 6, 3);
    row->setSpacing(2);
    back_ = nav_button(QStringLiteral("nav-back"), QStringLiteral("Back"));
    forward_ = nav_button(QStringLiteral("nav-forward"), QStringLiteral("Forward"));
    reload_ = nav_button(QStringLiteral("refresh"), QStringLiteral("Reload"));
    bar_ = new QLineEdit(nav_row_);
    bar_->setPlaceholderText(QStringLiteral("Address, or something to search for"));
    bar_->setClearButtonEnabled(true);
    devtools_btn_ =
        nav_button(QStringLiteral("console"), QStringLiteral("Console and developer tools (F12)"));
    devtools_btn_->setCheckable(true);
    settings_btn_ = nav_button(QStringLiteral("nav-tools"), QStringLiteral("Browser settings"));
    row->addWidget(back_);
    row->addWidget(forward_);
    row->addWidget(reload_);
    row->addSpacing(4);
    row->addWidget(bar_, 1);
    row->addSpacing(4);
    row->addWidget(devtools_btn_);
    row->addWidget(settings_btn_);
    column->addWidget(nav_row_);

    split_ = new QSplitter(Qt::Vertical, this);
    split_->setChildrenCollapsible(false);
    web_ = new QWebEngineView(split_);
    web_->setPage(new BrowserPage(browser_profile(), web_));
    devtools_ = new QWebEngineView(split_);
    devtools_->hide();
    split_->addWidget(web_);
    split_->addWidget(devtools_);
    column->addWidget(split_, 1);

    download_line_ = new QLabel(this);
    download_line_->setObjectName(QStringLiteral("browserDownload"));
    download_line_->hide();
    column->addWidget(download_line_);
    download_hide_ = new QTimer(this);
    download_hide_->setSingleShot(true);
    connect(download_hide_, &QTimer::timeout, download_line_, &QWidget::hide);

    connect(back_, &QToolButton::clicked, this, &WebBrowserView::go_back);
    connect(forward_, &QToolButton::clicked, web_, &QWebEngineView::forward);
    connect(reload_, &QToolButton::clicked, this, [this] {
        if (loading_)
            web_->stop();
        else
            web_->reload();
    });
    connect(devtools_btn_, &QToolButton::clicked, this, [this](bool on) { toggle_devtools(on); });
    connect(settings_btn_, &QToolButton::clicked, this, &WebBrowserView::show_settings_menu);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_F12), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { toggle_devtools(); });
    }
    connect(bar_, &QLineEdit::returnPressed, this, [this] {
        // The page takes the focus first, so the bar then shows the address it went to.
        const QString typed = bar_->text();
        web_->setFocus();
        load(typed);
    });
    connect(web_->pageAction(QWebEnginePage::Back), &QAction::changed, this, &WebBrowserView::update_buttons);
    connect(web_->pageAction(QWebEnginePage::Forward), &QAction::changed, this,
            &WebBrowserView::update_buttons);
    connect(web_, &QWebEngineView::urlChanged, this, &WebBrowserView::follow_url);
    connect(web_, &QWebEngineView::titleChanged, this, &BrowserView::titleChanged);
    connect(web_, &QWebEngineView::iconChanged, this, &BrowserView::iconChanged);
    connect(web_, &QWebEngineView::loadStarted, this, [this] {
        loading_ = true;
        update_buttons();
    });
    connect(web_, &QWebEngineView::loadFinished, this, [this] {
        loading_ = false;
        if (!loaded_once_) {
            loaded_once_ = true;
            paint_page_ground();
        }
        update_buttons();
    });
    // The profile has saved the download by the time this page hears of it; this page only
    // says where it went.
    connect(browser_profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                if (download->page() != web_->page()) return;
                const QPointer<QWebEngineDownloadRequest> guard(download);
                connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, guard] {
                    if (guard && guard->isFinished() &&
                        guard->state() == QWebEngineDownloadRequest::DownloadCompleted)
                        show_download(guard->downloadDirectory() + QLatin1Char('/') +
                                      guard->downloadFileName());
                });
            });
    restyle();
    update_buttons();
    load(url);
}

WebBrowserView::~WebBrowserView() {
    // A dying page still reports a blank title and address: nobody is listening by then.
    disconnect(web_, nullptr, this, nullptr);
    // The pages go before the views that parent them, while the profile is still there.
    if (devtools_page_) {
        web_->page()->setDevToolsPage(nullptr);
        delete devtools_page_;
    }
    delete web_->page();
}

QToolButton* WebBrowserView::nav_button(const QString& icon, const QString& tip) {
    auto* b = new QToolButton(nav_row_);
    b->setProperty("hd_icon", icon);
    b->setToolTip(tip);
    b->setFixedSize(24, 24);
    b->setIconSize(QSize(12, 12));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    b->setIcon(QIcon(line_icon(icon, 12, colors().TEXT)));
    return b;
}

void WebBrowserView::load(const QString& text) {
    web_->setUrl(QUrl(browser::address_for(text, browser::search_service())));
}

QString WebBrowserView::url() const {
    return shown_address(web_->url());
}

void WebBrowserView::focus_bar() {
    bar_->setFocus(Qt::OtherFocusReason);
    bar_->selectAll();
}

void WebBrowserView::toggle_devtools() {
    toggle_devtools(!devtools_shown());
}

void WebBrowserView::toggle_devtools(bool show) {
    if (show && !devtools_page_) {
        // Its own renderer process: made only when first wanted, then kept for the next show.
        devtools_page_ = new QWebEnginePage(browser_profile(), devtools_);
        devtools_->setPage(devtools_page_);
        web_->page()->setDevToolsPage(devtools_page_);
        // The tools' own close button hides them, as the toggle does.
        connect(devtools_page_, &QWebEnginePage::windowCloseRequested, this,
                [this] { toggle_devtools(false); });
    }
    // Attached again after a stop detached it.
    if (show && web_->page()->devToolsPage() != devtools_page_) web_->page()->setDevToolsPage(devtools_page_);
    devtools_->setVisible(show);
    devtools_btn_->setChecked(show);
    if (show) {
        const int height = std::max(1, split_->height());
        const int page = height * 60 / 100;
        split_->setSizes({page, height - page});
    }
}

bool WebBrowserView::devtools_shown() const {
    return !devtools_->isHidden();
}

void WebBrowserView::stop() {
    web_->stop();
    if (devtools_page_) {
        web_->page()->setDevToolsPage(nullptr);
        devtools_->stop();
    }
}

void WebBrowserView::follow_url() {
    const QString address = web_->url().toString();
    const QLatin1String prefix(VIEW_SOURCE);
    source_of_ = address.startsWith(prefix) ? address.mid(prefix.size()) : QString();
    // Never overwrite what the user is typing.
    if (!bar_->hasFocus()) bar_->setText(url());
    update_buttons();
    emit urlChanged(url());
}

void WebBrowserView::go_back() {
    // Chromium's source view may take the place of the page in the history, leaving nothing to
    // go back to: the page is loaded again then.
    if (!source_of_.isEmpty()) {
        const QString page = source_of_;
        source_of_.clear();
        // Where the source view came in as an entry of its own, the page is right behind it.
        QWebEngineHistory* history = web_->history();
        if (history->canGoBack() && history->backItem().url() == QUrl(page))
            history->back();
        else
            web_->setUrl(QUrl(page));
        return;
    }
    web_->back();
}

void WebBrowserView::update_buttons() {
    // The page's own actions, not its history: asking an unstarted page for its history
    // crashes this web engine.
    const bool source = !source_of_.isEmpty();
    back_->setEnabled(source || web_->pageAction(QWebEnginePage::Back)->isEnabled());
    back_->setToolTip(source ? QStringLiteral("Back to the page") : QStringLiteral("Back"));
    forward_->setEnabled(web_->pageAction(QWebEnginePage::Forward)->isEnabled());
    const QString icon = loading_ ? QStringLiteral("nav-stop") : QStringLiteral("refresh");
    reload_->setToolTip(loading_ ? QStringLiteral("Stop") : QStringLiteral("Reload"));
    if (reload_->property("hd_icon").toString() != icon) {
        reload_->setProperty("hd_icon", icon);
        reload_->setIcon(QIcon(line_icon(icon, 12, colors().TEXT)));
    }
}

QMenu* WebBrowserView::settings_menu() {
    if (!menu_) {
        menu_ = new QMenu(this);
        menu_->setToolTipsVisible(true);
        QAction* cors = menu_->addAction(QString::fromUtf8(browser::CROSS_ORIGIN_ENTRY));
        cors->setObjectName(QStringLiteral("crossOrigin"));
        cors->setCheckable(true);
        cors->setToolTip(browser::cross_origin_tooltip());
        QAction* device = menu_->addAction(QString::fromUtf8(browser::WEB_DEVICE_ENTRY));
        device->setObjectName(QStringLiteral("webDevice"));
        device->setCheckable(true);
        device->setToolTip(browser::web_device_tooltip());
        // Queued: the restart box must not open inside the menu's own event handling.
        connect(
            cors, &QAction::triggered, this, [this](bool on) { choose_cross_origin(on); },
            Qt::QueuedConnection);
        connect(
            device, &QAction::triggered, this, [this](bool on) { choose_web_device(on); },
            Qt::QueuedConnection);
        restyle();
    }
    const QList<QAction*> actions = menu_->actions();
    actions[0]->setChecked(browser::cross_origin_allowed());
    actions[1]->setChecked(web_device::is_enabled());
    return menu_;
}

void WebBrowserView::show_settings_menu() {
    QMenu* menu = settings_menu();
    menu->popup(settings_btn_->mapToGlobal(QPoint(0, settings_btn_->height())));
}

namespace {

void show_restart_box(QWidget* parent, const browser::RestartNote& note) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(browser::RESTART_TITLE), note.text,
                    QMessageBox::Ok, parent);
    box.setInformativeText(note.informative);
    box.exec();
}

} // namespace

void WebBrowserView::choose_cross_origin(bool on) {
    browser::set_cross_origin_allowed(on);
    show_restart_box(this, browser::cross_origin_note(on));
}

void WebBrowserView::choose_web_device(bool on) {
    web_device::set_enabled(on);
    if (on) {
        QString error;
        if (web_device::write_shim(&error).isEmpty())
            QMessageBox::warning(this, QStringLiteral("Browser settings"),
                                 QStringLiteral("The Chrome stand-in could not be written."),
                                 QMessageBox::Ok);
        if (!error.isEmpty()) qWarning("%s", qPrintable(error));
    }
    show_restart_box(this, browser::web_device_note(on));
}

void WebBrowserView::show_download(const QString& path) {
    download_line_->setText(
        QStringLiteral("Saved %1 in %2")
            .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(QFileInfo(path).path())));
    download_line_->setToolTip(path);
    download_line_->show();
    download_hide_->start(DOWNLOAD_LINE_MS);
}

void WebBrowserView::restyle() {
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral("QWidget#browserView { background: %1; }"
                       "QLabel#browserDownload { background: %1; color: %2; border-top: 1px solid %3;"
                       " padding: 3px 8px; font-size: 11px; }")
            .arg(c.SURFACE_CHROME, c.TEXT_MUTED, c.BORDER));
    nav_row_->setStyleSheet(
        QStringLiteral("QWidget#browserNav { background: %1; border-bottom: 1px solid %2; }"
                       "QToolButton { border: none; border-radius: 4px; background: transparent; }"
                       "QToolButton:hover, QToolButton:checked { background: %3; }"
                       "QToolButton:disabled { background: transparent; }")
            .arg(c.SURFACE_CHROME, c.BORDER, c.SURFACE_HOVER));
    bar_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                       " padding: 2px 7px; font-size: 11px; selection-background-color: %4; }"
                       "QLineEdit:focus { border-color: %5; }")
            .arg(c.SURFACE_TERM, c.TEXT, c.BORDER, c.SURFACE_HOVER, c.TEXT_MUTED));
    if (menu_)
        menu_->setStyleSheet(
            QStringLiteral(
                "QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px; font-size: 12px; }"
                "QMenu::item { padding: 5px 20px 5px 10px; border-radius: 3px; }"
                "QMenu::item:selected { background: %4; }")
                .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER));
    paint_page_ground();
    const QString text = c.TEXT;
    for (QToolButton* b : {back_, forward_, reload_, devtools_btn_, settings_btn_})
        b->setIcon(QIcon(line_icon(b->property("hd_icon").toString(), 12, text)));
}

void WebBrowserView::paint_page_ground() {
    // The theme's ground until the first page is in, so a new panel does not flash white; then
    // a browser's white, because a page without its own background draws black text on it.
    web_->page()->setBackgroundColor(loaded_once_ ? QColor(Qt::white) : QColor(colors().SURFACE_TERM));
}

} // namespace hd
