#pragma once
// The region picker: one run puts an overlay on every screen, with a drawn crosshair under the
// pointer and a rubber band for the rectangle; each released rectangle is read and handed on as
// an image attachment while the run goes on.
//
// Where the desktop composites windows the overlay is see-through and the screen stays live
// under it; the overlays get out of the way for the moment a rectangle is read, so neither they
// nor the band are ever in the picture. X11 without a compositing manager paints a see-through
// window black, so there each overlay shows a still of its screen taken as the run starts, and
// the rectangles are cut from that still.
#include "chat/attachments.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QScreen;

namespace hd {

class RegionOverlay : public QWidget {
    Q_OBJECT
  public:
    struct Kept {
        QRect rect;
        int number = 0;
    };
    // `still`: the picture to show under the band (X11 without a compositor), or a null image for
    // a see-through overlay.
    RegionOverlay(QScreen* screen, const QString& accent, const QImage& still = {});

    QScreen* screen_of() const { return screen_; }
    const QImage& still() const { return still_; }
    double dpr() const;
    // Marks a taken rectangle with its number.
    void keep(const QRect& rect, int number);
    // A rectangle of this overlay in desktop coordinates.
    QRect globally(const QRect& rect) const;
    void arm_cursor();
    // Shows the overlay over the whole of its screen, above everything.
    void cover();
    void set_accent(const QString& accent) { accent_ = QColor(accent); }
    QColor accent() const { return accent_; }

    const QList<Kept>& kept() const { return kept_; }
    QRect band() const { return band_; }
    std::optional<QPoint> spot() const { return spot_; }

  signals:
    void picked(const QRect& rect);
    void done();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

  private:
    void follow();

    QScreen* screen_;
    QColor accent_;
    QImage still_;
    std::optional<QPoint> press_;
    QRect band_;
    QList<Kept> kept_;
    std::optional<QPoint> spot_;
    QTimer follow_timer_;
};

class RegionCapture : public QObject {
    Q_OBJECT
  public:
    using GrabFn = std::function<std::optional<QImage>(const QRect& rect, QScreen* screen)>;
    using AccessFn = std::function<bool(bool ask)>;
    // `grab` reads a desktop rectangle (grab_region unless another is given); `access` is asked
    // before a run (screen_access unless another is given).
    RegionCapture(const QString& accent, QObject* parent = nullptr, GrabFn grab = {}, AccessFn access = {});
    ~RegionCapture() override;

    void start();
    void stop();
    bool running() const { return !overlays_.isEmpty(); }
    void set_accent(const QString& accent) { accent_ = accent; }

    // Rectangles taken so far; the bar starts again from none.
    int count() const { return count_; }
    void reset_count() { count_ = 0; }
    void set_grab(GrabFn grab) { grab_ = std::move(grab); }
    void set_access(AccessFn access) { access_ = std::move(access); }
    // Whether overlays show a still of their screen; by default (none) where the desktop does not
    // composite (desktop_composited). Tests pin it.
    void set_stills(std::optional<bool> stills) { stills_ = stills; }

    const QList<QPointer<RegionOverlay>>& overlays() const { return overlays_; }
    bool taking() const { return taking_.has_value(); }

  signals:
    void captured(const hd::Attachment& attachment);
    void failed(const QString& message);
    void denied();
    void finished();

  private:
    struct Taking {
        QPointer<RegionOverlay> overlay;
        QRect rect;
    };
    void take(RegionOverlay* overlay, const QRect& rect);
    void read_taken();

    int count_ = 0;
    GrabFn grab_;
    AccessFn access_;
    std::optional<bool> stills_;
    QString accent_;
    QList<QPointer<RegionOverlay>> overlays_;
    std::optional<Taking> taking_;
    QTimer blink_;
};

} // namespace hd
