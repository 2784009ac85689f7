#pragma once
// The page of a browser panel, as the panel, the workspace and the tools see it: an address to
// go to and read back, the address bar, the styling and the stop at the end, and the page's
// title, icon and address as they change. The page itself is Qt WebEngine's, made by the web
// engine module on first use (web_engine/web_browser_view.h); where that module cannot be
// loaded, a panel says why in its place and keeps the address it was given.
#include <QIcon>
#include <QString>
#include <QWidget>

class QLineEdit;

namespace hd {

class BrowserView : public QWidget {
    Q_OBJECT
  public:
    // What Chromium puts before a page's address while it shows the page's source.
    static constexpr const char* VIEW_SOURCE = "view-source:";

    using QWidget::QWidget;

    // Goes where an address-bar text points (see browser_address.h).
    virtual void load(const QString& text) = 0;
    // The current address; "" for a blank page.
    virtual QString url() const = 0;
    virtual void focus_bar() = 0;
    // Ends any loading, the developer tools' too, and detaches the developer tools.
    virtual void stop() = 0;
    virtual void restyle() = 0;
    // The address bar; nullptr where the browser could not be loaded.
    virtual QLineEdit* address_bar() const = 0;

  signals:
    void titleChanged(const QString& text);
    void iconChanged(const QIcon& icon);
    void urlChanged(const QString& text);
};

// A new browser view that opens the address, or the home page when it is empty. The first call
// loads the web engine; when it cannot be loaded the view is a sentence saying why ("The browser
// could not be loaded: …") that keeps the address, so the panel is saved as it was.
BrowserView* make_browser_view(const QString& url = {}, QWidget* parent = nullptr);

} // namespace hd
