#pragma once
// The terminal screen without a window: bytes from the program go in, a grid of cells, the
// alternate screen, a history of scrolled-off lines and the cursor come out. Our own parser
// (VtParser) reads the bytes in one pass and this class carries out what they say, straight on
// the grid: cursor, margins, tab stops, modes, pen, character sets, answers to the program. Every
// position it keeps stays inside the screen, whatever the program writes. libvterm only encodes
// keys, the mouse and pastes: it is told the program's input modes and never sees its output.
//
// The class is split over screen_model.cpp (views, history, snapshot, input encoding),
// screen_model_print.cpp (text), screen_model_control.cpp (controls, escapes, cursor, scrolling,
// erasing, resizing) and screen_model_csi.cpp (control sequences, pen, modes, answers, strings).
#include "terminal/screen_frame.h"
#include "terminal/screen_model_cell.h"
#include "terminal/screen_model_grid.h"
#include "terminal/screen_model_history.h"
#include "terminal/vt_handler.h"
#include "terminal/vt_parser.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vterm.h>

namespace hd {

class ScreenModel : private term::VtHandler {
  public:
    static constexpr int DEFAULT_HISTORY = 5000;

    ScreenModel(int rows = 24, int cols = 80, int history_lines = DEFAULT_HISTORY);
    ~ScreenModel() override;
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    // Program output. Answers the program asks for (cursor position, device attributes) go to
    // `on_reply` during the call, the bell to `on_bell`.
    void feed(std::string_view bytes);
    std::function<void(std::string_view)> on_reply;
    std::function<void()> on_bell;
    // The colours a program may ask for (OSC 4, 10, 11, 12), as 0xRRGGBB: palette entries 0 to
    // 255, then COLOR_FOREGROUND, COLOR_BACKGROUND and COLOR_CURSOR. Unset or -1: no answer.
    static constexpr int COLOR_FOREGROUND = 256;
    static constexpr int COLOR_BACKGROUND = 257;
    static constexpr int COLOR_CURSOR = 258;
    std::function<long(int slot)> color_for;

    // New grid size; text is not re-wrapped.
    void resize(int rows, int cols);
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // Cursor on the live screen, and whether the program shows it.
    int cursor_row() const { return cursor_.row; }
    int cursor_col() const { return cursor_.col; }
    bool cursor_visible() const { return modes_.cursor_visible; }
    bool alt_screen() const { return alt_active_; }
    // Mouse reporting the program asked for (VTERM_PROP_MOUSE_*), 0 for none.
    int mouse_mode() const { return modes_.mouse; }
    const QString& title() const { return title_; }

    // History and the view into it: the view is `view_offset` lines above the live screen.
    int history_size() const { return history_.size(); }
    int history_capacity() const { return history_.capacity(); }
    int view_offset() const { return view_offset_; }
    int page_step() const { return (rows_ + 1) / 2; }
    bool page_up(); // false when the view did not move
    bool page_down();
    // Moves the view `lines` up into the history (down when negative), never past its ends;
    // returns how far it moved.
    int scroll_lines(int lines);
    void scroll_to_top(); // the oldest line kept
    void scroll_to_bottom();
    void clear_history(); // also returns the view to the live screen

    // Every line has a number for as long as it is kept, in the history or on the screen: the
    // oldest kept line is first_line(), the screen's top row first_line() + history_size(), and a
    // line keeps its number while it scrolls up into the history.
    long long first_line() const { return history_.dropped(); }
    long long screen_top_line() const { return history_.dropped() + history_.size(); }
    long long view_top_line() const { return screen_top_line() - view_offset_; }
    long long end_line() const { return screen_top_line() + rows_; } // one past the last
    // Line `line` (an empty row when it is not kept); history rows are unpacked into `scratch`.
    term::RowView line_row(long long line, std::vector<term::Cell>& scratch) const;
    // Changes after which numbered positions no longer mean the same text: the alternate screen
    // switched, the history was cleared, the grid resized.
    int layout_generation() const { return layout_generation_; }

    // Row `i` of the view (0 = top). History rows are unpacked into `scratch`.
    term::RowView view_row(int i, std::vector<term::Cell>& scratch) const;
    // The view's rows at full width, blanks kept; and the text of one cell.
    QStringList view_lines() const;
    QString row_text(const term::RowView& row) const;
    void append_cell_text(QString& out, char32_t ch) const;

    // Copies the view's rows, the cursor and the view's place into `frame`.
    void snapshot(term::ScreenFrame& frame) const;

    // Rows changed since the last call, as one range of view rows; false when none.
    bool take_damage(int& first, int& last);
    void damage_all();

    // Keyboard input as the program's modes want it (cursor keys, keypad, bracketed paste).
    std::string encode_key(VTermKey key, VTermModifier mod);
    std::string encode_char(uint32_t ch, VTermModifier mod);
    // Whether the program turned on bracketed paste (mode 2004).
    bool bracketed_paste() const { return modes_.bracketed_paste; }
    // Mouse reports for a program that asked for them ("" otherwise). Buttons 1-3, 4/5 the wheel.
    std::string mouse_move(int row, int col, VTermModifier mod);
    std::string mouse_button(int button, bool pressed, VTermModifier mod);

    // Heap bytes of the screen buffers and the history, for the memory figures.
    std::size_t memory_bytes() const;

  private:
    enum Charset : uint8_t { CHARSET_ASCII, CHARSET_DEC_GRAPHICS, CHARSET_UK };
    struct Cursor {
        int row = 0;
        int col = 0;
        bool wrap_pending = false; // the last column was written: the next character wraps first
    };
    // What DECSC keeps and DECRC brings back.
    struct SavedCursor {
        Cursor cursor;
        term::Pen pen;
        bool origin = false;
        std::array<Charset, 4> charsets{};
        int shift = 0;
    };
    struct Modes {
        bool app_cursor = false; // DECCKM
        bool app_keypad = false; // DECKPAM
        bool origin = false;     // DECOM
        bool autowrap = true;    // DECAWM
        bool insert = false;     // IRM
        bool newline = false;    // LNM
        bool cursor_visible = true;
        bool lr_margins = false; // DECLRMM
        bool bracketed_paste = false;
        int mouse = 0; // VTERM_PROP_MOUSE_*
    };

    // VtHandler
    void print_ascii(const char* text, std::size_t size) override;
    void print(char32_t ch) override;
    void execute(unsigned char control) override;
    void esc_dispatch(const term::VtSequence& seq) override;
    void csi_dispatch(const term::VtSequence& seq) override;
    void osc_dispatch(std::string_view body, bool bel) override;
    void dcs_dispatch(const term::VtSequence& header, std::string_view data) override;

    term::Grid& grid() { return alt_active_ ? alt_ : primary_; }
    const term::Grid& grid() const { return alt_active_ ? alt_ : primary_; }
    void mark(int row) {
        if (row < dirty_first_) dirty_first_ = row;
        if (row > dirty_last_) dirty_last_ = row;
    }
    void mark_rows(int first, int last) {
        mark(std::max(0, first));
        mark(std::min(rows_ - 1, last));
    }

    // Text (screen_model_print.cpp)
    void put_char(char32_t ch, int width);
    void put_run(const char* text, int size);
    void combine(char32_t mark);
    void wrap_if_pending();
    void repeat_last(int count, int width);
    char32_t translate(unsigned char c) const;
    void update_translate();
    char32_t intern_cluster(const std::u32string& chars);

    // Cursor, scrolling, erasing (screen_model_control.cpp)
    int left_edge() const;  // the column a return goes to, and where the line starts for the cursor
    int right_edge() const; // one past the last column the cursor's text may use
    bool in_region() const; // the cursor inside the scroll region (rows and margins)
    void move_to(int row, int col);
    void move_to_origin(int row, int col); // 0-based, inside the region in origin mode
    void carriage_return();
    void line_feed();
    void reverse_index();
    void tab(int count);
    void back_tab(int count);
    void scroll_up(int top, int bottom, int n);
    void scroll_down(int top, int bottom, int n);
    void insert_lines(int n);
    void delete_lines(int n);
    void insert_chars(int n);
    void delete_chars(int n);
    void shift_chars(int n, int direction);
    void erase_chars(int n);
    void erase_in_display(int mode);
    void erase_in_line(int mode);
    void erase_rect(int top, int bottom, int left, int right);
    void save_cursor();
    void restore_cursor();
    void set_alt_screen(bool on, bool save_restore);
    void reset_tabs(int from);
    void full_reset();
    void soft_reset();
    void align_test();
    void resized(int rows, int cols);

    // Sequences (screen_model_csi.cpp)
    void set_mode(const term::VtSequence& seq, bool on);
    void set_dec_mode(int mode, bool on);
    void report_mode(const term::VtSequence& seq);
    void select_graphic_rendition(const term::VtSequence& seq);
    int extended_colour(const term::VtSequence& seq, int k, uint32_t& out) const;
    void set_scroll_region(int top, int bottom);
    void set_margins(int left, int right);
    void device_status(const term::VtSequence& seq);
    void answer_osc(std::string_view body, bool bel);
    void reply(std::string_view bytes);
    void tell_encoder(std::string_view sequence);

    std::string capture(const std::function<void()>& fn);
    static void output(const char* s, size_t len, void* user);

    int rows_;
    int cols_;
    term::VtParser parser_;
    term::Grid primary_;
    term::Grid alt_;
    bool alt_active_ = false;
    term::History history_;
    term::Pen pen_;
    Cursor cursor_;
    Modes modes_;
    std::array<SavedCursor, 2> saved_{}; // the normal screen's, the alternate screen's
    int top_ = 0;                        // scroll region rows [top_, bottom_)
    int bottom_ = 0;
    int left_ = 0; // margins [left_, right_) while DECLRMM is on
    int right_ = 0;
    std::vector<uint8_t> tabs_; // one per column
    std::array<Charset, 4> charsets_{};
    int shift_ = 0;          // the set in use (SI: 0, SO: 1, LS2, LS3)
    int single_shift_ = -1;  // the set the next character comes from (SS2, SS3), or -1
    bool translate_ = false; // a set other than ASCII is in use
    // The last character printed, what a repeat (REP) right after it repeats (last_width_ is 0
    // once anything else came), and the cell it went in, to which a combining mark that comes next
    // is joined until the cursor moves or the screen's cells change (a pen, mode or title change
    // keeps it).
    char32_t last_char_ = 0;
    int last_width_ = 0;
    bool can_combine_ = false;
    int last_row_ = 0;
    int last_col_ = 0;
    QString title_;
    int view_offset_ = 0;
    int layout_generation_ = 0;
    int dirty_first_ = 0;
    int dirty_last_ = -1;
    std::vector<std::u32string> clusters_;
    std::unordered_map<std::u32string, uint32_t> cluster_ids_;
    // Encodes keys, the mouse and pastes; fed only the mode changes the program asked for.
    VTerm* encoder_ = nullptr;
    std::string* capture_ = nullptr;
};

} // namespace hd
