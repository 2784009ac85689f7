#pragma once
// The page of a browser panel: back, forward and reload, an address bar, and one web page on the
// process's one persistent web profile (so a sign-in holds across panels and restarts).
#include <QIcon>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;

namespace hd {

// The shared profile "harrowdeck", stored in CONFIG_DIR/browser; made on first use and owned by
// the application object, so it outlives every page built on it.
QWebEngineProfile* browser_profile();

class BrowserView : public QWidget {
    Q_OBJECT
  public:
    // Opens the address, or the home page when it is empty.
    explicit BrowserView(const QString& url = {}, QWidget* parent = nullptr);
    ~BrowserView() override;

    // Goes where an address-bar text points (see browser_address.h).
    void load(const QString& text);
    // The current address; "" for a blank page.
    QString url() const;
    void focus_bar();
    // Ends any loading.
    void stop();
    void restyle();

    QLineEdit* address_bar() const { return bar_; }
    QWebEngineView* page_view() const { return web_; }
    QToolButton* back_button() const { return back_; }
    QToolButton* forward_button() const { return forward_; }
    QToolButton* reload_button() const { return reload_; }

  signals:
    void titleChanged(const QString& text);
    void iconChanged(const QIcon& icon);
    void urlChanged(const QString& text);

  private:
    void follow_url();
    void update_buttons();
    void paint_page_ground();
    QToolButton* nav_button(const QString& icon, const QString& tip);

    QWebEngineView* web_ = nullptr;
    QLineEdit* bar_ = nullptr;
    QWidget* nav_row_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* reload_ = nullptr;
    bool loading_ = false;
    bool loaded_once_ = false;
};

} // namespace hd
