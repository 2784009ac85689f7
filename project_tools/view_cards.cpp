/*
 * Supplies the widgets and style sheets from which card-based views are put together.
 * make_card_column() sets up the scrolling frame, make_card() creates the cards to go in it, and
 * the label and button helpers fill them. Looks are tied to object names: a helper sets the name,
 * and the rule for it in view_base_qss() does the styling, so a name changed in one place must be
 * changed in the other.
 */
#include "project_tools/view_cards.h"

#include "base/line_icons.h"
#include "base/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hd {

// Keeps both ends, where paths tend to differ. With a limit of 11, five characters stay on each
// side of the ellipsis. With 10, keep is 4 and the result is 9 long, so an even limit comes out
// one short. The limit should be at least 1, as the ellipsis is always added to a clipped text.
QString middle_clip(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    const int keep = (limit - 1) / 2;
    return text.left(keep) + QStringLiteral("…") + text.right(keep);
}

// The frame belongs to the parent but is put in no layout, so the caller adds it. With an empty
// title there is no heading row, and the icon is ignored too.
Card make_card(QWidget* parent, const QString& title, const QString& icon, const QString& accent) {
    Card card;
    card.frame = new QFrame(parent);
    card.frame->setObjectName(QStringLiteral("card"));
    card.column = new QVBoxLayout(card.frame);
    card.column->setContentsMargins(12, 10, 12, 12);
    card.column->setSpacing(8);
    if (!title.isEmpty()) {
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(6);
        if (!icon.isEmpty()) {
            auto* pic = new QLabel(card.frame);
            // The accent is drawn into the pixmap, so a new style sheet does not recolour it; the
            // card has to be built again.
            pic->setPixmap(line_icon(icon, 12, accent));
            pic->setObjectName(QStringLiteral("cardicon"));
            head->addWidget(pic);
        }
        head->addWidget(styled_label(title.toUpper(), QStringLiteral("cardtitle"), card.frame));
        head->addStretch(1);
        card.column->addLayout(head);
    }
    return card;
}

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent, bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(style);
    // Plain text keeps Qt from guessing at rich text, so a value such as "<b>x</b>" read from a
    // project file shows up as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QPushButton* view_button(const QString& text, const QString& style, const QString& tooltip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(style);
    b->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, so pressing the button does not by itself
    // make an edit box lose focus.
    b->setFocusPolicy(Qt::NoFocus);
    if (!tooltip.isEmpty()) b->setToolTip(tooltip);
    return b;
}

// The palette's colours and the accent are pasted in as values, so after a change of either the
// sheet must be made and set again.
QString view_base_qss(const QString& accent) {
    const Colors& c = colors();
    // One arg() call fills all eight places in a single pass, in list order: %1 is the sidebar
    // surface, %7 the accent and %8 the Claude colour. A new colour in the middle of the list
    // shifts the numbers after it.
    return QStringLiteral(
               "QFrame#card { background: %1; border: 1px solid %2; border-radius: 6px; }"
               "QLabel { background: transparent; }"
               "QLabel#bigtitle { color: %3; font-size: 13px; font-weight: 600; }"
               "QLabel#cardtitle { color: %4; font-size: 11px; font-weight: 600; letter-spacing: 0.4px; }"
               "QLabel#fieldlabel { color: %4; font-size: 11px; }"
               "QLabel#dim { color: %5; font-size: 11px; }"
               "QLabel#note { color: %5; font-size: 10px; }"
               "QLabel#problem { color: #f87171; font-size: 11px; }"
               "QPushButton#ghost { background: transparent; color: %5; border: 1px solid %2; border-radius: "
               "4px;"
               " padding: 3px 8px; font-size: 10px; }"
               "QPushButton#ghost:hover { background: %6; color: %3; border-color: %7; }"
               "QPushButton#claude { background: transparent; color: %8; border: 1px solid %8; "
               "border-radius: 4px;"
               " padding: 3px 8px; font-size: 10px; }"
               "QPushButton#claude:hover { background: %6; }")
        .arg(c.SURFACE_SIDEBAR, c.BORDER, c.TEXT, c.TEXT_DIM, c.TEXT_MUTED, c.SURFACE_HOVER, accent,
             QLatin1String(CLAUDE_ACCENT));
}

// The handle is 6 pixels thick, the bar's 12 less a margin of 3 on each side, so a radius of 3
// rounds its ends fully. Pass true for horizontal where a view can also scroll sideways; otherwise
// that bar gets no rules.
QString view_scrollbar_qss(bool horizontal) {
    const Colors& c = colors();
    QString qss =
        QStringLiteral(
            "QScrollBar:vertical { width: 12px; background: %1; margin: 0; }"
            "QScrollBar::handle:vertical { background: #4b4b52; min-height: 28px; border-radius: 3px;"
            " margin: 3px; }"
            "QScrollBar::handle:vertical:hover { background: %2; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(c.SURFACE_TERM, c.TEXT_MUTED);
    if (horizontal)
        qss += QStringLiteral(
                   "QScrollBar:horizontal { height: 12px; background: %1; margin: 0; }"
                   "QScrollBar::handle:horizontal { background: #4b4b52; min-width: 28px; border-radius: 3px;"
                   " margin: 3px; }"
                   "QScrollBar::handle:horizontal:hover { background: %2; }"
                   "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                   "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
                   .arg(c.SURFACE_TERM, c.TEXT_MUTED);
    return qss;
}

// The view must not have a layout yet, since Qt refuses a second one. Cards go into the returned
// cards layout, which has no stretch at its end; the caller adds one if short content should stay
// at the top.
CardColumn make_card_column(QWidget* view, const QString& form_name) {
    CardColumn c;
    c.outer = new QVBoxLayout(view);
    c.outer->setContentsMargins(0, 0, 0, 0);
    c.outer->setSpacing(0);
    c.scroll = new QScrollArea(view);
    c.scroll->setFrameShape(QFrame::NoFrame);
    // Lets the form follow the width of the view; without it the form would keep its own size.
    c.scroll->setWidgetResizable(true);
    c.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    c.form = new QWidget(c.scroll);
    c.form->setObjectName(form_name);
    c.cards = new QVBoxLayout(c.form);
    c.cards->setContentsMargins(14, 12, 14, 16);
    c.cards->setSpacing(14);
    c.scroll->setWidget(c.form);
    c.outer->addWidget(c.scroll, 1);
    // The status label is a child of the view but sits in no layout, so the caller decides where
    // it goes.
    c.status = new QLabel(view);
    c.status->setObjectName(QStringLiteral("status"));
    return c;
}

} // namespace hd
