#pragma once
// The workbench's tabbed editor: text files in a code view with line numbers, a current-line band
// and syntax colours; images scaled to fit; anything else as a short notice. Local files are saved
// through a sibling that replaces them; files on SSH hosts are read and written in the background.
// Colours come from editor_colors() (base/palette.h) whenever a view styles itself.
#include "files/lexer.h"
#include "files/syntax_styles.h"
#include "files/text_image.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QLabel;
class QStackedWidget;
class QTabBar;

namespace hd {

inline constexpr int TAB_MAX = 28;
inline constexpr int SNIFF = 8192;
inline constexpr qint64 MAX_OPEN = 8000000;
inline constexpr int HL_WHOLE_DOC_LINES = 4000;
inline constexpr const char* EDITOR_FONT = "DejaVu Sans Mono";

// Makes the named syntax style current and re-colours every editor; an unknown name changes nothing.
void set_style(const QString& name);
QString current_style();
std::shared_ptr<const syntax::Lexer> lexer_for(const QString& path, const QString& text);
QString image_kind(const QByteArray& data);
bool is_text(const QByteArray& sample);
QString tab_label(const QString& path);
// The file's own name: the last component of a local path or an ssh location.
QString file_name_of(const QString& path);
// How a save ends: `ok`, or why not.
using SaveDone = std::function<void(bool ok, const QString& reason)>;

class CodeEdit;

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit Highlighter(CodeEdit* editor);
    ~Highlighter() override;
    void set_lexer(std::shared_ptr<const syntax::Lexer> lexer);
    const syntax::Lexer& lexer() const { return *lexer_; }
    // Lexes the whole text (long documents: the visible blocks ± 40) and re-applies the blocks
    // whose colours changed (every lexed block when `force`: new formats or a new lexer).
    void retokenize(bool force = false);
    void clear_formats() { formats_.clear(); }
    // The spans filed under a block: (column, length, token type).
    struct Span {
        int column, length;
        QString type;
        bool operator==(const Span&) const = default;
    };
    std::vector<Span> spans(int block) const;
    int lexed_blocks() const { return lexed_blocks_; }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QTextCharFormat format_for(const QString& type);
    CodeEdit* editor_;
    std::shared_ptr<const syntax::Lexer> lexer_;
    std::map<QString, QTextCharFormat> formats_;
    std::map<int, std::vector<Span>> by_block_;
    int lexed_blocks_ = 0;
};

class CodeEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CodeEdit(QWidget* parent = nullptr);
    QString path() const { return path_; }
    // `truncated`: only the start of a longer file: shown read-only, never saved over the file.
    void set_content(const QString& path, const QByteArray& bytes, bool truncated = false);
    bool save();
    // Saves, then calls `done` once the text on show is stored (true) or a save failed (false,
    // with why). An upload under way is waited for, and text typed meanwhile is saved after it.
    void save_then(SaveDone done);
    bool uploading() const { return uploading_; }
    void apply_theme();
    void set_font_px(int px);
    std::pair<int, int> visible_block_range(int margin = 40) const;
    Highlighter* highlighter() const { return highlighter_; }
    bool truncated() const { return truncated_; }
    int gutter_width() const;
    void paint_gutter(QPaintEvent* event);

  signals:
    void saved(CodeEdit* editor);
    void saveFailed(CodeEdit* editor, const QString& message);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void update_gutter_width();
    void mark_current_line();
    void fail(const QString& message);
    void settle(bool ok, const QString& reason);
    std::vector<SaveDone> waiting_;
    QString path_;
    TextImage image_;
    QString shown_;
    bool uploading_ = false;
    bool truncated_ = false;
    int font_px_ = 13;
    Highlighter* highlighter_;
    QWidget* gutter_;
    QTimer edit_timer_, scroll_timer_;
};

class ImageView : public QScrollArea {
    Q_OBJECT
  public:
    ImageView(const QString& path, const QByteArray& data, const QString& kind, QWidget* parent = nullptr);
    QString path() const { return path_; }
    QString caption() const { return caption_; }
    bool decoded() const { return !image_.isNull(); }
    void restyle();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();
    QString path_, caption_;
    QImage image_;
    QLabel* label_;
};

class BinaryView : public QWidget {
    Q_OBJECT
  public:
    BinaryView(const QString& path, qint64 size, QWidget* parent = nullptr);
    QString path() const { return path_; }
    void restyle();

  private:
    QString path_;
    QLabel *name_, *note_;
};

class EditorPane : public QWidget {
    Q_OBJECT
  public:
    explicit EditorPane(QWidget* parent = nullptr);
    void open_file(const QString& path);
    QStringList open_paths() const;
    void close_tab(int index);
    // What a tab's ✕ does: a text tab with unsaved edits asks first (Save / Don't Save / Cancel).
    // Save closes the tab once its file is stored (an upload first lands); a failed save keeps
    // it, and saveFailed says why. Other tabs close at once.
    void ask_close_tab(int index);
    void save_current();
    bool has_unsaved() const;
    // The file names of the tabs with unsaved edits, in tab order.
    QStringList unsaved_names() const;
    // Saves every tab with unsaved edits; `done` once all of them ended, false with every
    // failure's reason when any failed.
    void save_all(SaveDone done);
    QString current_caption() const;
    void apply_theme();
    void set_font_px(int px);
    int count() const { return int(editors_.size()); }
    QWidget* view(int index) const;
    QWidget* current_view() const;
    QTabBar* tabs() const { return tabs_; }
    bool fetching(const QString& path) const { return fetching_.contains(path); }

  signals:
    void dirtyChanged();
    void cursorMoved(int line, int column);
    void opened();
    void loadFailed(const QString& path, const QString& message);
    void saveFailed(const QString& path, const QString& message);

  private:
    void show_bytes(const QString& path, const QByteArray& data, qint64 size, bool truncated);
    void attach(QWidget* view, const QString& path, const QString& tooltip);
    void close_view(QWidget* view);
    void refresh_label(int index);
    void current_changed(int index);
    void report_cursor();
    void restyle_pane();
    std::vector<QWidget*> editors_;
    QTabBar* tabs_;
    QStackedWidget* stack_;
    QLabel* placeholder_;
    QSet<QString> fetching_;
    int font_px_ = 13;
};

} // namespace hd
