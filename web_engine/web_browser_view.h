#pragma once
// The page of a browser panel: back, forward and reload, an address bar, the developer tools and
// the browser settings, over one web page on the process's one persistent web profile (so a
// sign-in holds across panels and restarts). The developer tools show under the page on demand.
// Part of the web engine module: the program makes it through make_browser_view().
#include "device/browser_view.h"

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace hd {

// The shared profile "harrowdeck", stored in CONFIG_DIR/browser; made on first use and owned by
// the application object, so it outlives every page built on it. Downloads are saved into
// ~/Downloads at once, under a name no other file there has.
QWebEngineProfile* browser_profile();

class WebBrowserView : public BrowserView {
    Q_OBJECT
  public:
    // Opens the address, or the home page when it is empty.
    explicit WebBrowserView(const QString& url = {}, QWidget* parent = nullptr);
    ~WebBrowserView() override;

    void load(const QString& text) override;
    QString url() const override;
    void focus_bar() override;
    // Shows or hides the developer tools under the page; without a value, flips them.
    void toggle_devtools();
    void toggle_devtools(bool show);
    bool devtools_shown() const;
    void stop() override;
    void restyle() override;

    // The settings menu's two switches, as choosing them in the menu does (the restart box
    // included).
    void choose_cross_origin(bool on);
    void choose_web_device(bool on);

    QLineEdit* address_bar() const override { return bar_; }
    QWebEngineView* page_view() const { return web_; }
    QWebEngineView* devtools_view() const { return devtools_; }
    QWebEnginePage* devtools_page() const { return devtools_page_; }
    QSplitter* splitter() const { return split_; }
    QToolButton* back_button() const { return back_; }
    QToolButton* forward_button() const { return forward_; }
    QToolButton* reload_button() const { return reload_; }
    QToolButton* devtools_button() const { return devtools_btn_; }
    QToolButton* settings_button() const { return settings_btn_; }
    // The settings menu, its switches ticked as the settings are now.
    QMenu* settings_menu();
    // The line under the page that names a finished download; hidden otherwise.
    QLabel* download_line() const { return download_line_; }

  private:
    void follow_url();
    void go_back();
    void update_buttons();
    void paint_page_ground();
    void show_settings_menu();
    void show_download(const QString& path);
    QToolButton* nav_button(const QString& icon, const QString& tip);

    QWebEngineView* web_ = nullptr;
    QWebEngineView* devtools_ = nullptr;
    QWebEnginePage* devtools_page_ = nullptr; // made on first show
    QSplitter* split_ = nullptr;
    QLineEdit* bar_ = nullptr;
    QWidget* nav_row_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* reload_ = nullptr;
    QToolButton* devtools_btn_ = nullptr;
    QToolButton* settings_btn_ = nullptr;
    QMenu* menu_ = nullptr;
    QLabel* download_line_ = nullptr;
    QTimer* download_hide_ = nullptr;
    QString source_of_; // the address whose source is on show, else ""
    bool loading_ = false;
    bool loaded_once_ = false;
};

} // namespace hd
