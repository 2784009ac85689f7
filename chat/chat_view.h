#pragma once
// The content of a chat panel: one conversation with the active agent CLI, drawn as a feed of
// bubbles above a message box. The conversation itself (processes, events, settings) is a
// ChatConversation; the view only shows it and hands it what the user sends.
#include "chat/attachments.h"
#include "chat/chat_conversation.h"
#include "chat/past_conversations.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCompleter;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QPushButton;
class QStackedWidget;
class QStringListModel;
class QMenu;
class QToolButton;

namespace hd {

class BusyIndicator;
class ChatFeed;
class ChatInput;
class Chip;
class FeedDrawer;
class LiveAnswer;
class HistoryView;
class ShotBar;
class ToolsDialog;

// The first line of a message as a panel title: trimmed, 40 characters and "…" at most.
QString chat_title(const QString& text);

class ChatView : public QWidget {
    Q_OBJECT
  public:
    ChatView(const QString& accent, const QString& project_path, const QString& session_id = {},
             const QString& permission_mode = {}, const QString& model = {}, const QString& shot_mode = {},
             const QString& agent = {}, const QString& tools = {}, QWidget* parent = nullptr);
    ~ChatView() override;

    ChatConversation* conversation() const { return conversation_; }
    QString accent() const { return accent_; }
    // A new accent colour: the view and its parts are styled again.
    void set_accent(const QString& accent);

    // What the panel saves.
    QString session_id() const { return conversation_->session_id(); }
    QString permission_mode() const { return conversation_->permission_mode(); }
    QString model() const { return conversation_->model(); }
    ToolSet tools() const { return conversation_->tools(); }
    QString shot_mode() const { return conversation_->shot_mode(); }
    QString agent() const { return conversation_->agent(); }
    bool busy() const { return conversation_->busy(); }

    void focus_input();
    void send();
    void clear_conversation();
    void open_conversation(const QString& session_id);
    void restyle();
    // The panel is closing: end whatever runs.
    void stop();
    // Context handed over by another panel (the element inspector's description and crop): the
    // entry point for anything outside the chat that wants to put something on its next message.
    // `text` (a Markdown block), trimmed, is appended to the message box after what the box holds
    // (a blank line between) and followed by a line feed, the caret at the end; every non-empty
    // path is attached like a picked file (an image is scaled and sent inline, anything else by
    // path; a path already pending is not attached twice). The box takes the focus. Nothing is
    // ever sent: that stays with the user, and two hand-overs in a row build one message.
    void add_context(const QString& text, const QStringList& paths = {});
    // The camera button: shows the snapshot bar (made on first use), which waits for Start.
    void take_screenshot();
    // The snapshot bar, once the camera button made it.
    ShotBar* shotbar() const;
    // The history page, once there is one; until then the feed is the only page.
    void set_history_page(QWidget* page);
    void show_history(bool focus_search = false);
    void show_conversation();
    void toggle_history();

    const QList<Attachment>& pending() const { return pending_; }
    // The group's session scope for the history page, asked before every scan.
    void set_session_scope(std::function<std::optional<SessionScope>()> scope_of);

    // The setting chips' pickers (chat_view_settings.cpp). Each opens without blocking; the
    // picker that is up (none once it closed) is kept for tests. The tools dialog lists what the
    // CLI announced, asking it first when it has not said yet.
    void mode_menu();
    void model_menu();
    void tools_dialog();
    void shotmode_menu();
    QMenu* open_menu() const;
    ToolsDialog* open_tools() const;
    // Redraws the four chips from the conversation's settings.
    void sync_chips();
    // A permission mode picked by the user: the Auto mode is asked about first; `after` runs
    // once the mode was taken.
    void request_permission_mode(const QString& flag, std::function<void()> after = {});

    // Replaceable for tests: the compact question (it calls its answer with 0 compact, 1
    // summarize and clear, 2 cancel) and the Auto warning (it calls its answer with true to go ahead; an
    // answer that comes after the view is gone is dropped).
    std::function<void(std::function<void(int)>)> ask_compact;
    std::function<void(std::function<void(bool)>)> ask_auto;

  signals:
    void changed();
    void busyChanged(bool busy);
    void titleChanged(const QString& title);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The view's parts, and what it listens to.
    void build();
    void build_pages();
    void build_strip();
    void build_attach_bar();
    void build_message_box();
    void build_buttons();
    void lay_out();
    void follow_conversation();
    void wire_controls();
    void set_busy(bool on);
    void set_commands(const QStringList& names);
    void sync_agent_hints();
    void update_completion();
    void insert_completion(const QString& entry);
    void autosize_input();
    void sync_meter();
    void sync_live_room(bool streaming);
    void sync_attachments();
    void take_mime(const QMimeData* mime);
    void attach_paths(const QStringList& paths);
    void pick_files();
    void drop_attachment(Chip* chip);
    void take_shots(const QList<Attachment>& items);
    void on_mode_requested(const QString& flag);
    void confirm_compact(std::function<void(int)> answer);
    void deliver_message();
    void show_tools_dialog();

    // Its parts, named for style sheets and tests: chatFeed, chatDrawer, chatLive, historyView,
    // chatStack, chatStatus, chatBusy, chatMeter, the chips chatMode, chatModel, chatTools and
    // chatShotMode, chatAttachBar, chatInput, chatCommands, chatCompleter, and the buttons
    // chatHistoryButton, chatAttachButton, chatShotButton and chatSend.
    QString accent_;
    ChatFeed* feed_ = nullptr;
    FeedDrawer* drawer_ = nullptr;
    LiveAnswer* live_ = nullptr;     // the answer being written, under the feed
    HistoryView* history_ = nullptr; // the opening page: past conversations of the folder
    QStackedWidget* stack_ = nullptr;
    QLabel* status_ = nullptr;
    BusyIndicator* busy_indicator_ = nullptr;
    QLabel* meter_ = nullptr;
    QToolButton* mode_btn_ = nullptr;
    QToolButton* model_btn_ = nullptr;
    QToolButton* tools_btn_ = nullptr;
    QToolButton* shotmode_btn_ = nullptr;
    QWidget* attach_bar_ = nullptr;
    QHBoxLayout* attach_row_ = nullptr;
    ChatInput* input_ = nullptr;
    QStringListModel* cmd_model_ = nullptr;
    QCompleter* completer_ = nullptr;
    QPushButton* history_btn_ = nullptr;
    QPushButton* attach_btn_ = nullptr;
    QPushButton* shot_btn_ = nullptr;
    QPushButton* send_btn_ = nullptr;
    QPointer<QMenu> open_menu_;
    QPointer<ToolsDialog> open_tools_;

    ChatConversation* conversation_ = nullptr;
    QList<Attachment> pending_;
    QPointer<ShotBar> shotbar_;
    QPointer<QWidget> history_page_;
    QPointer<QObject> tools_probe_; // asking the CLI for its tools before the dialog opens
    int input_h_ = 34;
    QString offered_mode_; // a mode picked from a refusal's offer, until the CLI has it
};

} // namespace hd
