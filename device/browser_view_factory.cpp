#include "device/browser_view.h"

#include "base/palette.h"
#include "base/web_engine_loader.h"

#include <QLabel>
#include <QVBoxLayout>

namespace hd {
namespace {

// In place of a page the web engine cannot draw: the reason, and the address the panel was
// given (or last sent to), so the panel is saved with it and opens it once the engine is back.
class BrowserUnavailable : public BrowserView {
  public:
    BrowserUnavailable(const QString& url, const QString& reason, QWidget* parent)
        : BrowserView(parent), url_(url) {
        setObjectName(QStringLiteral("browserUnavailable"));
        setAttribute(Qt::WA_StyledBackground, true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        note_ = new QLabel(QStringLiteral("The browser could not be loaded: %1").arg(reason), this);
        note_->setObjectName(QStringLiteral("browserUnavailableNote"));
        note_->setWordWrap(true);
        note_->setAlignment(Qt::AlignCenter);
        note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(note_, 1);
        restyle();
    }

    void load(const QString& text) override {
        if (text == url_) return;
        url_ = text;
        emit urlChanged(url_);
    }
    QString url() const override { return url_; }
    void focus_bar() override {}
    void stop() override {}
    void restyle() override {
        const Colors& c = colors();
        setStyleSheet(QStringLiteral("QWidget#browserUnavailable { background: %1; }"
                                     "QLabel#browserUnavailableNote { color: %2; font-size: 12px; }")
                          .arg(c.SURFACE_TERM, c.TEXT_DIM));
    }
    QLineEdit* address_bar() const override { return nullptr; }

  private:
    QString url_;
    QLabel* note_ = nullptr;
};

} // namespace

BrowserView* make_browser_view(const QString& url, QWidget* parent) {
    if (const WebEngineTable* engine = web_engine()) return engine->make_browser_view(url, parent);
    return new BrowserUnavailable(url, web_engine_error(), parent);
}

} // namespace hd
