/*
 * Keeps a tab bar, a stack of pages and the vector tabs_ in step, so that an index into tabs_ is
 * the same tab's index in the bar. The stack also holds the placeholder as an extra page and is
 * therefore switched by widget, not by index. Opening goes through add_tab and removal through
 * close_tab; both change tabs_ before the bar, because the bar's currentChanged leads straight
 * back into current_changed, which looks the tab up in tabs_. Callbacks that may run later find
 * their tab by pointer, since indexes shift as tabs close.
 */
#include "files/editor_pane.h"

#include "base/palette.h"
#include "base/unsaved_changes.h"
#include "files/binary_view.h"
#include "files/code_edit.h"
#include "files/file_names.h"
#include "files/file_tab.h"
#include "files/image_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace hd {

EditorPane::EditorPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tabRow"));
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QTabBar;
    bar_->setExpanding(false);
    bar_->setDrawBase(false);
    bar_->setElideMode(Qt::ElideNone);
    bar_->setUsesScrollButtons(true);
    bar_->setTabsClosable(false);
    row_layout->addWidget(bar_);
    row_layout->addStretch(1);
    layout->addWidget(row);
    stack_ = new QStackedWidget;
    placeholder_ = new QLabel(QStringLiteral("Open a file from the tree"));
    placeholder_->setObjectName(QStringLiteral("editorPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(placeholder_);
    layout->addWidget(stack_, 1);
    connect(bar_, &QTabBar::currentChanged, this, &EditorPane::current_changed);
    restyle_pane();
}

// Gives null for an index outside the tabs, including the -1 an empty bar reports, so callers pass
// bar_->currentIndex() unchecked.
FileTab* EditorPane::tab(int index) const {
    return index >= 0 && index < count() ? tabs_[size_t(index)] : nullptr;
}

int EditorPane::current_index() const {
    return bar_->currentIndex();
}

QWidget* EditorPane::view(int index) const {
    FileTab* t = tab(index);
    return t ? t->view() : nullptr;
}

QWidget* EditorPane::current_view() const {
    return view(bar_->currentIndex());
}

int EditorPane::index_of(const FileTab* t) const {
    const auto it = std::find(tabs_.begin(), tabs_.end(), t);
    return it == tabs_.end() ? -1 : int(it - tabs_.begin());
}

// The first match decides: open_file and restore_file look for the path before adding, so one path
// has at most one tab.
bool EditorPane::fetching(const QString& path) const {
    for (FileTab* t : tabs_)
        if (t->path() == path) return t->file()->state() == EditorDocument::State::Loading;
    return false;
}

void EditorPane::open_file(const QString& path, int line) {
    for (int i = 0; i < count(); ++i)
        if (tabs_[size_t(i)]->path() == path) {
            bar_->setCurrentIndex(i);
            tabs_[size_t(i)]->go_to_line(line);
            return;
        }
    add_tab(path, false)->go_to_line(line);
}

// A path already open is left alone, its tab not even made current. A new tab does become current,
// so after restoring several the last one added is on show.
void EditorPane::restore_file(const QString& path, bool read_now) {
    for (FileTab* t : tabs_)
        if (t->path() == path) return;
    add_tab(path, true, read_now);
}

// Tabs that are Loading or Ready are passed over, so a read under way is not started twice and a
// Ready file is not read again.
void EditorPane::load_waiting() {
    for (FileTab* t : tabs_)
        if (t->file()->state() == EditorDocument::State::Failed ||
            t->file()->state() == EditorDocument::State::Waiting)
            t->file()->load();
}

FileTab* EditorPane::add_tab(const QString& path, bool keep_on_failure, bool read_now) {
    auto* doc = new EditorDocument(path, store_for(path), read_now);
    auto* t = new FileTab(doc);
    t->set_font_px(font_px_);
    // Must come before bar_->addTab: on an empty bar that call makes the new tab current and emits
    // currentChanged at once, and current_changed(0) has to find the tab.
    tabs_.push_back(t);
    stack_->addWidget(t);
    connect(doc, &EditorDocument::modifiedChanged, this, [this, t] {
        if (const int i = index_of(t); i >= 0) refresh_label(i);
        emit dirtyChanged();
    });
    connect(doc, &EditorDocument::saveFailed, this,
            [this, path](EditorDocument*, const QString& message) { emit saveFailed(path, message); });
    connect(doc, &EditorDocument::loadFailed, this,
            [this, t, path, keep_on_failure](EditorDocument* d, const QString& message) {
                // A wanted password is no final failure: the tab stays, even one from open_file,
                // so load_waiting can read it once the secret is known.
                if (d->error().needs_secret()) {
                    emit secretNeeded(d->error().secret_kind, d->error().secret_label);
                    return;
                }
                if (!keep_on_failure && !t->code()) close_tab(index_of(t));
                emit loadFailed(path, message);
            });
    connect(t, &FileTab::viewChanged, this, [this, t, path] {
        // FileTab emits viewChanged only when it makes a new view, not when text is reloaded into
        // the same editor, so no editor is connected twice.
        if (CodeEdit* e = t->code())
            connect(e, &QPlainTextEdit::cursorPositionChanged, this, [this, t] {
                if (tab(bar_->currentIndex()) == t) report_cursor();
            });
        // A file that finishes loading in a background tab must not take the focus from the one
        // being edited.
        if (tab(bar_->currentIndex()) == t) {
            t->view()->setFocus();
            report_cursor();
        }
        if (const int i = index_of(t); i >= 0) {
            if (auto* image = qobject_cast<ImageView*>(t->view()))
                bar_->setTabToolTip(i, path + QLatin1Char('\n') + image->caption());
        }
    });
    const int index = bar_->addTab(tab_label(path));
    bar_->setTabToolTip(index, path);
    auto* close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    close->setFixedSize(14, 14);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setObjectName(QStringLiteral("tabClose"));
    connect(close, &QToolButton::clicked, this, [this, close] {
        // The index is looked up at the click, because closing an earlier tab shifts this one: a
        // button made at index 3 sits at 2 after tab 0 closes.
        for (int i = 0; i < bar_->count(); ++i)
            if (bar_->tabButton(i, QTabBar::RightSide) == close) {
                ask_close_tab(i);
                return;
            }
    });
    bar_->setTabButton(index, QTabBar::RightSide, close);
    refresh_label(index);
    bar_->setCurrentIndex(index);
    current_changed(index);
    restyle_pane();
    emit opened();
    return t;
}

void EditorPane::refresh_label(int index) {
    FileTab* t = tab(index);
    if (!t) return;
    QString label = tab_label(t->path());
    if (t->file()->modified())
        label = QStringLiteral("• ") + (label.isEmpty() ? QStringLiteral("untitled") : label);
    bar_->setTabText(index, label);
}

QStringList EditorPane::open_paths() const {
    QStringList out;
    for (FileTab* t : tabs_)
        out << t->path();
    return out;
}

void EditorPane::close_tab(int index) {
    if (index < 0 || index >= count()) return;
    FileTab* t = tabs_[size_t(index)];
    // Erased before the bar's tab goes, since removeTab may emit currentChanged with an index that
    // already counts without this tab.
    tabs_.erase(tabs_.begin() + index);
    stack_->removeWidget(t);
    // Deferred because this can run inside a signal of the tab's own document, as with loadFailed
    // in add_tab; deleting now would destroy the sender during its emit.
    t->deleteLater();
    bar_->removeTab(index);
    current_changed(bar_->currentIndex());
    emit dirtyChanged();
    emit opened();
}

void EditorPane::ask_close_tab(int index) {
    FileTab* t = tab(index);
    if (!t) return;
    if (!t->file()->modified()) return close_tab(index);
    QPointer<FileTab> guard(t);
    const UnsavedChoice choice = ask_unsaved(this, {file_name_of(t->path())});
    if (!guard) return; // closed meanwhile
    switch (choice) {
    case UnsavedChoice::Cancel:
        return;
    case UnsavedChoice::Discard:
        return close_tab(index_of(guard));
    case UnsavedChoice::Save:
        // A failed save keeps the tab; saveFailed has told the panel why.
        guard->file()->save([this, guard](bool ok, const QString&) {
            if (ok && guard) close_tab(index_of(guard));
        });
        return;
    }
}

QStringList EditorPane::unsaved_names() const {
    QStringList out;
    for (FileTab* t : tabs_)
        if (t->file()->modified()) out << file_name_of(t->path());
    return out;
}

void EditorPane::save_all(SaveDone done) {
    std::vector<QPointer<FileTab>> dirty;
    for (FileTab* t : tabs_)
        if (t->file()->modified()) dirty.emplace_back(t);
    if (dirty.empty()) {
        done(true, {});
        return;
    }
    struct Pending {
        size_t left;
        QStringList problems;
        SaveDone done;
    };
    // The counter is full before the first save starts, so a save that ends at once cannot bring
    // it to 0 early. With three files it goes 3, 2, 1, 0, and only the last callback calls done.
    auto pending = std::make_shared<Pending>(Pending{dirty.size(), {}, std::move(done)});
    for (const QPointer<FileTab>& t : dirty) {
        const QString name = file_name_of(t->path());
        t->file()->save([pending, name](bool ok, const QString& reason) {
            // A reason that already names the file is kept as it is; otherwise "Permission denied"
            // for a.txt becomes "a.txt: Permission denied".
            if (!ok)
                pending->problems << (reason.contains(name) ? reason
                                                            : QStringLiteral("%1: %2").arg(name, reason));
            if (--pending->left == 0)
                pending->done(pending->problems.isEmpty(), pending->problems.join('\n'));
        });
    }
}

void EditorPane::save_current() {
    if (FileTab* t = tab(bar_->currentIndex()); t && t->code()) t->code()->save();
}

bool EditorPane::has_unsaved() const {
    return std::any_of(tabs_.begin(), tabs_.end(), [](FileTab* t) { return t->file()->modified(); });
}

QString EditorPane::current_caption() const {
    QWidget* v = current_view();
    if (auto* i = qobject_cast<ImageView*>(v)) return i->caption();
    if (qobject_cast<BinaryView*>(v)) return QStringLiteral("binary");
    if (FileTab* t = tab(bar_->currentIndex());
        t && t->code() && t->file()->encoding() != QLatin1String("UTF-8"))
        return t->file()->encoding();
    return {};
}

// Runs from the bar's signal and directly from add_tab and close_tab. The -1 left when the last
// tab closes brings back the placeholder.
void EditorPane::current_changed(int index) {
    FileTab* t = tab(index);
    if (!t) {
        stack_->setCurrentWidget(placeholder_);
        emit cursorMoved(0, 0);
        return;
    }
    stack_->setCurrentWidget(t);
    t->view()->setFocus();
    // A host's file is not watched: shown again, it is checked for news.
    if (is_remote(t->path())) t->file()->check_disk();
    report_cursor();
}

void EditorPane::report_cursor() {
    FileTab* t = tab(bar_->currentIndex());
    if (t && t->code()) {
        // Qt counts blocks and positions from 0, the signal from 1: the start of a file is 1, 1,
        // which leaves 0, 0 to mean no caret.
        const QTextCursor c = t->code()->textCursor();
        emit cursorMoved(c.blockNumber() + 1, c.positionInBlock() + 1);
    } else {
        emit cursorMoved(0, 0);
    }
}

void EditorPane::apply_theme() {
    for (FileTab* t : tabs_)
        t->restyle();
    restyle_pane();
}

void EditorPane::set_font_px(int px) {
    font_px_ = px;
    for (FileTab* t : tabs_)
        t->set_font_px(px);
    restyle_pane();
}

void EditorPane::restyle_pane() {
    const CodeColors& c = editor_colors();
    // Tab text is 85 percent of the code size but at least 8: 13 gives 11.05, so 11, while 8 gives
    // 6.8, so 7, raised to 8.
    const int tab_px = std::max(8, int(std::nearbyint(0.85 * font_px_)));
    // The five colours go in together, filling %1 to %5 in one pass; the next arg then takes the
    // lowest mark left, %6.
    setStyleSheet(
        QStringLiteral(
            "#tabRow { background: %1; }"
            "QTabBar { background: %1; font-size: %6px; }"
            "QTabBar::tab { background: %1; color: %2; border: none; border-right: 1px solid %3; "
            "padding: 5px 6px 5px 12px; min-width: 40px; text-align: left; }"
            "QTabBar::tab:selected { background: %4; color: %5; }"
            "QToolButton#tabClose { color: %2; font-size: 10px; border: none; background: transparent; }"
            "QToolButton#tabClose:hover { color: %5; }")
            .arg(c.CHROME, c.MUTED, c.BORDER, c.BG, c.FG)
            .arg(tab_px));
    placeholder_->setStyleSheet(
        QStringLiteral("background: %1; color: %2; font-size: %3px;").arg(c.BG, c.MUTED).arg(font_px_));
}

} // namespace hd
