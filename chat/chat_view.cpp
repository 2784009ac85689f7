// The chat view: assembly, sending, conversation-level commands, slash-command hints, message-box
// sizing, busy state and keys. The look is in chat_view_style.cpp.
#include "chat/chat_view.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_status.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "chat/busy_indicator.h"
#include "chat/chat_chip.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_options.h"
#include "chat/chat_settings_menus.h"
#include "chat/chat_text.h"
#include "chat/feed_drawer.h"
#include "chat/history_view.h"
#include "chat/live_answer.h"
#include "chat/screenshot_bar.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace hd {

// Makes a title from the first line that has text: the outer trim drops leading blank lines, the
// second one drops blanks at the end of that line. A 60-character line becomes its first 40
// characters and an ellipsis.
QString chat_title(const QString& text) {
    const QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.size() > 40 ? line.left(40) + QStringLiteral("\u2026") : line;
}

namespace {

// The fixed 28 px edge is below INPUT_MIN_H (34), so a button never makes the message row taller
// than a one-line box.
QPushButton* round_button(const QString& tooltip, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(28, 28);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tooltip);
    return button;
}

QToolButton* chip_button(const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Accepts the bare command or the command followed by a blank and instructions; "/compacted" does
// not match. It expects trimmed text, which send() gives it.
bool is_compact(const QString& text) {
    return text == QLatin1String("/compact") || text.startsWith(QLatin1String("/compact "));
}

} // namespace

// Creates the conversation first, because build() reads its project path, commands and busy state.
// The widgets come next, then restyle(), which needs them to exist.
ChatView::ChatView(const QString& accent_hex, const QString& project_path, const QString& session_id,
                   const QString& permission_mode, const QString& model, const QString& shot_mode,
                   const QString& agent, const QString& tools, QWidget* parent)
    : QWidget(parent), accent_(accent_hex) {
    setObjectName(QStringLiteral("chatView"));
    // A QWidget subclass paints its style sheet's background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setAcceptDrops(true);
    ChatSetup setup;
    setup.project_path = project_path;
    setup.session_id = session_id;
    setup.permission_mode = permission_mode;
    setup.model = model;
    setup.shot_mode = shot_mode;
    setup.agent = agent;
    setup.tools = tools;
    conversation_ = new ChatConversation(setup, this);
    // send() asks through this member and expects a code: 0 sends the command as typed, 1
    // summarizes and clears, and any other value does nothing.
    ask_compact = [this](std::function<void(int)> answer) { confirm_compact(std::move(answer)); };
    ask_auto = [this](std::function<void(bool)> answer) { open_auto_warning(this, std::move(answer)); };
    build();
    restyle();
    // Items the conversation holds from its own construction came before build() connected
    // itemAdded, so they are handed to the drawer here.
    for (const FeedItem& item : conversation_->items())
        drawer_->push(item);

    // Zero timers run once control is back in the event loop, after the constructor and its caller
    // have finished. With the view as context, they are dropped if it is destroyed first.
    QTimer::singleShot(0, this, [this] { focus_input(); });
    QTimer::singleShot(0, this, [this] { autosize_input(); });
    // A saved session is replayed by the conversation itself; a fresh chat opens on the history.
    if (conversation_->session_id().isEmpty()) QTimer::singleShot(0, this, [this] { show_history(); });
}

ChatView::~ChatView() {
    // Deleting a null pointer does nothing, so it does not matter whether a bar was ever opened.
    delete shotbar_.data(); // a window of its own, not a child: it goes with the view
    conversation_->stop();
}

// The order matters. The build_ steps create the widgets that lay_out() places and the two
// connecting steps use. The page, hints and busy state are set last, since they write to those
// finished widgets.
void ChatView::build() {
    build_pages();
    build_strip();
    build_attach_bar();
    build_message_box();
    build_buttons();
    lay_out();
    follow_conversation();
    wire_controls();
    set_history_page(history_);
    sync_agent_hints();
    set_busy(conversation_->busy());
}

// The two pages: the feed with its drawer (and the answer being written under it), the history.
void ChatView::build_pages() {
    feed_ = new ChatFeed(this);
    feed_->setObjectName(QStringLiteral("chatFeed"));
    feed_->setFrameShape(QFrame::NoFrame);
    drawer_ = new FeedDrawer(feed_, this);
    drawer_->setObjectName(QStringLiteral("chatDrawer"));
    drawer_->set_accent(accent_);
    // Asked at each call rather than stored, so the drawer sees the mode the conversation has at
    // that moment.
    drawer_->current_mode = [this] { return conversation_->permission_mode(); };

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("chatStack"));
    // The first widget added becomes the current page, so the stack starts on the feed. The
    // history page is not added here but by set_history_page(), which build() calls later.
    stack_->addWidget(feed_);
    // Sits below the stack and not in it, so changing pages does not hide it. show_history() and
    // show_conversation() have to empty and refill it themselves.
    live_ = new LiveAnswer(this);
    live_->setObjectName(QStringLiteral("chatLive"));
    live_->set_accent(accent_);
    history_ = new HistoryView(accent_, conversation_->project_path(), this);
}

// The strip above the message box: the status line, the busy mark, the four chips, the meter.
void ChatView::build_strip() {
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("chatStatus"));
    // A retry line is longer than the room beside the chips: it wraps instead of being cut.
    status_->setWordWrap(true);
    // A wrapping label can be squeezed to very little; this keeps a readable column beside the
    // chips.
    status_->setMinimumWidth(80);
    status_->hide();
    busy_indicator_ = new BusyIndicator(this);
    busy_indicator_->setObjectName(QStringLiteral("chatBusy"));
    busy_indicator_->hide();
    mode_btn_ = chip_button("chatMode", this);
    model_btn_ = chip_button("chatModel", this);
    tools_btn_ = chip_button("chatTools", this);
    shotmode_btn_ = chip_button("chatShotMode", this);
    meter_ = new QLabel(this);
    meter_->setObjectName(QStringLiteral("chatMeter"));
    meter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    meter_->hide();
}

// The chips of what goes with the next message.
void ChatView::build_attach_bar() {
    attach_bar_ = new QWidget(this);
    attach_bar_->setObjectName(QStringLiteral("chatAttachBar"));
    attach_row_ = new QHBoxLayout(attach_bar_);
    attach_row_->setContentsMargins(8, 0, 8, 4);
    attach_row_->setSpacing(5);
    // The trailing stretch holds the chips to the left, so a chip has to be inserted before it,
    // not appended.
    attach_row_->addStretch(1);
    attach_bar_->hide();
}

// The message box and its "/" command pop-up.
void ChatView::build_message_box() {
    input_ = new ChatInput(this);
    input_->setObjectName(QStringLiteral("chatInput"));
    input_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    input_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    input_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The style's padding spaces the text; a document margin on top would make one line
    // taller than the box's smallest height.
    input_->document()->setDocumentMargin(0);
    // Starts from the same input_h_ that autosize_input() compares with, so field and widget agree
    // from the beginning.
    input_->setFixedHeight(input_h_);

    // The completer stays bound to this one model. set_commands() replaces just its strings, so
    // new commands need no new completer.
    cmd_model_ = new QStringListModel(this);
    cmd_model_->setObjectName(QStringLiteral("chatCommands"));
    completer_ = new QCompleter(cmd_model_, this);
    completer_->setObjectName(QStringLiteral("chatCompleter"));
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setWidget(input_);
    input_->set_completer(completer_);
}

// The round buttons right of the message box.
void ChatView::build_buttons() {
    history_btn_ =
        round_button(QStringLiteral("Past conversations in this project, grouped by subject.\n\n"
                                    "Each shows the context it is carrying \u2014 what resuming it "
                                    "re-sends before it can answer anything."),
                     this);
    // A click flips the checked state by itself; show_history() and show_conversation() then set
    // it outright, so the button matches the page however it was reached.
    history_btn_->setCheckable(true);
    history_btn_->hide(); // until there is a history page
    attach_btn_ = round_button(
        QStringLiteral("Attach images or files \u2014 or drop them here, or paste a screenshot.\n\n"
                       "Images are scaled to %1px and sent with the message (about a thousand tokens each); "
                       "anything else is sent as a path and costs nothing unless Claude opens it.")
            .arg(MAX_EDGE),
        this);
    shot_btn_ = round_button(
        QStringLiteral(
            "Grab parts of the screen.\n\nPuts a small toolbar on the desktop \u2014 drag it anywhere. "
            "Start snapshot gives you a crosshair over the live screen; drag a rectangle over "
            "anything and it lines up on the bar. Done attaches the set to this message.\n\n"
            "Only the rectangle is ever read, and a region costs a fraction of a whole screen "
            "\u2014 cropping is what makes a screenshot cheap."),
        this);
    send_btn_ = round_button(QStringLiteral("Send (\u23ce)"), this);
    history_btn_->setObjectName(QStringLiteral("chatHistoryButton"));
    attach_btn_->setObjectName(QStringLiteral("chatAttachButton"));
    shot_btn_->setObjectName(QStringLiteral("chatShotButton"));
    send_btn_->setObjectName(QStringLiteral("chatSend"));
}

// One column: the pages, the strip, the attachments, the message row.
void ChatView::lay_out() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The only item in the column with a stretch factor, so the pages get the spare height until
    // sync_live_room() caps them.
    column->addWidget(stack_, 1);
    column->addWidget(live_);
    // While an answer streams under a short feed, this takes the room below it, so the answer
    // follows the last message instead of sitting at the foot of the panel.
    column->addStretch(0);
    auto* strip = new QHBoxLayout();
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(6);
    strip->addWidget(status_, 1);
    // Keeps the chips at the right while the status label is hidden; when shown, the label takes
    // the room (it stretches, this does not), so a long line wraps as little as it can.
    strip->addStretch(0);
    strip->addWidget(busy_indicator_);
    strip->addWidget(mode_btn_);
    strip->addWidget(model_btn_);
    strip->addWidget(tools_btn_);
    strip->addWidget(shotmode_btn_);
    strip->addWidget(meter_);
    column->addLayout(strip);
    column->addWidget(attach_bar_);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(6);
    row->addWidget(input_, 1);
    // Bottom alignment keeps the buttons by the last line while the box grows up to 150 px.
    for (QPushButton* button : {history_btn_, attach_btn_, shot_btn_, send_btn_})
        row->addWidget(button, 0, Qt::AlignBottom);
    column->addLayout(row);
}

// Connects the conversation's signals to the widgets, so that actions elsewhere mostly just call
// the conversation and the display follows from what it reports.
void ChatView::follow_conversation() {
    // The view follows the conversation.
    connect(conversation_, &ChatConversation::itemAdded, drawer_, &FeedDrawer::push);
    // Connected after the drawer's own slot on the same signal. Slots run in connection order, so
    // the new item is already in the feed when its height is measured.
    connect(conversation_, &ChatConversation::itemAdded, this, [this] {
        if (!conversation_->live_text().isEmpty()) sync_live_room(true); // the feed grew
    });
    // Text that arrives while the history is open is skipped, and show_conversation() fetches the
    // whole of it later. An empty text always passes, so an answer that ends clears the label on
    // either page.
    connect(conversation_, &ChatConversation::liveTextChanged, live_, [this](const QString& text) {
        // The live answer belongs to the conversation page.
        if (!text.isEmpty() && stack_->currentWidget() != feed_) return;
        live_->set_text(text);
        sync_live_room(!text.isEmpty());
    });
    // Speaks up only for the mode waiting in offered_mode_, which on_mode_requested() sets.
    // Clearing it before the note means a later report of the same mode adds no second one.
    connect(conversation_, &ChatConversation::permissionModeApplied, this, [this](const QString& flag) {
        if (flag != offered_mode_) return;
        offered_mode_.clear();
        if (const PermissionMode* mode = find_mode(flag))
            conversation_->add_note(
                QStringLiteral("%1 is on. Send the message again to retry what was refused.")
                    .arg(mode->label));
    });
    // A reset feed also drops the attachments gathered for the next message, and the bar, meter
    // and chips are refreshed to match.
    connect(conversation_, &ChatConversation::feedReset, this, [this] {
        drawer_->reset();
        pending_.clear();
        sync_attachments();
        sync_meter();
        sync_chips();
    });
    connect(conversation_, &ChatConversation::busyChanged, this, &ChatView::set_busy);
    // Shares the label with set_busy(), so whichever spoke last is shown.
    connect(conversation_, &ChatConversation::statusChanged, this, [this](const QString& text) {
        status_->setText(text);
        status_->setVisible(!text.isEmpty());
    });
    connect(conversation_, &ChatConversation::usageChanged, this, &ChatView::sync_meter);
    connect(conversation_, &ChatConversation::commandsChanged, this, &ChatView::set_commands);
    connect(conversation_, &ChatConversation::changed, this, &ChatView::changed);
    connect(conversation_, &ChatConversation::titleChanged, this, &ChatView::titleChanged);
    connect(conversation_, &ChatConversation::modelChanged, this, &ChatView::sync_chips);
    connect(conversation_, &ChatConversation::settingsChanged, this, [this] {
        sync_agent_hints();
        sync_chips();
        drawer_->redraw(); // permission offers name the current mode
    });
    connect(drawer_, &FeedDrawer::modeRequested, this, &ChatView::on_mode_requested);
    connect(drawer_, &FeedDrawer::linkRefused, conversation_, &ChatConversation::add_note);
}

// The message box, the chips, the buttons and the send shortcuts.
void ChatView::wire_controls() {
    connect(input_, &ChatInput::attached, this, &ChatView::take_mime);
    connect(input_, &ChatInput::submit, this, &ChatView::send);
    // Both run on each edit, because a change can alter the number of lines as well as the command
    // being typed.
    connect(input_, &QPlainTextEdit::textChanged, this, [this] {
        autosize_input();
        update_completion();
    });
    // Queued, so the height is changed after the code that emitted the signal has returned and not
    // in the middle of it.
    connect(input_, &ChatInput::rewrapped, this, &ChatView::autosize_input, Qt::QueuedConnection);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            &ChatView::insert_completion);
    connect(history_btn_, &QPushButton::clicked, this, &ChatView::toggle_history);
    connect(mode_btn_, &QToolButton::clicked, this, &ChatView::mode_menu);
    connect(model_btn_, &QToolButton::clicked, this, &ChatView::model_menu);
    connect(tools_btn_, &QToolButton::clicked, this, &ChatView::tools_dialog);
    connect(shotmode_btn_, &QToolButton::clicked, this, &ChatView::shotmode_menu);
    connect(attach_btn_, &QPushButton::clicked, this, &ChatView::pick_files);
    connect(shot_btn_, &QPushButton::clicked, this, &ChatView::take_screenshot);
    connect(send_btn_, &QPushButton::clicked, this, &ChatView::send);
    // Return on the main keys and Enter on the keypad are different key codes, so each needs its
    // own shortcut.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Limits the shortcut to focus inside this view. With a window-wide one, two open chats
        // would claim the same keys and Qt would treat them as ambiguous.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ChatView::send);
    }
    connect(history_, &HistoryView::opened, this, &ChatView::open_conversation);
    connect(history_, &HistoryView::started, this, &ChatView::show_conversation);
}

void ChatView::focus_input() {
    input_->setFocus(Qt::OtherFocusReason);
}

// The entry for Enter, the button and the shortcuts. It does nothing while an answer runs or when
// there is neither text nor an attachment. A Claude "/compact" stops for a question first; with
// another agent the same text goes out like any message.
void ChatView::send() {
    const QString text = input_->toPlainText().trimmed();
    if (conversation_->busy() || (text.isEmpty() && pending_.isEmpty())) return;
    if (agent_cli(conversation_->agent()).id == AgentId::Claude && is_compact(text)) {
        // The question does not block: an answer that comes after the panel closed is dropped.
        QPointer<ChatView> self(this);
        ask_compact([self](int answer) {
            if (!self) return;
            if (answer == 1) {
                // The command is on its way: left in the box, Enter would only ask again.
                if (self->conversation_->summarize_and_clear()) self->input_->clear();
            } else if (answer == 0) {
                // The text is not carried through the question. deliver_message() reads the box
                // and checks the busy state again, as both may have changed since.
                self->deliver_message();
            }
        });
        return;
    }
    deliver_message();
}

// Hands text and attachments to the conversation and lets its result decide what is emptied here.
void ChatView::deliver_message() {
    const QString text = input_->toPlainText().trimmed();
    if (conversation_->busy() || (text.isEmpty() && pending_.isEmpty())) return;
    const SendResult result = conversation_->send(text, pending_);
    switch (result) {
    // Nothing was taken, so the text and the attachments stay for another try.
    case SendResult::Ignored:
        return;
    case SendResult::Sent:
        pending_.clear();
        input_->clear();
        sync_attachments();
        // The page is switched before scrolling, so the feed is the visible page when it is sent
        // to its end.
        show_conversation();
        drawer_->show_end(); // the user's own message, and its answer, wherever they were reading
        break;
    // Handled without using the attachments, so pending_ stays for the next message.
    case SendResult::Local:
        input_->clear();
        drawer_->show_end();
        break;
    case SendResult::Cleared:
        input_->clear();
        break;
    }
}

void ChatView::clear_conversation() {
    conversation_->clear();
    input_->clear();
}

// The session is loaded first, so show_conversation() picks up the live text of the opened
// conversation and not of the one before.
void ChatView::open_conversation(const QString& session_id) {
    conversation_->open_conversation(session_id);
    show_conversation();
}

void ChatView::stop() {
    conversation_->stop();
}

void ChatView::set_session_scope(std::function<std::optional<SessionScope>()> scope_of) {
    history_->scope_of = std::move(scope_of);
}

// Swaps the page behind the history button; null removes it and hides the button. removeWidget()
// takes the old page out of the stack without deleting it, so the built-in history view can be put
// back later.
void ChatView::set_history_page(QWidget* page) {
    if (history_page_) stack_->removeWidget(history_page_);
    history_page_ = page;
    if (page) stack_->addWidget(page);
    history_btn_->setVisible(page != nullptr);
}

void ChatView::show_history(bool focus_search) {
    if (!history_page_) return; // no history page: the feed stays
    // Every showing reads again: other panels and terminals write new transcripts.
    if (history_page_ == history_) history_->refresh();
    stack_->setCurrentWidget(history_page_);
    history_btn_->setChecked(true);
    // The live answer would otherwise stay visible under the history. Lifting the height cap next
    // gives the page the full room, whatever the length of the feed.
    live_->set_text(QString());
    sync_live_room(false);
    // Only a page other than the built-in one gets plain focus, as it has no search box known
    // here. Without the flag, focus is left where it is, which is how a fresh chat opens.
    if (focus_search) {
        if (history_page_ == history_)
            history_->focus_search();
        else
            history_page_->setFocus(Qt::OtherFocusReason);
    }
}

// Undoes what show_history() did: the answer so far is read from the conversation, since its
// updates were skipped meanwhile, and the height cap is set again if it is still being written.
void ChatView::show_conversation() {
    stack_->setCurrentWidget(feed_);
    live_->set_text(conversation_->live_text());
    sync_live_room(!conversation_->live_text().isEmpty());
    history_btn_->setChecked(false);
    focus_input();
}

// Opened by the button, the history takes the focus into its search; a second click returns to the
// chat.
void ChatView::toggle_history() {
    if (history_page_ && stack_->currentWidget() == history_page_)
        show_conversation();
    else
        show_history(true);
}

// Without a stream the cap is lifted. With one, the stack is held to the feed's content: a 100 px
// document without a frame gives 100 + 0 + 16 = 116, and one of 10 px gives 26, raised to 40. The
// stretch in lay_out() takes the room this frees.
void ChatView::sync_live_room(bool streaming) {
    if (!streaming) {
        stack_->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // The feed keeps the height of what it shows (at least a line), never more than it has.
    const int shown = int(feed_->document()->size().height()) + 2 * feed_->frameWidth() + 16;
    stack_->setMaximumHeight(std::max(shown, 40));
}

// Sending is blocked here by the disabled button, but Enter and the shortcuts do not pass through
// it, so send() tests the busy state itself. Leaving the busy state also wipes whatever status
// text was showing.
void ChatView::set_busy(bool on) {
    send_btn_->setEnabled(!on);
    if (on) {
        busy_indicator_->start();
        busy_indicator_->show();
        // The wording depends on interrupting() at the time of the call, so a change to "Stopping"
        // needs set_busy(true) to run again or a new status text.
        status_->setText(conversation_->interrupting() ? QStringLiteral("Stopping\u2026")
                                                       : QStringLiteral("\u238b to stop"));
        status_->show();
    } else {
        busy_indicator_->stop();
        busy_indicator_->hide();
        status_->clear();
        status_->hide();
    }
    // Sent after the widgets are up to date, so a listener that reads the view finds the new
    // state.
    emit busyChanged(on);
}

void ChatView::set_commands(const QStringList& names) {
    cmd_model_->setStringList(names);
}

// Both the placeholder and the command list depend on the agent, so they are renewed together at
// construction and after each settings change.
void ChatView::sync_agent_hints() {
    input_->setPlaceholderText(QStringLiteral("Message %1 \u2014 \u23ce to send, \u21e7\u23ce for a new line")
                                   .arg(agent_cli(conversation_->agent()).short_label));
    set_commands(conversation_->commands());
}

// Offers commands only while the box holds a single word that starts with a slash. "/com" can open
// the pop-up; "/compact now" hides it, because the blank means that arguments have begun.
void ChatView::update_completion() {
    const QString text = input_->toPlainText();
    QAbstractItemView* popup = completer_->popup();
    static const QRegularExpression blank(QStringLiteral("[ \t\n\r]"));
    if (!text.startsWith(QLatin1Char('/')) || text.contains(blank)) {
        popup->hide();
        return;
    }
    // The prefix has to be set before counting, since the count and the model read below are those
    // of the current prefix.
    completer_->setCompletionPrefix(text);
    if (completer_->completionCount() == 0) {
        popup->hide();
        return;
    }
    completer_->setCurrentRow(0);
    // The pop-up does not select a row by itself; this highlights the best match so that it can be
    // taken without arrow keys.
    popup->setCurrentIndex(completer_->completionModel()->index(0, 0));
    // complete() places the list at this rectangle and uses its width. The cursor's own rectangle
    // is only a sliver, so it is widened to the longest entry plus the scroll bar and 12 px.
    QRect rect = input_->cursorRect();
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width() + 12);
    completer_->complete(rect);
}

// Replacing the whole box loses nothing, as the pop-up shows only while the box holds just the
// command. The added blank makes update_completion() close the pop-up and leaves the user ready to
// type arguments.
void ChatView::insert_completion(const QString& entry) {
    input_->setPlainText(entry + QLatin1Char(' '));
    // setPlainText() puts the cursor at the start, so it is moved behind the inserted command.
    QTextCursor cursor = input_->textCursor();
    cursor.movePosition(QTextCursor::End);
    input_->setTextCursor(cursor);
}

// Follows the text within fixed limits: a natural height of 20 gives 34, 90 stays 90, and 400
// gives 150.
void ChatView::autosize_input() {
    const int height = std::clamp(input_->natural_height(), INPUT_MIN_H, INPUT_MAX_H);
    // Also ends the loop in which a new height rewraps the text and the rewrap asks for a new
    // height.
    if (height == input_h_) return;
    input_h_ = height;
    input_->setFixedHeight(height);
}

// An empty text hides the meter, so a conversation without usage figures shows no blank label.
void ChatView::sync_meter() {
    const QString text = conversation_->meter_text();
    meter_->setText(text);
    meter_->setToolTip(conversation_->meter_tooltip());
    meter_->setVisible(!text.isEmpty());
}

// Sees only keys that the focused child did not consume. The history test comes first, so Escape
// on that page just leaves it while an answer keeps running, and a second Escape interrupts.
void ChatView::keyPressEvent(QKeyEvent* event) {
    // Escape leaves the past conversations for the chat, as it leaves every page laid over it.
    if (event->key() == Qt::Key_Escape && history_page_ && stack_->currentWidget() == history_page_) {
        show_conversation();
        event->accept();
        return;
    }
    // An open command pop-up keeps Escape for itself, so closing the list does not stop the
    // answer.
    if (event->key() == Qt::Key_Escape && conversation_->busy() && !completer_->popup()->isVisible()) {
        conversation_->interrupt();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- questions -----------------------------------------------------------------------------

void ChatView::on_mode_requested(const QString& flag) {
    // An unknown flag, or the mode already in use, is ignored; asking for it again would leave a
    // note about a change that did not happen.
    const PermissionMode* mode = find_mode(flag);
    if (!mode || flag == conversation_->permission_mode()) return;
    // Said once the CLI has taken the mode (permissionModeApplied), never before.
    QPointer<ChatView> self(this);
    // The flag is stored before the call, so a permissionModeApplied sent during
    // set_permission_mode() already finds it. A refusal clears it, or a later change to that mode
    // would be taken for this offer. The guarded pointer covers an answer that comes after the
    // view is gone.
    auto take = [self, flag] {
        if (!self) return;
        self->offered_mode_ = flag;
        if (!self->conversation_->set_permission_mode(flag)) self->offered_mode_.clear();
    };
    // Only this mode needs the user's consent first; the others are taken at once.
    if (flag != QLatin1String("bypassPermissions")) {
        take();
        return;
    }
    ask_auto([take](bool yes) {
        if (yes) take();
    });
}

void ChatView::confirm_compact(std::function<void(int)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Compact this conversation?"),
                                QString(), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Usage may be missing, and a context of zero would give a meaningless share, so the figures
    // appear only when there is something to count.
    const auto usage = conversation_->usage();
    if (usage && usage->context > 0)
        box->setText(QStringLiteral("This conversation is using %1 tokens (%2% of its context window).")
                         .arg(fmt_tokens(usage->context))
                         .arg(usage_percent(usage->context, conversation_->usage_window())));
    else
        box->setText(QStringLiteral("Compact this conversation?"));
    box->setInformativeText(QStringLiteral(
        "Compacting can take a while with no progress shown, and costs roughly as many tokens as the "
        "conversation itself to summarize.<br><br><b>Summarize &amp; Clear</b> asks for a quick text-only "
        "recap, then starts a fresh conversation seeded with it \u2014 no images carried over, and a smaller "
        "footprint than compacting."));
    // The buttons are kept as pointers because the result is told from which one was clicked. In a
    // button caption "&&" shows one ampersand; a single one would mark a shortcut key.
    QPushButton* compact = box->addButton(QStringLiteral("Compact Anyway"), QMessageBox::AcceptRole);
    QPushButton* summarize =
        box->addButton(QStringLiteral("Summarize && Clear"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Enter picks the summary, the cheaper of the two ways according to the text above.
    box->setDefaultButton(summarize);
    // The box is the view's child: closing the panel closes it and no answer comes.
    connect(box, &QMessageBox::finished, box, [box, compact, summarize, answer] {
        // Cancel, Escape and closing the box all end as 2, which send() ignores, so the typed
        // command stays in the message box.
        QAbstractButton* clicked = box->clickedButton();
        answer(clicked == compact ? 0 : clicked == summarize ? 1 : 2);
    });
    box->open();
}

} // namespace hd
