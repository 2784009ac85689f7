#include "device/browser_view.h"

#include "app/base/config.h"
#include "app/base/line_icons.h"
#include "app/base/palette.h"
#include "device/browser_address.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace hd {
namespace {

// A link with a blank target, or a script opening a window, loads in the same page: a panel is
// one page.
class BrowserPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
};

QString shown_address(const QUrl& url) {
    const QString text = url.toString();
    return text == QLatin1String("about:blank") ? QString() : text;
}

} // namespace

QWebEngineProfile* browser_profile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        const QString dir = config_dir() + QStringLiteral("/browser");
        QDir().mkpath(dir + QStringLiteral("/cache"));
        // Cookies and sign-ins live here: only the user may read them.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        profile = new QWebEngineProfile(QStringLiteral("harrowdeck"), QCoreApplication::instance());
        profile->setPersistentStoragePath(dir);
        profile->setCachePath(dir + QStringLiteral("/cache"));
        profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        profile->setDownloadPath(config().home + QStringLiteral("/Downloads"));
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadRequest* download) { download->accept(); });
    }
    return profile;
}

BrowserView::BrowserView(const QString& url, QWidget* parent) : QWidget(parent) {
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
    row->addWidget(back_);
    row->addWidget(forward_);
    row->addWidget(reload_);
    row->addSpacing(4);
    row->addWidget(bar_, 1);
    column->addWidget(nav_row_);

    web_ = new QWebEngineView(this);
    web_->setPage(new BrowserPage(browser_profile(), web_));
    column->addWidget(web_, 1);

    connect(back_, &QToolButton::clicked, web_, &QWebEngineView::back);
    connect(forward_, &QToolButton::clicked, web_, &QWebEngineView::forward);
    connect(reload_, &QToolButton::clicked, this, [this] {
        if (loading_)
            web_->stop();
        else
            web_->reload();
    });
    connect(bar_, &QLineEdit::returnPressed, this, [this] {
        // The page takes the focus first, so the bar then shows the address it went to.
        const QString typed = bar_->text();
        web_->setFocus();
        load(typed);
    });
    connect(web_->pageAction(QWebEnginePage::Back), &QAction::changed, this, &BrowserView::update_buttons);
    connect(web_->pageAction(QWebEnginePage::Forward), &QAction::changed, this, &BrowserView::update_buttons);
    connect(web_, &QWebEngineView::urlChanged, this, &BrowserView::follow_url);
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
    restyle();
    update_buttons();
    load(url);
}

BrowserView::~BrowserView() {
    // A dying page still reports a blank title and address: nobody is listening by then.
    disconnect(web_, nullptr, this, nullptr);
    // The page goes before the view that parents it, while the profile is still there.
    delete web_->page();
}

QToolButton* BrowserView::nav_button(const QString& icon, const QString& tip) {
    auto* b = new QToolButton(nav_row_);
    b->setProperty("hd_icon", icon);
    b->setToolTip(tip);
    b->setFixedSize(24, 24);
    b->setIconSize(QSize(12, 12));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    return b;
}

void BrowserView::load(const QString& text) {
    web_->setUrl(QUrl(browser::address_for(text, browser::search_service())));
}

QString BrowserView::url() const {
    return shown_address(web_->url());
}

void BrowserView::focus_bar() {
    bar_->setFocus(Qt::OtherFocusReason);
    bar_->selectAll();
}

void BrowserView::stop() {
    web_->stop();
}

void BrowserView::follow_url() {
    // Never overwrite what the user is typing.
    if (!bar_->hasFocus()) bar_->setText(url());
    update_buttons();
    emit urlChanged(url());
}

void BrowserView::update_buttons() {
    // The page's own actions, not its history: asking an unstarted page for its history
    // crashes this web engine.
    back_->setEnabled(web_->pageAction(QWebEnginePage::Back)->isEnabled());
    forward_->setEnabled(web_->pageAction(QWebEnginePage::Forward)->isEnabled());
    reload_->setProperty("hd_icon", loading_ ? QStringLiteral("nav-stop") : QStringLiteral("refresh"));
    reload_->setToolTip(loading_ ? QStringLiteral("Stop") : QStringLiteral("Reload"));
    const QString text = colors().TEXT;
    for (QToolButton* b : {back_, forward_, reload_})
        b->setIcon(QIcon(line_icon(b->property("hd_icon").toString(), 12, text)));
}

void BrowserView::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("QWidget#browserView { background: %1; }").arg(c.SURFACE_TERM));
    nav_row_->setStyleSheet(
        QStringLiteral("QWidget#browserNav { background: %1; border-bottom: 1px solid %2; }"
                       "QToolButton { border: none; border-radius: 4px; background: transparent; }"
                       "QToolButton:hover { background: %3; }"
                       "QToolButton:disabled { background: transparent; }")
            .arg(c.SURFACE_CHROME, c.BORDER, c.SURFACE_HOVER));
    bar_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                       " padding: 2px 7px; font-size: 11px; selection-background-color: %4; }"
                       "QLineEdit:focus { border-color: %5; }")
            .arg(c.SURFACE_TERM, c.TEXT, c.BORDER, c.SURFACE_HOVER, c.TEXT_MUTED));
    paint_page_ground();
    update_buttons();
}

void BrowserView::paint_page_ground() {
    // The theme's ground until the first page is in, so a new panel does not flash white; then
    // a browser's white, because a page without its own background draws black text on it.
    web_->page()->setBackgroundColor(loaded_once_ ? QColor(Qt::white) : QColor(colors().SURFACE_TERM));
}

} // namespace hd
