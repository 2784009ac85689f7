#include "files/code_editor.h"
#include "base/number_text.h"

#include "base/atomic_file.h"
#include "base/docking_style.h"
#include "base/palette.h"
#include "base/unsaved_changes.h"
#include "base/wheel_bubble.h"
#include "files/remote_async.h"
#include "files/remote_fs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTabBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

QString& style_name() {
    static QString name = QStringLiteral("one-dark");
    return name;
}

std::vector<Highlighter*>& highlighters() {
    static std::vector<Highlighter*> all;
    return all;
}

const CodeColors& code_colors() {
    return editor_colors();
}

QString editor_scrollbars(const QString& track) {
    return scrollbar_qss(track.isEmpty() ? code_colors().CHROME : track, QStringLiteral("#33333a"),
                         QStringLiteral("#45454e"));
}

// Follows theme switches once the first editor exists.
void follow_theme() {
    static bool connected = false;
    if (connected) return;
    connected = true;
    QObject::connect(&theme_events(), &ThemeEvents::applied, [] { set_style(editor_colors().style); });
}

class Gutter : public QWidget {
  public:
    explicit Gutter(CodeEdit* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->gutter_width(), 0}; }

  protected:
    void paintEvent(QPaintEvent* event) override { editor_->paint_gutter(event); }

  private:
    CodeEdit* editor_;
};

} // namespace

void set_style(const QString& name) {
    if (!syntax::style_by_name(name)) return;
    style_name() = name;
    for (Highlighter* h : highlighters()) {
        h->clear_formats();
        h->retokenize(true);
    }
}

QString current_style() {
    return style_name();
}

std::shared_ptr<const syntax::Lexer> lexer_for(const QString& path, const QString& text) {
    if (auto l = syntax::lexer_for_filename(path)) return l;
    if (auto l = syntax::guess_lexer(text)) return l;
    return syntax::plain_lexer();
}

QString image_kind(const QByteArray& d) {
    if (d.startsWith(QByteArray::fromHex("89504E470D0A1A0A"))) return QStringLiteral("PNG");
    if (d.startsWith(QByteArray::fromHex("FFD8FF"))) return QStringLiteral("JPEG");
    if (d.startsWith("GIF87a") || d.startsWith("GIF89a")) return QStringLiteral("GIF");
    if (d.startsWith("BM")) return QStringLiteral("BMP");
    if (d.startsWith(QByteArray::fromHex("00000100"))) return QStringLiteral("ICO");
    if (d.startsWith(QByteArray("II*\0", 4)) || d.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("TIFF");
    if (d.startsWith("RIFF") && d.mid(8, 4) == "WEBP") return QStringLiteral("WEBP");
    if (d.startsWith("<?xml") || d.startsWith("<svg")) return QStringLiteral("SVG");
    return {};
}

bool is_text(const QByteArray& sample) {
    if (sample.contains('\0')) return false;
    if (valid_utf8(sample)) return true;
    return sample.size() > 4 && valid_utf8(sample.left(sample.size() - 4));
}

QString tab_label(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    QString name = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty()) name = path;
    if (name.size() <= TAB_MAX) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString ext = name.mid(dot + 1);
        if (ext.size() <= 6) return name.left(TAB_MAX - ext.size() - 2) + QStringLiteral("….") + ext;
    }
    return name.left(TAB_MAX - 1) + QStringLiteral("…");
}

QString file_name_of(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString name = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? path : name;
}

namespace {

// Whether the file exists and is marked read-only for us. As the superuser the system would let
// the write through; the file's own write bits still say what its owner meant.
bool marked_read_only(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return ::access(name.constData(), W_OK) != 0;
}

} // namespace

// The document's line count: a final line feed ends the last line, it does not start one.
int line_count(const QTextDocument* doc) {
    const int blocks = doc->blockCount();
    return blocks > 1 && doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

// Highlighter --------------------------------------------------------------------------------

Highlighter::Highlighter(CodeEdit* editor)
    : QSyntaxHighlighter(editor->document()), editor_(editor), lexer_(syntax::plain_lexer()) {
    highlighters().push_back(this);
    follow_theme();
}

Highlighter::~Highlighter() {
    std::erase(highlighters(), this);
}

void Highlighter::set_lexer(std::shared_ptr<const syntax::Lexer> lexer) {
    lexer_ = lexer ? std::move(lexer) : syntax::plain_lexer();
    retokenize(true);
}

QTextCharFormat Highlighter::format_for(const QString& type) {
    const auto it = formats_.find(type);
    if (it != formats_.end()) return it->second;
    QTextCharFormat f;
    if (const syntax::Style* style = syntax::style_by_name(style_name())) {
        const syntax::TokenStyle t = syntax::style_for(*style, type);
        if (!t.color.isEmpty()) f.setForeground(QColor(t.color));
        if (t.bold) f.setFontWeight(QFont::Bold);
        if (t.italic) f.setFontItalic(true);
    }
    formats_[type] = f;
    return f;
}

void Highlighter::retokenize(bool force) {
    QTextDocument* doc = document();
    if (!doc) return;
    const int blocks = doc->blockCount();
    int first = 0, last = blocks - 1;
    QString text;
    if (line_count(doc) > HL_WHOLE_DOC_LINES) {
        const auto range = editor_->visible_block_range();
        first = range.first;
        last = std::min(range.second, blocks - 1);
        if (first > last) return;
        QStringList lines;
        for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last;
             b = b.next())
            lines << b.text();
        text = lines.join(QLatin1Char('\n'));
    } else {
        text = doc->toPlainText();
    }
    std::map<int, std::vector<Span>> before;
    if (last == blocks - 1 && first == 0) {
        before.swap(by_block_);
    } else {
        for (int b = first; b <= last; ++b) {
            const auto it = by_block_.find(b);
            if (it == by_block_.end()) continue;
            before[b] = std::move(it->second);
            by_block_.erase(it);
        }
    }
    // Line starts, for finding a token's block by halving search.
    std::vector<int> starts{0};
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\n')) starts.push_back(i + 1);
    for (const syntax::Token& t : lexer_->tokens(text)) {
        int at = t.offset;
        for (const QString& piece : t.text.split(QLatin1Char('\n'))) {
            if (!piece.isEmpty()) {
                const auto line = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
                by_block_[first + int(line)].push_back(
                    {at - starts[size_t(line)], int(piece.size()), t.type});
            }
            at += int(piece.size()) + 1;
        }
    }
    lexed_blocks_ = last - first + 1;
    // Re-applying a block lays it out again: only those whose spans changed.
    static const std::vector<Span> none;
    auto spans_of = [](const std::map<int, std::vector<Span>>& table, int b) -> const std::vector<Span>& {
        const auto it = table.find(b);
        return it == table.end() ? none : it->second;
    };
    for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last; b = b.next())
        if (force || spans_of(before, b.blockNumber()) != spans_of(by_block_, b.blockNumber()))
            rehighlightBlock(b);
}

std::vector<Highlighter::Span> Highlighter::spans(int block) const {
    const auto it = by_block_.find(block);
    return it == by_block_.end() ? std::vector<Span>{} : it->second;
}

void Highlighter::highlightBlock(const QString&) {
    const auto it = by_block_.find(currentBlock().blockNumber());
    if (it == by_block_.end()) return;
    for (const Span& s : it->second)
        setFormat(s.column, s.length, format_for(s.type));
}

// CodeEdit -----------------------------------------------------------------------------------

CodeEdit::CodeEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    highlighter_ = new Highlighter(this);
    gutter_ = new Gutter(this);
    edit_timer_.setSingleShot(true);
    edit_timer_.setInterval(180);
    scroll_timer_.setSingleShot(true);
    scroll_timer_.setInterval(50);
    connect(&edit_timer_, &QTimer::timeout, highlighter_, [this] { highlighter_->retokenize(); });
    connect(&scroll_timer_, &QTimer::timeout, highlighter_, [this] { highlighter_->retokenize(); });
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed || added) edit_timer_.start();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (line_count(document()) > HL_WHOLE_DOC_LINES) scroll_timer_.start();
    });
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEdit::update_gutter_width);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEdit::mark_current_line);
    set_font_px(13);
    apply_theme();
}

void CodeEdit::set_content(const QString& path, const QByteArray& bytes, bool truncated) {
    path_ = path;
    truncated_ = truncated;
    image_ = decode_text(bytes);
    highlighter_->set_lexer(syntax::plain_lexer());
    setPlainText(image_.text);
    shown_ = toPlainText();
    setReadOnly(truncated);
    document()->setModified(false);
    highlighter_->set_lexer(lexer_for(path, image_.text.left(4096)));
    edit_timer_.stop();
    if (line_count(document()) > HL_WHOLE_DOC_LINES)
        QTimer::singleShot(0, highlighter_,
                           [this] { highlighter_->retokenize(true); }); // the viewport is laid out only then
}

bool CodeEdit::save() {
    if (path_.isEmpty()) return false;
    if (truncated_) {
        fail(QStringLiteral("Only the start of this file is shown (%1), so it cannot be saved from here.")
                 .arg(human_size(image_.bytes.size())));
        return false;
    }
    const QString text = toPlainText();
    const QByteArray data = text == shown_ ? image_.bytes : encode_edit(image_, text);
    if (is_remote(path_)) {
        if (uploading_) return true;
        const auto remote = parse_url(path_);
        if (!remote) {
            fail(remote.error().message);
            return false;
        }
        uploading_ = true;
        const Remote where = remote.value();
        run_async<Done>(
            this, [where, data] { return write_file(where, data); },
            [this, text, data](const Done&) {
                uploading_ = false;
                if (toPlainText() == text) {
                    image_ = decode_text(data);
                    shown_ = text;
                    document()->setModified(false);
                    emit saved(this);
                    settle(true, {});
                } else if (!waiting_.empty()) {
                    save(); // someone waits for the text on show: send that too
                }
            },
            [this](const QString& message) {
                uploading_ = false;
                fail(message);
            });
        return true;
    }
    if (marked_read_only(path_)) {
        fail(QStringLiteral("%1 is read-only, so it was not saved.").arg(file_name_of(path_)));
        return false;
    }
    const WriteResult written = write_user_file(path_, data);
    if (!written) {
        fail(written.reason.isEmpty() ? written.error : written.reason);
        return false;
    }
    image_ = decode_text(data);
    shown_ = text;
    document()->setModified(false);
    emit saved(this);
    settle(true, {});
    return true;
}

void CodeEdit::save_then(SaveDone done) {
    if (!uploading_ && !document()->isModified()) {
        done(true, {});
        return;
    }
    waiting_.push_back(std::move(done));
    if (!uploading_ && !save() && !waiting_.empty()) settle(false, QStringLiteral("Nothing to save to."));
}

void CodeEdit::fail(const QString& message) {
    emit saveFailed(this, message);
    settle(false, message);
}

void CodeEdit::settle(bool ok, const QString& reason) {
    std::vector<SaveDone> waiting;
    waiting.swap(waiting_);
    for (SaveDone& done : waiting)
        done(ok, reason);
}

void CodeEdit::apply_theme() {
    const CodeColors& c = code_colors();
    setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { background: %1; color: %2; border: none; selection-background-color: %3; "
            "selection-color: %2; }")
            .arg(c.BG, c.FG, c.SELECTION) +
        editor_scrollbars({}));
    mark_current_line();
    gutter_->update();
}

void CodeEdit::set_font_px(int px) {
    font_px_ = px;
    QFont f(QString::fromLatin1(EDITOR_FONT));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(px);
    setFont(f);
    document()->setDefaultFont(f);
    setTabStopDistance(QFontMetricsF(f).horizontalAdvance(QLatin1Char(' ')) * 4);
    update_gutter_width();
    gutter_->update();
}

int CodeEdit::gutter_width() const {
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    digits = std::max(digits, 2);
    return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEdit::update_gutter_width() {
    setViewportMargins(gutter_width(), 0, 0, 0);
    const QRect cr = contentsRect();
    gutter_->setGeometry(QRect(cr.left(), cr.top(), gutter_width(), cr.height()));
}

void CodeEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    update_gutter_width();
}

void CodeEdit::wheelEvent(QWheelEvent* event) {
    const QPoint d = wheel_deltas(event);
    if (d.x() != 0) bubble_horizontal(this, d.x());
    QPlainTextEdit::wheelEvent(event);
}

void CodeEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier)) {
        save();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CodeEdit::paint_gutter(QPaintEvent* event) {
    const CodeColors& c = code_colors();
    QPainter p(gutter_);
    p.fillRect(event->rect(), QColor(c.CHROME));
    p.setFont(font());
    const int current = textCursor().blockNumber();
    QTextBlock block = firstVisibleBlock();
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = int(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top()) {
            p.setPen(QColor(block.blockNumber() == current ? c.FG : c.MUTED));
            p.drawText(0, top, gutter_->width() - 6, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
        }
        block = block.next();
        top += height;
    }
}

void CodeEdit::mark_current_line() {
    QTextEdit::ExtraSelection band;
    band.format.setBackground(QColor(code_colors().CURLINE));
    band.format.setProperty(QTextFormat::FullWidthSelection, true);
    band.cursor = textCursor();
    band.cursor.clearSelection();
    setExtraSelections({band});
    gutter_->update();
}

std::pair<int, int> CodeEdit::visible_block_range(int margin) const {
    QTextBlock block = firstVisibleBlock();
    const int first = block.blockNumber();
    int last = first;
    const int bottom = viewport()->height();
    double top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= bottom) {
        last = block.blockNumber();
        top += blockBoundingRect(block).height();
        block = block.next();
    }
    return {std::max(0, first - margin), last + margin};
}

// Image and notice views ---------------------------------------------------------------------

ImageView::ImageView(const QString& path, const QByteArray& data, const QString& kind, QWidget* parent)
    : QScrollArea(parent), path_(path) {
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(true);
    label_ = new QLabel;
    label_->setAlignment(Qt::AlignCenter);
    setWidget(label_);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    image_ = reader.read();
    caption_ = QStringLiteral("%1 · %2×%3 · %4")
                   .arg(kind)
                   .arg(image_.width())
                   .arg(image_.height())
                   .arg(human_size(data.size()));
    if (image_.isNull()) label_->setText(QStringLiteral("This image could not be decoded."));
    restyle();
    fit();
}

void ImageView::fit() {
    if (image_.isNull()) return;
    const QSize room = viewport()->size();
    QImage shown = image_;
    if (image_.width() > room.width() || image_.height() > room.height())
        shown = image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label_->setPixmap(QPixmap::fromImage(shown));
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit();
}

void ImageView::restyle() {
    const CodeColors& c = code_colors();
    setStyleSheet(
        QStringLiteral("QScrollArea { background: %1; border: none; } QLabel { background: %1; color: %2; }")
            .arg(c.BG, c.MUTED) +
        editor_scrollbars(c.BG));
}

BinaryView::BinaryView(const QString& path, qint64 size, QWidget* parent) : QWidget(parent), path_(path) {
    auto* layout = new QVBoxLayout(this);
    name_ = new QLabel(tab_label(path).isEmpty() ? path : QFileInfo(path).fileName());
    note_ = new QLabel(
        QStringLiteral("Binary file · %1\n\nNot shown, because displaying it as text would be noise.")
            .arg(human_size(size)));
    for (QLabel* l : {name_, note_})
        l->setAlignment(Qt::AlignCenter);
    layout->addStretch(1);
    layout->addWidget(name_);
    layout->addWidget(note_);
    layout->addStretch(1);
    setAutoFillBackground(true);
    restyle();
}

void BinaryView::restyle() {
    const CodeColors& c = code_colors();
    setStyleSheet(QStringLiteral("background: %1;").arg(c.BG));
    name_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(c.FG));
    note_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(c.MUTED));
}

// EditorPane ---------------------------------------------------------------------------------

namespace {

QString view_path(QWidget* w) {
    if (auto* e = qobject_cast<CodeEdit*>(w)) return e->path();
    if (auto* i = qobject_cast<ImageView*>(w)) return i->path();
    if (auto* b = qobject_cast<BinaryView*>(w)) return b->path();
    return {};
}

} // namespace

EditorPane::EditorPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tabRow"));
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabBar;
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->setUsesScrollButtons(true);
    tabs_->setTabsClosable(false);
    row_layout->addWidget(tabs_);
    row_layout->addStretch(1);
    layout->addWidget(row);
    stack_ = new QStackedWidget;
    placeholder_ = new QLabel(QStringLiteral("Open a file from the tree"));
    placeholder_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(placeholder_);
    layout->addWidget(stack_, 1);
    connect(tabs_, &QTabBar::currentChanged, this, &EditorPane::current_changed);
    restyle_pane();
}

QWidget* EditorPane::view(int index) const {
    return index >= 0 && index < count() ? editors_[size_t(index)] : nullptr;
}

QWidget* EditorPane::current_view() const {
    return view(tabs_->currentIndex());
}

void EditorPane::open_file(const QString& path) {
    for (int i = 0; i < count(); ++i)
        if (view_path(editors_[size_t(i)]) == path) {
            tabs_->setCurrentIndex(i);
            return;
        }
    if (is_remote(path)) {
        if (fetching_.contains(path)) return;
        const auto remote = parse_url(path);
        if (!remote) {
            emit loadFailed(path, remote.error().message);
            return;
        }
        fetching_.insert(path);
        const Remote where = remote.value();
        run_async<RemoteFile>(
            this, [where] { return read_file(where); },
            [this, path](const RemoteFile& file) {
                fetching_.remove(path);
                show_bytes(path, file.data, file.data.size(), file.truncated);
            },
            [this, path](const QString& message) {
                fetching_.remove(path);
                emit loadFailed(path, message);
            });
        return;
    }
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        emit loadFailed(path, QStringLiteral("Cannot open %1: %2").arg(path, f.errorString()));
        return;
    }
    const qint64 size = f.size();
    const QByteArray data = f.read(MAX_OPEN);
    if (f.error() != QFileDevice::NoError) {
        emit loadFailed(path, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
        return;
    }
    show_bytes(path, data, size, size > data.size());
}

void EditorPane::show_bytes(const QString& path, const QByteArray& data, qint64 size, bool truncated) {
    const QString kind = image_kind(data);
    if (!kind.isEmpty() && kind != QLatin1String("SVG")) {
        auto* view = new ImageView(path, data, kind);
        attach(view, path, path + QLatin1Char('\n') + view->caption());
        return;
    }
    if (!is_text(data.left(SNIFF))) {
        attach(new BinaryView(path, size), path, path);
        return;
    }
    auto* edit = new CodeEdit;
    edit->set_font_px(font_px_);
    edit->set_content(path, data, truncated);
    connect(edit, &QPlainTextEdit::cursorPositionChanged, this, [this, edit] {
        if (current_view() == edit) report_cursor();
    });
    connect(edit, &CodeEdit::saveFailed, this,
            [this](CodeEdit* e, const QString& m) { emit saveFailed(e->path(), m); });
    connect(edit->document(), &QTextDocument::modificationChanged, this, [this, edit] {
        const auto it = std::find(editors_.begin(), editors_.end(), edit);
        if (it != editors_.end()) refresh_label(int(it - editors_.begin()));
        emit dirtyChanged();
    });
    attach(edit, path, path);
}

void EditorPane::attach(QWidget* view, const QString& path, const QString& tooltip) {
    editors_.push_back(view);
    stack_->addWidget(view);
    const int index = tabs_->addTab(tab_label(path));
    tabs_->setTabToolTip(index, tooltip);
    auto* close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    close->setFixedSize(14, 14);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setObjectName(QStringLiteral("tabClose"));
    connect(close, &QToolButton::clicked, this, [this, close] {
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabs_->tabButton(i, QTabBar::RightSide) == close) {
                ask_close_tab(i);
                return;
            }
    });
    tabs_->setTabButton(index, QTabBar::RightSide, close);
    refresh_label(index);
    tabs_->setCurrentIndex(index);
    current_changed(index);
    restyle_pane();
    emit opened();
}

void EditorPane::refresh_label(int index) {
    QWidget* v = view(index);
    QString label = tab_label(view_path(v));
    if (auto* e = qobject_cast<CodeEdit*>(v); e && e->document()->isModified())
        label = QStringLiteral("• ") + (label.isEmpty() ? QStringLiteral("untitled") : label);
    tabs_->setTabText(index, label);
}

QStringList EditorPane::open_paths() const {
    QStringList out;
    for (QWidget* v : editors_)
        out << view_path(v);
    return out;
}

void EditorPane::close_tab(int index) {
    if (index < 0 || index >= count()) return;
    QWidget* v = editors_[size_t(index)];
    editors_.erase(editors_.begin() + index);
    stack_->removeWidget(v);
    v->deleteLater();
    tabs_->removeTab(index);
    current_changed(tabs_->currentIndex());
    emit dirtyChanged();
    emit opened();
}

void EditorPane::close_view(QWidget* view) {
    const auto it = std::find(editors_.begin(), editors_.end(), view);
    if (it != editors_.end()) close_tab(int(it - editors_.begin()));
}

void EditorPane::ask_close_tab(int index) {
    auto* edit = qobject_cast<CodeEdit*>(view(index));
    if (!edit || !edit->document()->isModified()) return close_tab(index);
    QPointer<CodeEdit> guard(edit);
    const UnsavedChoice choice = ask_unsaved(this, {file_name_of(edit->path())});
    if (!guard) return; // closed meanwhile
    switch (choice) {
    case UnsavedChoice::Cancel:
        return;
    case UnsavedChoice::Discard:
        return close_view(edit);
    case UnsavedChoice::Save:
        // A failed save keeps the tab; saveFailed has told the panel why.
        edit->save_then([this, guard](bool ok, const QString&) {
            if (ok && guard) close_view(guard);
        });
        return;
    }
}

QStringList EditorPane::unsaved_names() const {
    QStringList out;
    for (QWidget* v : editors_)
        if (auto* e = qobject_cast<CodeEdit*>(v); e && e->document()->isModified())
            out << file_name_of(e->path());
    return out;
}

void EditorPane::save_all(SaveDone done) {
    std::vector<QPointer<CodeEdit>> dirty;
    for (QWidget* v : editors_)
        if (auto* e = qobject_cast<CodeEdit*>(v); e && e->document()->isModified()) dirty.emplace_back(e);
    if (dirty.empty()) {
        done(true, {});
        return;
    }
    struct Pending {
        size_t left;
        QStringList problems;
        SaveDone done;
    };
    auto pending = std::make_shared<Pending>(Pending{dirty.size(), {}, std::move(done)});
    for (const QPointer<CodeEdit>& e : dirty) {
        const QString name = file_name_of(e->path());
        e->save_then([pending, name](bool ok, const QString& reason) {
            if (!ok)
                pending->problems << (reason.contains(name) ? reason
                                                            : QStringLiteral("%1: %2").arg(name, reason));
            if (--pending->left == 0)
                pending->done(pending->problems.isEmpty(), pending->problems.join('\n'));
        });
    }
}

void EditorPane::save_current() {
    if (auto* e = qobject_cast<CodeEdit*>(current_view())) e->save();
}

bool EditorPane::has_unsaved() const {
    for (QWidget* v : editors_)
        if (auto* e = qobject_cast<CodeEdit*>(v); e && e->document()->isModified()) return true;
    return false;
}

QString EditorPane::current_caption() const {
    QWidget* v = current_view();
    if (auto* i = qobject_cast<ImageView*>(v)) return i->caption();
    if (qobject_cast<BinaryView*>(v)) return QStringLiteral("binary");
    return {};
}

void EditorPane::current_changed(int index) {
    QWidget* v = view(index);
    if (!v) {
        stack_->setCurrentWidget(placeholder_);
        emit cursorMoved(0, 0);
        return;
    }
    stack_->setCurrentWidget(v);
    v->setFocus();
    report_cursor();
}

void EditorPane::report_cursor() {
    if (auto* e = qobject_cast<CodeEdit*>(current_view())) {
        const QTextCursor c = e->textCursor();
        emit cursorMoved(c.blockNumber() + 1, c.positionInBlock() + 1);
    } else {
        emit cursorMoved(0, 0);
    }
}

void EditorPane::apply_theme() {
    for (QWidget* v : editors_) {
        if (auto* e = qobject_cast<CodeEdit*>(v)) e->apply_theme();
        if (auto* i = qobject_cast<ImageView*>(v)) i->restyle();
        if (auto* b = qobject_cast<BinaryView*>(v)) b->restyle();
    }
    restyle_pane();
}

void EditorPane::set_font_px(int px) {
    font_px_ = px;
    for (QWidget* v : editors_)
        if (auto* e = qobject_cast<CodeEdit*>(v)) e->set_font_px(px);
    restyle_pane();
}

void EditorPane::restyle_pane() {
    const CodeColors& c = code_colors();
    const int tab_px = std::max(8, int(std::nearbyint(0.85 * font_px_)));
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
