// The chat view: assembly, sending, conversation-level commands, slash-command hints, message-box
// sizing, busy state and keys. The look is in chat_view_style.cpp.
#include "chat/chat_view.h"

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

QString chat_title(const QString& text) {
    const QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.size() > 40 ? line.left(40) + QStringLiteral("\u2026") : line;
}

namespace {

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

bool is_compact(const QString& text) {
    return text == QLatin1String("/compact") || text.startsWith(QLatin1String("/compact "));
}

} // namespace

ChatView::ChatView(const QString& accent_hex, const QString& project_path, const QString& session_id,
                   const QString& permission_mode, const QString& model, const QString& shot_mode,
                   const QString& agent, const QString& tools, QWidget* parent)
    : QWidget(parent), accent(accent_hex) {
    setObjectName(QStringLiteral("chatView"));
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
    ask_compact = [this](std::function<void(int)> answer) { confirm_compact(std::move(answer)); };
    ask_auto = [this](std::function<void(bool)> answer) { open_auto_warning(this, std::move(answer)); };
    build();
    restyle();
    for (const FeedItem& item : conversation_->items())
        drawer->push(item);

    QTimer::singleShot(0, this, [this] { focus_input(); });
    QTimer::singleShot(0, this, [this] { autosize_input(); });
    // A saved session is replayed by the conversation itself; a fresh chat opens on the history.
    if (conversation_->session_id().isEmpty()) QTimer::singleShot(0, this, [this] { show_history(); });
}

ChatView::~ChatView() {
    delete shotbar_.data(); // a window of its own, not a child: it goes with the view
    conversation_->stop();
}

void ChatView::build() {
    feed = new ChatFeed(this);
    feed->setObjectName(QStringLiteral("chatFeed"));
    feed->setFrameShape(QFrame::NoFrame);
    drawer = new FeedDrawer(feed, this);
    drawer->accent = accent;
    drawer->current_mode = [this] { return conversation_->permission_mode(); };

    stack = new QStackedWidget(this);
    stack->addWidget(feed);
    live = new LiveAnswer(this);
    live->accent = accent;
    history = new HistoryView(accent, conversation_->project_path(), this);

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("chatStatus"));
    // A retry line is longer than the room beside the chips: it wraps instead of being cut.
    status->setWordWrap(true);
    status->setMinimumWidth(80);
    status->hide();
    busy_indicator = new BusyIndicator(this);
    busy_indicator->hide();
    mode_btn = chip_button("chatMode", this);
    model_btn = chip_button("chatModel", this);
    tools_btn = chip_button("chatTools", this);
    shotmode_btn = chip_button("chatShotMode", this);
    meter = new QLabel(this);
    meter->setObjectName(QStringLiteral("chatMeter"));
    meter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    meter->hide();

    attach_bar = new QWidget(this);
    attach_bar->setObjectName(QStringLiteral("chatAttachBar"));
    attach_row = new QHBoxLayout(attach_bar);
    attach_row->setContentsMargins(8, 0, 8, 4);
    attach_row->setSpacing(5);
    attach_row->addStretch(1);
    attach_bar->hide();

    input = new ChatInput(this);
    input->setObjectName(QStringLiteral("chatInput"));
    input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    input->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The style's padding spaces the text; a document margin on top would make one line
    // taller than the box's smallest height.
    input->document()->setDocumentMargin(0);
    input->setFixedHeight(input_h_);

    cmd_model = new QStringListModel(this);
    completer = new QCompleter(cmd_model, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setWidget(input);
    input->completer = completer;

    history_btn = round_button(QStringLiteral("Past conversations in this project, grouped by subject.\n\n"
                                              "Each shows the context it is carrying \u2014 what resuming it "
                                              "re-sends before it can answer anything."),
                               this);
    history_btn->setCheckable(true);
    history_btn->hide(); // until there is a history page
    attach_btn = round_button(
        QStringLiteral("Attach images or files \u2014 or drop them here, or paste a screenshot.\n\n"
                       "Images are scaled to %1px and sent with the message (about a thousand tokens each); "
                       "anything else is sent as a path and costs nothing unless Claude opens it.")
            .arg(MAX_EDGE),
        this);
    shot_btn = round_button(
        QStringLiteral(
            "Grab parts of the screen.\n\nPuts a small toolbar on the desktop \u2014 drag it anywhere. "
            "Start snapshot gives you a crosshair over the live screen; drag a rectangle over "
            "anything and it lines up on the bar. Done attaches the set to this message.\n\n"
            "Only the rectangle is ever read, and a region costs a fraction of a whole screen "
            "\u2014 cropping is what makes a screenshot cheap."),
        this);
    send_btn = round_button(QStringLiteral("Send (\u23ce)"), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(stack, 1);
    column->addWidget(live);
    // While an answer streams under a short feed, this takes the room below it, so the answer
    // follows the last message instead of sitting at the foot of the panel.
    column->addStretch(0);
    auto* strip = new QHBoxLayout();
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(6);
    strip->addWidget(status, 1);
    // Keeps the chips at the right while the status label is hidden; when shown, the label takes
    // the room (it stretches, this does not), so a long line wraps as little as it can.
    strip->addStretch(0);
    strip->addWidget(busy_indicator);
    strip->addWidget(mode_btn);
    strip->addWidget(model_btn);
    strip->addWidget(tools_btn);
    strip->addWidget(shotmode_btn);
    strip->addWidget(meter);
    column->addLayout(strip);
    column->addWidget(attach_bar);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(6);
    row->addWidget(input, 1);
    for (QPushButton* button : {history_btn, attach_btn, shot_btn, send_btn})
        row->addWidget(button, 0, Qt::AlignBottom);
    column->addLayout(row);

    // The view follows the conversation.
    connect(conversation_, &ChatConversation::itemAdded, drawer, &FeedDrawer::push);
    connect(conversation_, &ChatConversation::itemAdded, this, [this] {
        if (!conversation_->live_text().isEmpty()) sync_live_room(true); // the feed grew
    });
    connect(conversation_, &ChatConversation::liveTextChanged, live, [this](const QString& text) {
        // The live answer belongs to the conversation page.
        if (!text.isEmpty() && stack->currentWidget() != feed) return;
        live->set_text(text);
        sync_live_room(!text.isEmpty());
    });
    connect(conversation_, &ChatConversation::permissionModeApplied, this, [this](const QString& flag) {
        if (flag != offered_mode_) return;
        offered_mode_.clear();
        if (const PermissionMode* mode = find_mode(flag))
            conversation_->add_note(
                QStringLiteral("%1 is on. Send the message again to retry what was refused.")
                    .arg(mode->label));
    });
    connect(conversation_, &ChatConversation::feedReset, this, [this] {
        drawer->reset();
        pending_.clear();
        sync_attachments();
        sync_meter();
        sync_chips();
    });
    connect(conversation_, &ChatConversation::busyChanged, this, &ChatView::set_busy);
    connect(conversation_, &ChatConversation::statusChanged, this, [this](const QString& text) {
        status->setText(text);
        status->setVisible(!text.isEmpty());
    });
    connect(conversation_, &ChatConversation::usageChanged, this, &ChatView::sync_meter);
    connect(conversation_, &ChatConversation::commandsChanged, this, &ChatView::set_commands);
    connect(conversation_, &ChatConversation::changed, this, &ChatView::changed);
    connect(conversation_, &ChatConversation::titleChanged, this, &ChatView::titleChanged);
    connect(conversation_, &ChatConversation::modelChanged, this, &ChatView::sync_chips);
    connect(conversation_, &ChatConversation::settingsChanged, this, [this] {
        sync_agent_hints();
        sync_chips();
        drawer->redraw(); // permission offers name the current mode
    });
    connect(drawer, &FeedDrawer::modeRequested, this, &ChatView::on_mode_requested);
    connect(drawer, &FeedDrawer::linkRefused, conversation_, &ChatConversation::add_note);

    connect(input, &ChatInput::attached, this, &ChatView::take_mime);
    connect(input, &ChatInput::submit, this, &ChatView::send);
    connect(input, &QPlainTextEdit::textChanged, this, [this] {
        autosize_input();
        update_completion();
    });
    connect(input, &ChatInput::rewrapped, this, &ChatView::autosize_input, Qt::QueuedConnection);
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, &ChatView::insert_completion);
    connect(history_btn, &QPushButton::clicked, this, &ChatView::toggle_history);
    connect(mode_btn, &QToolButton::clicked, this, &ChatView::mode_menu);
    connect(model_btn, &QToolButton::clicked, this, &ChatView::model_menu);
    connect(tools_btn, &QToolButton::clicked, this, &ChatView::tools_dialog);
    connect(shotmode_btn, &QToolButton::clicked, this, &ChatView::shotmode_menu);
    connect(attach_btn, &QPushButton::clicked, this, &ChatView::pick_files);
    connect(shot_btn, &QPushButton::clicked, this, &ChatView::take_screenshot);
    connect(send_btn, &QPushButton::clicked, this, &ChatView::send);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ChatView::send);
    }
    connect(history, &HistoryView::opened, this, &ChatView::open_conversation);
    connect(history, &HistoryView::started, this, &ChatView::show_conversation);
    set_history_page(history);
    sync_agent_hints();
    set_busy(conversation_->busy());
}

void ChatView::focus_input() {
    input->setFocus(Qt::OtherFocusReason);
}

void ChatView::send() {
    const QString text = input->toPlainText().trimmed();
    if (conversation_->busy() || (text.isEmpty() && pending_.isEmpty())) return;
    if (conversation_->agent() == QLatin1String("claude") && is_compact(text)) {
        // The question does not block: an answer that comes after the panel closed is dropped.
        QPointer<ChatView> self(this);
        ask_compact([self](int answer) {
            if (!self) return;
            if (answer == 1) {
                // The command is on its way: left in the box, Enter would only ask again.
                if (self->conversation_->summarize_and_clear()) self->input->clear();
            } else if (answer == 0) {
                self->deliver_message();
            }
        });
        return;
    }
    deliver_message();
}

void ChatView::deliver_message() {
    const QString text = input->toPlainText().trimmed();
    if (conversation_->busy() || (text.isEmpty() && pending_.isEmpty())) return;
    const SendResult result = conversation_->send(text, pending_);
    switch (result) {
    case SendResult::Ignored:
        return;
    case SendResult::Sent:
        pending_.clear();
        input->clear();
        sync_attachments();
        show_conversation();
        break;
    case SendResult::Local:
    case SendResult::Cleared:
        input->clear();
        break;
    }
}

void ChatView::clear_conversation() {
    conversation_->clear();
    input->clear();
}

void ChatView::open_conversation(const QString& session_id) {
    conversation_->open_conversation(session_id);
    show_conversation();
}

void ChatView::stop() {
    conversation_->stop();
}

void ChatView::set_history_page(QWidget* page) {
    if (history_page_) stack->removeWidget(history_page_);
    history_page_ = page;
    if (page) stack->addWidget(page);
    history_btn->setVisible(page != nullptr);
}

void ChatView::show_history(bool focus_search) {
    if (!history_page_) return; // no history page: the feed stays
    // Every showing reads again: other panels and terminals write new transcripts.
    if (history_page_ == history) history->refresh();
    stack->setCurrentWidget(history_page_);
    history_btn->setChecked(true);
    live->set_text(QString());
    sync_live_room(false);
    if (focus_search) {
        if (history_page_ == history)
            history->focus_search();
        else
            history_page_->setFocus(Qt::OtherFocusReason);
    }
}

void ChatView::show_conversation() {
    stack->setCurrentWidget(feed);
    live->set_text(conversation_->live_text());
    sync_live_room(!conversation_->live_text().isEmpty());
    history_btn->setChecked(false);
    focus_input();
}

void ChatView::toggle_history() {
    if (history_page_ && stack->currentWidget() == history_page_)
        show_conversation();
    else
        show_history(true);
}

void ChatView::sync_live_room(bool streaming) {
    if (!streaming) {
        stack->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // The feed keeps the height of what it shows (at least a line), never more than it has.
    const int shown = int(feed->document()->size().height()) + 2 * feed->frameWidth() + 16;
    stack->setMaximumHeight(std::max(shown, 40));
}

void ChatView::set_busy(bool on) {
    send_btn->setEnabled(!on);
    if (on) {
        busy_indicator->start();
        busy_indicator->show();
        status->setText(conversation_->interrupting() ? QStringLiteral("Stopping\u2026")
                                                      : QStringLiteral("\u238b to stop"));
        status->show();
    } else {
        busy_indicator->stop();
        busy_indicator->hide();
        status->clear();
        status->hide();
    }
    emit busyChanged(on);
}

void ChatView::set_commands(const QStringList& names) {
    cmd_model->setStringList(names);
}

void ChatView::sync_agent_hints() {
    const bool codex = conversation_->agent() == QLatin1String("codex");
    input->setPlaceholderText(
        codex ? QStringLiteral("Message Codex \u2014 \u23ce to send, \u21e7\u23ce for a new line")
              : QStringLiteral("Message Claude \u2014 \u23ce to send, \u21e7\u23ce for a new line"));
    set_commands(conversation_->commands());
}

void ChatView::update_completion() {
    const QString text = input->toPlainText();
    QAbstractItemView* popup = completer->popup();
    static const QRegularExpression blank(QStringLiteral("[ \t\n\r]"));
    if (!text.startsWith(QLatin1Char('/')) || text.contains(blank)) {
        popup->hide();
        return;
    }
    completer->setCompletionPrefix(text);
    if (completer->completionCount() == 0) {
        popup->hide();
        return;
    }
    completer->setCurrentRow(0);
    popup->setCurrentIndex(completer->completionModel()->index(0, 0));
    QRect rect = input->cursorRect();
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width() + 12);
    completer->complete(rect);
}

void ChatView::insert_completion(const QString& entry) {
    input->setPlainText(entry + QLatin1Char(' '));
    QTextCursor cursor = input->textCursor();
    cursor.movePosition(QTextCursor::End);
    input->setTextCursor(cursor);
}

void ChatView::autosize_input() {
    const int height = std::clamp(input->natural_height(), INPUT_MIN_H, INPUT_MAX_H);
    if (height == input_h_) return;
    input_h_ = height;
    input->setFixedHeight(height);
}

void ChatView::sync_meter() {
    const QString text = conversation_->meter_text();
    meter->setText(text);
    meter->setToolTip(conversation_->meter_tooltip());
    meter->setVisible(!text.isEmpty());
}

void ChatView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && conversation_->busy() && !completer->popup()->isVisible()) {
        conversation_->interrupt();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- questions -----------------------------------------------------------------------------

void ChatView::on_mode_requested(const QString& flag) {
    const PermissionMode* mode = find_mode(flag);
    if (!mode || flag == conversation_->permission_mode()) return;
    // Said once the CLI has taken the mode (permissionModeApplied), never before.
    QPointer<ChatView> self(this);
    auto take = [self, flag] {
        if (!self) return;
        self->offered_mode_ = flag;
        if (!self->conversation_->set_permission_mode(flag)) self->offered_mode_.clear();
    };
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
    QPushButton* compact = box->addButton(QStringLiteral("Compact Anyway"), QMessageBox::AcceptRole);
    QPushButton* summarize =
        box->addButton(QStringLiteral("Summarize && Clear"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(summarize);
    // The box is the view's child: closing the panel closes it and no answer comes.
    connect(box, &QMessageBox::finished, box, [box, compact, summarize, answer] {
        QAbstractButton* clicked = box->clickedButton();
        answer(clicked == compact ? 0 : clicked == summarize ? 1 : 2);
    });
    box->open();
}

} // namespace hd
