/*
 * Shows a project's settings, icons, assets and facts as a scrolling column of cards, and writes
 * edited settings back to their files. reload() is the centre: it reads the project with inspect()
 * into profile_, throws the old cards away, has build() make new ones and watches the files the
 * fields came from. edits_ and fields_ map a field's key to its box and to a copy of its record;
 * save() works from these two and then queues another reload. A change on disk reaches reload()
 * through on_file_changed() and a short timer. Opening files and asking Claude mostly leave the
 * view as signals for its owner.
 */
#include "project_tools/project_view.h"

#include "base/desktop_open.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "project_tools/view_cards.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

using namespace hd::props; // the project-properties records

namespace hd {
namespace {

// An icon tile's picture: any press opens the file, a right press a menu.
class IconArt : public QLabel {
  public:
    // Both callbacks must be set, because calling an empty std::function throws.
    IconArt(std::function<void(const QPoint&)> menu, std::function<void()> open, QWidget* parent)
        : QLabel(parent), menu_(std::move(menu)), open_(std::move(open)) {}

  protected:
    // The menu gets the global position, which QMenu::exec expects. Accepting the event keeps the
    // press from going on to the parent widgets.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            menu_(event->globalPosition().toPoint());
        } else {
            open_();
        }
        event->accept();
    }

  private:
    std::function<void(const QPoint&)> menu_;
    std::function<void()> open_;
};

// The picture for the kind "apple" is stored under "macos"; other kinds are used as icon names
// unchanged.
QString kind_icon(const QString& kind) {
    return kind == QLatin1String("apple") ? QStringLiteral("macos") : kind;
}

} // namespace

// The order matters: restyle() styles status_ and asks cards_ for its count, and reload() uses
// scroll_, watcher_ and the timer, so these must exist before the two calls at the end.
ProjectView::ProjectView(const QString& root_folder, const QString& accent_color, QWidget* parent)
    : QWidget(parent), root_(root_folder), accent_(accent_color) {
    setObjectName(QStringLiteral("projectView"));
    setFocusPolicy(Qt::ClickFocus);
    // Without this attribute a plain QWidget subclass does not paint the background its style
    // sheet asks for.
    setAttribute(Qt::WA_StyledBackground, true);
    const CardColumn body = make_card_column(this, QStringLiteral("projectForm"));
    QVBoxLayout* outer = body.outer;
    scroll_ = body.scroll;
    form_ = body.form;
    cards_ = body.cards;
    status_ = body.status;
    status_->setFixedHeight(22);
    status_->setContentsMargins(14, 0, 14, 0);
    // Status texts contain what the user typed and file paths; as plain text, a "<b>" in them is
    // shown and not interpreted.
    status_->setTextFormat(Qt::PlainText);
    outer->addWidget(status_);

    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &ProjectView::on_file_changed);
    // Single shot, and started anew by each change, so a burst of file events ends in one reload
    // once the files have been quiet for RELOAD_DELAY_MS.
    reload_timer_.setSingleShot(true);
    reload_timer_.setInterval(RELOAD_DELAY_MS);
    connect(&reload_timer_, &QTimer::timeout, this, &ProjectView::reload);
    restyle();
    reload();
}

ProjectView::~ProjectView() {
    // The boxes outlive this object's members by a moment (children go last): a box losing the
    // focus as the window goes must not reach a view that is half gone.
    for (const QPointer<QLineEdit>& box : edits_)
        if (box) disconnect(box, nullptr, this, nullptr);
}

QStringList ProjectView::watched_files() const {
    return watcher_->files();
}

// Before the first save last_write_ is not valid, so changes get through. After a save, events
// within self_write_quiet_ms_ are ignored, as save() queues its own reload.
void ProjectView::on_file_changed() {
    // The view's own write is not news.
    if (last_write_.isValid() && last_write_.elapsed() < self_write_quiet_ms_) return;
    reload_timer_.start();
}

// Replaces the whole form and carries over the focused field, by key, and the scroll position. The
// steps depend on their order: signals are blocked before the focus moves, and the old boxes are
// forgotten before build() registers new ones.
void ProjectView::reload() {
    // A reload asked for by hand also covers a pending automatic one.
    reload_timer_.stop();
    QString focused_key;
    QWidget* focus = QApplication::focusWidget();
    for (auto it = edits_.begin(); it != edits_.end(); ++it) {
        if (it.value() && it.value() == focus) focused_key = it.key();
        // Tearing the form down must never save a half-typed value.
        if (it.value()) it.value()->blockSignals(true);
    }
    // The focus stays in the view while its boxes go, instead of wandering to another panel
    // (which would scroll the group to it).
    if (!focused_key.isEmpty()) setFocus(Qt::OtherFocusReason);
    // A rebuild keeps the place the user was looking at.
    const int scrolled = scroll_->verticalScrollBar()->value();
    profile_ = inspect(root_);
    edits_.clear();
    fields_.clear();
    // takeAt() hands the layout item to the caller, so it is deleted here; that does not delete
    // the widget in it. The closing stretch is an item without a widget.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deleted later and not at once because reload() can be running from a click on the
            // Refresh button, which sits in one of these cards. Until then hide() keeps the old
            // card from showing over the new ones.
            w->deleteLater();
        }
        delete item;
    }
    build();

    // The list is set up afresh because a watcher stops following a file that is removed or
    // renamed, which is how many editors save. Adding the path again picks up the new file.
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    QStringList files;
    for (const Section& s : profile_.sections)
        for (const Field& f : s.fields)
            if (!f.path.isEmpty() && QFileInfo::exists(f.path)) files << f.path;
    files.sort();
    // Several fields often live in one file, such as a name and a version, and one watch is enough
    // for it.
    files.removeDuplicates();
    if (!files.isEmpty()) watcher_->addPaths(files);

    // The key finds the new box that took the old one's place; if the field is gone, value() gives
    // null and the focus stays with the view. The box shows the value read from disk, not the
    // half-typed text.
    if (QLineEdit* box = edits_.value(focused_key)) {
        box->setFocus(Qt::OtherFocusReason);
        // The new boxes are shown on the next turn of the event loop; a hidden one cannot take
        // the focus yet.
        QTimer::singleShot(0, this, [this, focused_key] {
            if (QLineEdit* again = edits_.value(focused_key); again && !again->hasFocus())
                again->setFocus(Qt::OtherFocusReason);
        });
    }
    scroll_->verticalScrollBar()->setValue(scrolled);
    // The new form gets its size once the layout has run: put the place back then as well.
    QTimer::singleShot(0, this, [this, scrolled] { scroll_->verticalScrollBar()->setValue(scrolled); });
    emit reloaded();
}

// Cards for icons, assets and facts appear if there is something in them. The stretch comes last
// so that spare height gathers below the cards instead of spreading them apart.
void ProjectView::build() {
    cards_->addWidget(header_card());
    for (const Section& s : profile_.sections)
        cards_->addWidget(section_card(s));
    if (!profile_.icons.empty()) cards_->addWidget(icons_card());
    if (!profile_.assets.empty()) cards_->addWidget(assets_card());
    if (!profile_.facts.empty()) cards_->addWidget(facts_card());
    if (profile_.empty()) cards_->addWidget(empty_card());
    cards_->addStretch(1);
}

QWidget* ProjectView::header_card() {
    Card card = make_card(form_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Shows the first five kinds at most; mid() copes with a shorter list.
    for (const QString& kind : profile_.kinds.mid(0, 5)) {
        auto* pic = new QLabel(card.frame);
        pic->setPixmap(line_icon(kind_icon(kind), 15, accent_));
        pic->setToolTip(kind);
        pic->setObjectName(QStringLiteral("kindicon"));
        row->addWidget(pic);
    }
    row->addWidget(styled_label(profile_.title.isEmpty() ? QStringLiteral("Project") : profile_.title,
                                QStringLiteral("bigtitle"), card.frame));
    row->addStretch(1);
    QPushButton* refresh = view_button(QStringLiteral("Refresh"), QStringLiteral("ghost"),
                                       QStringLiteral("Re-read every file"), card.frame);
    connect(refresh, &QPushButton::clicked, this, &ProjectView::reload);
    row->addWidget(refresh);
    card.column->addLayout(row);
    QLabel* path = styled_label(middle_clip(root_, 54), QStringLiteral("dim"), card.frame);
    path->setToolTip(root_);
    card.column->addWidget(path);
    // Uses the same editable() test as section_card, so the number equals the boxes that can be
    // typed in. With none, the line is left out.
    int editable = 0;
    for (const Section& s : profile_.sections)
        for (const Field& f : s.fields)
            if (f.editable()) ++editable;
    if (editable > 0)
        card.column->addWidget(
            styled_label(QStringLiteral("%1 %2 editable here — press Enter or click away to save")
                             .arg(editable)
                             .arg(editable == 1 ? QStringLiteral("setting") : QStringLiteral("settings")),
                         QStringLiteral("dim"), card.frame));
    return card.frame;
}

// One grid row per field: label, value box and one action. Editable boxes are also entered in
// edits_ and fields_, which is what lets save() and reload() find them.
QWidget* ProjectView::section_card(const Section& section) {
    Card card = make_card(form_, section.name, section.icon, accent_);
    if (!section.problem.isEmpty())
        card.column->addWidget(styled_label(section.problem, QStringLiteral("problem"), card.frame, true));
    if (!section.note.isEmpty())
        card.column->addWidget(styled_label(section.note, QStringLiteral("dim"), card.frame, true));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, LABEL_W);
    grid->setColumnStretch(1, 1);
    int row = 0;
    const QString folder = QFileInfo(root_).fileName();
    for (const Field& f : section.fields) {
        QLabel* label = styled_label(f.label, QStringLiteral("fieldlabel"), card.frame);
        // Takes the first text that is not empty: hint, then note, then the label itself.
        label->setToolTip(!f.hint.isEmpty() ? f.hint : !f.note.isEmpty() ? f.note : f.label);
        grid->addWidget(label, row, 0, Qt::AlignVCenter);

        auto* box = new QLineEdit(f.value, card.frame);
        box->setMinimumWidth(90);
        // Shows a long value from its start; otherwise the cursor would sit at the end and scroll
        // the beginning out of sight.
        box->setCursorPosition(0);
        box->setToolTip(f.path.isEmpty() ? QStringLiteral("not stored as a plain value") : f.path);
        if (f.editable()) {
            box->setObjectName(QStringLiteral("value"));
            box->setPlaceholderText(f.hint);
            // Keys have to be unique over all sections, since insert() replaces an earlier entry
            // and save() would then act on the later field for both boxes.
            edits_.insert(f.key, box);
            fields_.insert(f.key, f);
            // The slot takes a copy because `f` belongs to profile_, which the next reload
            // replaces.
            const QString key = f.key;
            // Enter and leaving the box after a change both end up here.
            connect(box, &QLineEdit::editingFinished, this, [this, key] { save(key); });
        } else {
            box->setObjectName(QStringLiteral("readonly"));
            box->setReadOnly(true);
            // A read-only box can still be clicked to select and copy its text, but the Tab key
            // passes it by.
            box->setFocusPolicy(Qt::ClickFocus);
        }
        grid->addWidget(box, row, 1);

        // The request to Claude wins over the button that opens the file, so a field with both
        // gets the first. A field with neither gets an empty label in the action column.
        QWidget* action = nullptr;
        if (!f.ask.isEmpty()) {
            QPushButton* b = view_button(
                QStringLiteral("Ask Claude"), QStringLiteral("claude"),
                QStringLiteral("Hand this to Claude Code — it is more than a one-line change"), card.frame);
            // arg() binds to the literal alone, so a "%1" inside f.ask stays as it is.
            const QString request =
                f.ask + QStringLiteral("\n\n(Asked from harrowdeck's Project panel for %1.)").arg(folder);
            connect(b, &QPushButton::clicked, this, [this, request] { ask(request); });
            action = b;
        } else if (!f.path.isEmpty()) {
            QPushButton* b =
                view_button(middle_clip(QFileInfo(f.path).fileName(), 17), QStringLiteral("ghost"),
                            QStringLiteral("Open ") + rel(root_, f.path), card.frame);
            const QString path = f.path;
            connect(b, &QPushButton::clicked, this, [this, path] { emit openRequested(path); });
            action = b;
        } else {
            action = new QLabel(card.frame);
        }
        grid->addWidget(action, row, 2);
        ++row;
        // A note takes a row of its own under the box, across columns 1 and 2. A first field with
        // a note fills rows 0 and 1, and the next field starts at row 2.
        if (!f.note.isEmpty()) {
            grid->addWidget(styled_label(f.note, QStringLiteral("note"), card.frame, true), row, 1, 1, 2);
            ++row;
        }
    }
    card.column->addLayout(grid);
    return card.frame;
}

QWidget* ProjectView::icons_card() {
    Card card = make_card(form_, QStringLiteral("Icons"), QStringLiteral("image"), accent_);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    // The tiles fill columns 0 to 3; the empty column 4 takes the spare width and keeps them to
    // the left.
    grid->setColumnStretch(4, 1);
    for (size_t i = 0; i < profile_.icons.size(); ++i) {
        // A copy, so that the callbacks below do not refer into profile_ after a reload has
        // replaced it.
        const AppIcon icon = profile_.icons[i];
        auto* tile = new QWidget(card.frame);
        tile->setFixedWidth(ICON_TILE + 20);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto* art = new IconArt([this, icon](const QPoint& at) { icon_menu(icon, at); },
                                [path = icon.path] { open_with_desktop(path); }, tile);
        art->setObjectName(QStringLiteral("iconart"));
        art->setFixedSize(ICON_TILE, ICON_TILE);
        art->setAlignment(Qt::AlignCenter);
        art->setCursor(Qt::PointingHandCursor);
        art->setToolTip(icon.path + QStringLiteral("\nClick to open · right-click for more"));
        QImageReader reader(icon.path);
        // Applies the rotation stored in the picture's metadata, such as the EXIF orientation.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        // A format Qt cannot read, or a missing file, gives a null image and the generic icon
        // instead. Other pictures are fitted into 48 by 48 with their shape kept: 1024 by 512
        // becomes 48 by 24, and small ones are enlarged.
        if (!image.isNull()) {
            art->setPixmap(
                QPixmap::fromImage(image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } else {
            art->setPixmap(line_icon(QStringLiteral("image"), 22, colors().TEXT_MUTED));
        }
        column->addWidget(art, 0, Qt::AlignHCenter);
        QLabel* label = styled_label(icon.label, QStringLiteral("fieldlabel"), tile, true);
        label->setToolTip(icon.label);
        column->addWidget(label);
        QLabel* size = styled_label(icon.size_text(), QStringLiteral("note"), tile);
        size->setToolTip(icon.detail.isEmpty() ? icon.path : icon.detail);
        column->addWidget(size);
        if (!icon.detail.isEmpty()) {
            QLabel* detail = styled_label(middle_clip(icon.detail, 12), QStringLiteral("note"), tile);
            detail->setToolTip(icon.detail);
            column->addWidget(detail);
        }
        column->addStretch(1);
        // Four tiles to a row: tile 5 goes to row 1, column 1.
        grid->addWidget(tile, int(i / 4), int(i % 4), Qt::AlignTop);
    }
    card.column->addLayout(grid);
    card.column->addWidget(
        styled_label(QStringLiteral("An icon set is many files at many sizes. If a generator is "
                                    "configured, change the source image and re-run it rather than "
                                    "editing the generated sizes."),
                     QStringLiteral("note"), card.frame, true));
    return card.frame;
}

// exec() waits for the choice and returns null when the menu is dismissed, in which case none of
// the branches below applies.
void ProjectView::icon_menu(const AppIcon& icon, const QPoint& at) {
    QMenu menu(this);
    const Colors& c = colors();
    menu.setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px;"
                                      " font-size: 11px; }"
                                      "QMenu::item { padding: 5px 18px 5px 10px; border-radius: 3px; }"
                                      "QMenu::item:selected { background: %4; }")
                           .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER));
    QAction* folder = menu.addAction(QStringLiteral("Open in the file browser"));
    QAction* viewer = menu.addAction(QStringLiteral("Open with the system viewer"));
    QAction* replace = menu.addAction(QStringLiteral("Ask Claude to replace this icon set"));
    QAction* chosen = menu.exec(at);
    if (chosen == folder) {
        // Sends the folder that holds the icon, not the icon file.
        emit openRequested(QFileInfo(icon.path).absolutePath());
    } else if (chosen == viewer) {
        open_with_desktop(icon.path);
    } else if (chosen == replace) {
        ask(QStringLiteral(
                "Replace this project's app icon. The current one is %1. Generate every size each platform "
                "needs, using the project's icon generator if one is configured, and tell me what you "
                "changed.")
                .arg(rel(root_, icon.path)));
    }
}

QWidget* ProjectView::assets_card() {
    Card card = make_card(form_, QStringLiteral("Assets"), QStringLiteral("folder"), accent_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(0, 1);
    int row = 0;
    for (const AssetGroup& a : profile_.assets) {
        QLabel* label = styled_label(a.label, QStringLiteral("fieldlabel"), card.frame);
        label->setToolTip(a.path);
        grid->addWidget(label, row, 0);
        // The singular needs an exact count of one. A capped count is a lower bound, so it reads
        // "1+ files".
        const bool one = a.count == 1 && !a.capped;
        // Each arg() call fills the lowest place left: the count takes %1, the plus sign or
        // nothing %2, and the last call fills %3 and %4 together. Three files make "3 files · "
        // and the size.
        grid->addWidget(
            styled_label(QStringLiteral("%1%2 %3 · %4")
                             .arg(a.count)
                             .arg(a.capped ? QStringLiteral("+") : QString())
                             .arg(one ? QStringLiteral("file") : QStringLiteral("files"), a.size_text()),
                         QStringLiteral("note"), card.frame),
            row, 1);
        QLabel* tag = styled_label(a.declared ? QStringLiteral("declared") : QStringLiteral("found"),
                                   QStringLiteral("note"), card.frame);
        tag->setToolTip(a.declared ? QStringLiteral("listed in the project's manifest")
                                   : QStringLiteral("a folder with this name, not declared anywhere"));
        grid->addWidget(tag, row, 2);
        QPushButton* open = view_button(QStringLiteral("Open"), QStringLiteral("ghost"),
                                        QStringLiteral("Open ") + a.path, card.frame);
        const QString path = a.path;
        connect(open, &QPushButton::clicked, this, [this, path] { emit openRequested(path); });
        grid->addWidget(open, row, 3);
        ++row;
    }
    card.column->addLayout(grid);
    return card.frame;
}

// The third column shows the detail shortened to fit, and the tooltips hold it in full. A fact
// without a detail leaves that cell empty.
QWidget* ProjectView::facts_card() {
    Card card = make_card(form_, QStringLiteral("About this project"), QStringLiteral("file-code"), accent_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, LABEL_W);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const Fact& f : profile_.facts) {
        grid->addWidget(styled_label(f.label, QStringLiteral("fieldlabel"), card.frame), row, 0);
        QLabel* value = styled_label(f.value, QStringLiteral("factvalue"), card.frame, true);
        value->setToolTip(f.detail);
        grid->addWidget(value, row, 1);
        if (!f.detail.isEmpty()) {
            QLabel* detail = styled_label(middle_clip(f.detail, 34), QStringLiteral("note"), card.frame);
            detail->setToolTip(f.detail);
            grid->addWidget(detail, row, 2);
        }
        ++row;
    }
    card.column->addLayout(grid);
    return card.frame;
}

// Shown when the profile counts as empty, so that the panel explains itself and offers a next
// step.
QWidget* ProjectView::empty_card() {
    Card card = make_card(form_, QStringLiteral("Nothing to show"));
    card.column->addWidget(styled_label(
        QStringLiteral(
            "No app settings were found here. This panel reads the files a Flutter, Android, Xcode, "
            "Electron, "
            "Tauri, Python, PHP or Rust project keeps its name, version and identifiers in — if this project "
            "is one of those, it may be in a subfolder you could open as its own project."),
        QStringLiteral("dim"), card.frame, true));
    QPushButton* b = view_button(QStringLiteral("Ask Claude what this project is"), QStringLiteral("claude"),
                                 {}, card.frame);
    connect(b, &QPushButton::clicked, this, [this] {
        ask(QStringLiteral(
            "What kind of project is this, and where does it keep its app name, version and any package or "
            "bundle identifier? List the files and the keys."));
    });
    card.column->addWidget(b, 0, Qt::AlignLeft);
    return card.frame;
}

// The buttons and the icon menu send their requests through here. The view itself runs nothing;
// what happens to the request is up to whoever is connected to the signal.
void ProjectView::ask(const QString& request) {
    emit askRequested(request);
}

// Runs when a box reports the end of an edit. An unchanged value does nothing, an emptied box gets
// its old value back, and a new value is written by write_field(), whose empty answer means
// success. On failure the old value returns and the message goes to the status line.
void ProjectView::save(const QString& key) {
    QLineEdit* box = edits_.value(key);
    // A signal can arrive for a field the current form no longer has; the QPointer is null once
    // its box has been deleted.
    if (!box || !fields_.contains(key)) return;
    const Field& field = fields_[key];
    const QString typed = box->text().trimmed();
    if (typed == field.value) return;
    if (typed.isEmpty()) {
        box->setText(field.value);
        box->setCursorPosition(0);
        return;
    }
    const QString message = write_field(field, typed);
    if (!message.isEmpty()) {
        show_status(message, QLatin1String(BAD));
        box->setText(field.value);
        box->setCursorPosition(0);
        return;
    }
    // Starts the quiet time before control returns to the event loop, where the watcher's report
    // of this write arrives.
    last_write_.start();
    // Enter fires both save triggers: the second must not write again.
    box->blockSignals(true);
    show_status(QStringLiteral("%1 → %2   ·   %3").arg(field.label, typed, rel(root_, field.path)),
                QLatin1String(OK));
    // Queued and not called directly: this code runs inside a signal of the box that reload()
    // removes, and `field` refers into fields_, which reload() clears.
    QTimer::singleShot(0, this, &ProjectView::reload);
}

void ProjectView::show_status(const QString& text, const QString& color) {
    status_->setText(text);
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(color));
}

// Applies the current theme colours and, if one is given, a new accent. An empty accent keeps the
// present one. The redraw test has to come before accent_ changes, or the comparison would find no
// difference.
void ProjectView::restyle(const QString& new_accent) {
    // The card icons are drawn in the accent: a new one redraws the form.
    const bool redraw = !new_accent.isEmpty() && new_accent != accent_ && cards_->count() > 0;
    if (!new_accent.isEmpty()) accent_ = new_accent;
    const Colors& c = colors();
    // The seven colours are filled in by one arg() call, and the shared sheets are added after it,
    // so a percent sign in those is left alone. The rule for #readonly wins over the general
    // QLineEdit rule because an object name is more specific.
    setStyleSheet(
        QStringLiteral(
            "QWidget#projectView, QWidget#projectForm, QScrollArea { background: %1; border: none; }"
            "QLabel#factvalue { color: %2; font-size: 11px; }"
            "QLabel#iconart { background: %3; border: 1px solid %4; border-radius: 6px; }"
            "QLineEdit { background: %3; color: %2; border: 1px solid %4; border-radius: 4px; padding: 4px "
            "7px;"
            " font-size: 11px; selection-background-color: %5; }"
            "QLineEdit:focus { border-color: %6; }"
            "QLineEdit#readonly { background: %1; color: %7; }")
            .arg(c.SURFACE_TERM, c.TEXT, c.SURFACE_CHROME, c.BORDER, c.SURFACE_HOVER, accent_, c.TEXT_MUTED) +
        view_base_qss(accent_) + view_scrollbar_qss(true));
    // status_ has a style sheet of its own, so it is set apart from the rest. A green or red left
    // by show_status() turns to the muted colour here.
    status_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(c.TEXT_MUTED));
    // Comes last so that the new cards are drawn with the new accent.
    if (redraw) reload();
}

} // namespace hd
