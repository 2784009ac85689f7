#pragma once
// One conversation a phone holds with an agent CLI, tied to a project's group rather than to a
// panel. It is the chat panel's own conversation (ChatConversation) with the phone's view of it:
// its feed as plain items, its settings and meter, and each change raised as one event for the
// phones. It lives as long as its project stays open, whatever happens to the phones.
//
// What a phone sends is checked before it reaches the CLI: images by type and decoded size, a
// session id by its real shape (a UUID, as both Claude Code and Codex name their sessions and
// threads), since it ends up on a command line and in a transcript's file name.
#include "base/json_io.h"
#include "chat/chat_conversation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace hd::remote {

class PhoneConversation : public QObject {
    Q_OBJECT
  public:
    // Items in a "state" event: the newest ones.
    static constexpr int REPLAY_MAX = 60;
    // The most decoded bytes one image from a phone may have.
    static constexpr qsizetype MAX_IMAGE_BYTES = 600000;
    static const QStringList IMAGE_TYPES;

    // `agent` is a name of AGENT_CLIS (Claude Code's for any other), fixed for the conversation's life.
    PhoneConversation(const QString& key, const QString& folder, const QString& agent,
                      QObject* parent = nullptr);
    ~PhoneConversation() override;

    // "<project id>#<group>", sent back as "project".
    const QString& key() const { return key_; }
    // Where the agent runs.
    const QString& folder() const { return folder_; }

    // {"op": "state", …}: settings, option lists, the newest REPLAY_MAX items and the meter.
    Json snapshot() const;
    // A message with images ({"media_type", "data": base64} each). Dropped while busy, and when
    // neither text nor an accepted image is left.
    void send(const QString& text, const Json& images);
    void interrupt();
    void clear();
    void set_mode(const QString& flag);
    void set_model(const QString& id);
    // Goes on with a past conversation, replayed into the items. An id of the wrong shape is
    // refused with a note and nothing is started; false then (and for an empty id).
    bool resume(const QString& session_id);
    // The project closed: whatever runs is ended, nothing is reported any more.
    void stop();

    QString agent() const;
    QString session_id() const;
    bool busy() const;
    QStringList launch_args() const;
    // The phone items so far (tests).
    const QList<Json>& items() const { return items_; }
    ChatConversation* chat() const { return chat_; }

  signals:
    // {"op": "item" | "busy" | "meta" | "usage" | "state", "project": key, …}
    void event(const hd::Json& payload);

  private:
    void make_chat(const QString& session_id, const QString& mode, const QString& model);
    void on_item(const FeedItem& item);
    void end_replay();
    void send_meta();
    Json meta() const;
    Json usage_payload() const;
    Json with_key(const char* op) const;

    const QString key_;
    const QString folder_;
    QString agent_;
    QPointer<ChatConversation> chat_;
    QList<Json> items_;
    bool replaying_ = false;   // a resumed conversation's items are arriving: sent in one "state"
    bool replay_told_ = false; // the "state" after them is on its way
    bool busy_ = false;
    Json last_meta_;
};

// An image from a phone as the CLI takes it: the decoded bytes when the type is one of
// IMAGE_TYPES and "data" is strict base64 of 1 to MAX_IMAGE_BYTES bytes; none otherwise.
std::optional<QByteArray> phone_image(const Json& image);

// What a phone item says for one feed item.
Json phone_item(const FeedItem& item, bool live);

} // namespace hd::remote
