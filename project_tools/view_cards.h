#pragma once
// What the project and profiler views share: the middle clip of long labels, framed cards with an
// optional icon-and-title head, buttons that point and never take the focus, and the parts of
// their style sheets that are alike.
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace hd {

// `text` of at most `limit` characters stays; longer text keeps (limit - 1) / 2 characters at
// each end around "…".
QString middle_clip(const QString& text, int limit);

struct Card {
    QFrame* frame = nullptr;
    QVBoxLayout* column = nullptr;
};
// A framed box (style "card"); with a title, a head row of the icon (12 px, in `accent`, when
// `icon` is not empty) and the title (style "cardtitle").
Card make_card(QWidget* parent, const QString& title = {}, const QString& icon = {},
               const QString& accent = {});

// The views' body: a frameless scroll area filling `view` over a status label, holding the form
// (object name `form_name`) whose column the cards go into.
struct CardColumn {
    QScrollArea* scroll = nullptr;
    QWidget* form = nullptr;
    QVBoxLayout* cards = nullptr;
    QVBoxLayout* outer = nullptr; // the view's own layout; the status label goes in last
    QLabel* status = nullptr;
};
CardColumn make_card_column(QWidget* view, const QString& form_name);

// A label with a style name; word-wrapped when asked.
QLabel* styled_label(const QString& text, const QString& style, QWidget* parent, bool wrap = false);
// A button (style `style`: "ghost" or "claude") with a hand cursor that never takes the focus.
QPushButton* view_button(const QString& text, const QString& style, const QString& tooltip, QWidget* parent);

// The style sheet rules both views share, from the current palette and `accent`.
QString view_base_qss(const QString& accent);
// Scroll bars of the views (both directions when `horizontal` is set).
QString view_scrollbar_qss(bool horizontal);

} // namespace hd
