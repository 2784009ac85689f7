#pragma once
// The phone's chats: one conversation per project group, made by the first chat frame that names
// the group and kept while the project stays open (a phone that sleeps through an answer finds it
// whole when it wakes). The history of a group is read from Claude Code's transcripts off the UI
// thread. Project ids from a phone are only looked up among the open projects; the folder always
// comes from the window.
#include "base/json_io.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

namespace hd::remote {

class PhoneConversation;
class PhoneWindow;

// A conversation key "<project id>#<group>" taken apart: a key without "#", or whose part after
// it is not all digits, means group 0. `key` is the normal form sent back to phones.
struct ChatKey {
    QString project;
    int group = 0;
    QString key;
};
ChatKey parse_chat_key(const QString& key);

class ChatBridge : public QObject {
    Q_OBJECT
  public:
    static constexpr int HISTORY_MAX = 40;

    // The window is not owned and outlives this.
    explicit ChatBridge(PhoneWindow* window, QObject* parent = nullptr);
    ~ChatBridge() override;

    // One "chat" frame from a phone.
    void handle(const Json& frame);
    // Conversations of projects no longer open end and go.
    void prune(const QStringList& open_projects);

    // The conversation held under a key (none when there is none yet).
    PhoneConversation* conversation(const QString& key) const;

  signals:
    // {"op", "project", …} for every allowed phone.
    void event(const hd::Json& payload);

  private:
    PhoneConversation* find_or_make(const ChatKey& key);
    void send_history(const ChatKey& key);
    void gone(const QString& key);

    PhoneWindow* window_;
    std::map<QString, std::unique_ptr<PhoneConversation>> conversations_;
};

} // namespace hd::remote
