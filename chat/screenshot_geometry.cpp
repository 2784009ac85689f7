/*
 * Works out rectangles, positions and wording for the bar and its overlays as plain functions of
 * their arguments, with no state kept between calls. Token figures come from estimate for a single
 * region and from the caller for a whole set.
 */
#include "chat/screenshot_geometry.h"

#include "chat/history_view.h"
#include "chat/screenshot.h"

#include <algorithm>

namespace hd::shot {

const QString HINT =
    QString::fromUtf8("Drag any part of the screen — each one lands in the snapshot bar as you "
                      "let go.   ⏎ or Esc to go back to it.");

QRect band_between(QPoint press, QPoint pos, QSize overlay) {
    // Only the moving end is clamped; the press point is taken as given. The inner max keeps the
    // upper bound from dropping below 0 on an empty overlay, which std::clamp does not allow.
    const QPoint held(std::clamp(pos.x(), 0, std::max(0, overlay.width() - 1)),
                      std::clamp(pos.y(), 0, std::max(0, overlay.height() - 1)));
    // Both corners count, so a drag from x 10 to x 17 is 8 wide and just meets MIN_EDGE.
    return QRect(QPoint(std::min(press.x(), held.x()), std::min(press.y(), held.y())),
                 QPoint(std::max(press.x(), held.x()), std::max(press.y(), held.y())));
}

bool big_enough(const QRect& band) {
    return band.width() >= MIN_EDGE && band.height() >= MIN_EDGE;
}

QString size_label(QSize size, double dpr) {
    return QString::fromUtf8("%1 × %2  ·  about %3 tokens")
        .arg(size.width())
        .arg(size.height())
        .arg(with_thousands(estimate(size.width(), size.height(), dpr)));
}

QRect size_label_box(const QRect& band, QSize text, QSize overlay) {
    const int w = text.width() + 14;
    const int h = text.height() + 8;
    const int bottom = band.y() + band.height();
    // The 12 is the 8 px gap plus 4 px spare. With a label 20 high on an overlay 1000 high, a band
    // ending at 960 gets it below, at 968; one ending at 980 gets it above.
    int y = bottom + h + 12 <= overlay.height() ? bottom + 8 : std::max(0, band.y() - 8 - h);
    int x = band.x();
    if (x + w > overlay.width() - 4) x = overlay.width() - 4 - w;
    return QRect(x, y, w, h);
}

QRect hint_box(QSize text, QSize overlay) {
    const int w = text.width() + 24;
    const int h = text.height() + 14;
    return QRect((overlay.width() - w) / 2, 40, w, h);
}

QList<QRect> aim_dirty(std::optional<QPoint> before, std::optional<QPoint> after) {
    QList<QRect> out;
    if (before == after) return out;
    // One spot is missing when the pointer enters or leaves. Each square reaches 27 px out from
    // its spot, 2 more than the crosshair's arms.
    for (const auto& spot : {before, after})
        if (spot) out << QRect(spot->x() - 27, spot->y() - 27, 54, 54);
    return out;
}

QPoint park_position(const QRect& available, QSize bar) {
    // A 300 × 46 bar on a usable area of 1920 × 1040 at the origin lands at (810, 903).
    return QPoint(available.x() + (available.width() - bar.width()) / 2,
                  available.bottom() - bar.height() - LIFT);
}

bool off_every_screen(const QRect& frame, const QList<QRect>& screens) {
    // With an empty list of screens the answer is true.
    return std::none_of(screens.begin(), screens.end(), [&](const QRect& s) { return s.intersects(frame); });
}

QList<int> shown_numbers(int count) {
    QList<int> out;
    // For 10 shots this gives 3 to 10; for none it starts at 1 and ends at once, leaving the list
    // empty.
    for (int n = std::max(1, count - MAX_THUMBS + 1); n <= count; ++n)
        out << n;
    return out;
}

BarTexts bar_texts(int count, qint64 tokens, const QString& problem, const QString& detail, bool blocked) {
    BarTexts t;
    // A problem outranks the empty-set note. With shots and no problem the note stays empty, and
    // the bar hides it.
    if (!problem.isEmpty()) {
        t.note = problem;
        t.note_is_problem = true;
        t.note_tip = detail;
    } else if (count == 0) {
        t.note = QStringLiteral("No snapshots yet");
    }
    const QString tip =
        QString::fromUtf8("Drag a rectangle over anything on screen. The screen stays live and "
                          "only the rectangle is ever read.\n\nTake as many as you like — they "
                          "collect here, not on the message.");
    // Blocked access changes only the start button; shots taken earlier can still be handed over
    // with Done.
    if (blocked) {
        // Linux desktops have no settings page to send the user to: the button asks again.
        t.start = QStringLiteral("Try again");
        t.start_tip = DENIED_WHY;
    } else {
        t.start = count == 0 ? QStringLiteral("Start snapshot") : QStringLiteral("Add another");
        t.start_tip = tip;
    }
    if (count == 0) {
        t.done = QStringLiteral("Done");
        t.done_tip = QStringLiteral("Nothing taken yet");
    } else {
        t.done = QString::fromUtf8("Done · %1").arg(count);
        t.done_tip = QString::fromUtf8("Attach %1 snapshot%2 to the message — about %3 tokens")
                         .arg(count)
                         .arg(count > 1 ? QStringLiteral("s") : QString())
                         .arg(with_thousands(tokens));
        t.done_enabled = true;
    }
    return t;
}

} // namespace hd::shot
