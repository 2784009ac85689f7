/*
 * Runs one chat for the phones and turns its signals into JSON events. Phone input passes the
 * checks in send, set_mode, set_model or resume before it reaches the chat; feed items come back
 * through on_item, which converts and stores them, and go out one by one or, during a replay,
 * together in one snapshot. The chat object is replaced on resume, while key, folder and agent
 * stay. replaying_ decides which of the two ways items take, so it has to be set before a chat
 * starts to replay and dropped before a new message is sent.
 */
#include "remote/phone_conversation.h"

#include "agent_cli/agent_clis.h"
#include "agent_cli/session_id.h"
#include "chat/attachments.h"
#include "chat/chat_conversation.h"
#include "chat/chat_options.h"
#include "chat/feed_item.h"

#include <QTimer>

namespace hd::remote {

const QStringList PhoneConversation::IMAGE_TYPES{QStringLiteral("image/gif"), QStringLiteral("image/png"),
                                                 QStringLiteral("image/jpeg"), QStringLiteral("image/webp")};

namespace {

Json modes_json() {
    Json out = Json::array();
    for (const PermissionMode& m : PERMISSION_MODES)
        out.push_back(Json{{"flag", m.flag.toStdString()},
                           {"label", m.label.toStdString()},
                           {"tint", m.tint().toStdString()},
                           {"blurb", m.blurb.toStdString()}});
    return out;
}

Json models_json(const QString& agent) {
    Json out = Json::array();
    for (const ModelChoice& c : agent_cli(agent).models)
        out.push_back(Json{{"id", c.first.toStdString()}, {"label", c.second.toStdString()}});
    return out;
}

bool is_choice(const QString& agent, const QString& id) {
    return agent_cli(agent).offers_model(id);
}

// One refused image gives "1 attachment couldn't be sent", two give "2 attachments couldn't be
// sent".
QString refusal_note(int refused) {
    return QStringLiteral("%1 attachment%2 couldn't be sent — too large, or not an image.")
        .arg(refused)
        .arg(refused == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Checks run from cheap to costly: shape, type, text length, and only then the decoding. Any
// failure gives no value, which send counts as a refused image.
std::optional<QByteArray> phone_image(const Json& image) {
    if (!image.is_object()) return std::nullopt;
    const auto type = image.find("media_type");
    const auto data = image.find("data");
    if (type == image.end() || !type->is_string() || data == image.end() || !data->is_string())
        return std::nullopt;
    if (!PhoneConversation::IMAGE_TYPES.contains(QString::fromStdString(type->get<std::string>())))
        return std::nullopt;
    // The length limit that follows works out to 800004 characters: 600002 / 3 is 200000 whole
    // groups, times 4 characters, plus one spare group. An image of exactly 600000 bytes encodes
    // to 800000 characters and passes.
    const std::string& text = data->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    // Larger text cannot decode within the limit: not even looked at.
    if (qsizetype(text.size()) > (PhoneConversation::MAX_IMAGE_BYTES + 2) / 3 * 4 + 4) return std::nullopt;
    // A character outside the alphabet is an error, never skipped.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    // The length check leaves room for slightly more than the limit, so the decoded size is
    // checked exactly here.
    if (decoded.decoded.isEmpty() || decoded.decoded.size() > PhoneConversation::MAX_IMAGE_BYTES)
        return std::nullopt;
    return decoded.decoded;
}

// Images are never put in an item, only their count. For a user's bubble the count is given just
// when the item is live; a replayed bubble goes without "imgs".
Json phone_item(const FeedItem& item, bool live) {
    switch (item.kind) {
    case FeedKind::Bubble: {
        Json out{{"k", "bubble"}, {"role", item.role.toStdString()}, {"text", item.text.toStdString()}};
        if (live && item.role == QLatin1String("user")) out["imgs"] = item.images.size();
        return out;
    }
    case FeedKind::Tool:
        return Json{{"k", "tool"}, {"name", item.tool.toStdString()}, {"summary", item.text.toStdString()}};
    case FeedKind::TaskList: {
        Json tasks = Json::array();
        for (const FeedTask& t : item.tasks)
            tasks.push_back(Json{{"name", t.name.toStdString()}, {"status", t.status.toStdString()}});
        return Json{{"k", "tasks"}, {"name", item.tool.toStdString()}, {"tasks", tasks}};
    }
    case FeedKind::Out:
        return Json{{"k", "out"},
                    {"body", item.text.toStdString()},
                    {"note", item.note.toStdString()},
                    {"error", item.error},
                    {"imgs", item.images.size()}};
    case FeedKind::Permission: {
        // The desktop offers a button; the phone has its mode menu for the same switch.
        const PermissionMode* mode = find_mode(item.mode);
        // A mode missing from the known list is shown by its raw flag instead of a label.
        const QString label = mode ? mode->label : item.mode;
        return Json{
            {"k", "note"},
            {"text", QStringLiteral("Claude Code needs the “%1” mode for that — pick it from the mode menu "
                                    "and ask again.")
                         .arg(label)
                         .toStdString()}};
    }
    // Leaves the switch for the shared return below, which also gives a plain note for a kind no
    // case handles.
    case FeedKind::Note:
        break;
    }
    return Json{{"k", "note"}, {"text", item.text.toStdString()}};
}

// The agent name goes through agent_cli first, so agent_ holds the listed name and not what the
// caller passed. It must be set before make_chat, which copies it into the chat's setup.
PhoneConversation::PhoneConversation(const QString& key, const QString& folder, const QString& agent,
                                     QObject* parent)
    : QObject(parent), key_(key), folder_(folder), agent_(agent_cli(agent).name) {
    make_chat(QString(), DEFAULT_MODE, QString());
    // Taken as the starting point, so the first send_meta raises an event only if something has
    // changed since construction.
    last_meta_ = meta();
}

// The chat is a child of this object and is deleted by the QObject base, after the members here
// are gone. Cutting the connections first keeps its last signals away from them.
PhoneConversation::~PhoneConversation() {
    if (chat_) chat_->disconnect(this);
}

// Replaces the current chat with a new one and starts with an empty item list. The old chat is
// disconnected before it is deleted, so nothing it emits while ending lands among the new chat's
// items. Callers that want its mode or model kept must read them beforehand, as resume does.
void PhoneConversation::make_chat(const QString& session_id, const QString& mode, const QString& model) {
    if (chat_) {
        chat_->disconnect(this);
        delete chat_.data(); // ends what it runs; reports nothing from then on
    }
    ChatSetup setup;
    setup.project_path = folder_;
    setup.session_id = session_id;
    setup.permission_mode = mode;
    setup.model = model;
    setup.agent = agent_;
    setup.tools = QStringLiteral("*"); // no tool list: the CLI's own tools, as in a terminal
    setup.shot_mode = QStringLiteral("read");
    auto* chat = new ChatConversation(setup, this);
    chat_ = chat;
    items_.clear();
    busy_ = false;
    connect(chat, &ChatConversation::itemAdded, this, &PhoneConversation::on_item);
    connect(chat, &ChatConversation::feedReset, this, [this] { items_.clear(); });
    connect(chat, &ChatConversation::busyChanged, this, [this](bool on) {
        // Only real changes are passed on: busy_ holds what was last reported, and a repeated
        // signal with the same value ends here.
        if (on == busy_) return;
        busy_ = on;
        Json out = with_key("busy");
        out["on"] = on;
        emit event(out);
    });
    // Several of these signals can follow from one action, and set_mode, set_model and clear call
    // send_meta themselves as well. The comparison in send_meta reduces them to one event per
    // actual change.
    connect(chat, &ChatConversation::sessionIdChanged, this, &PhoneConversation::send_meta);
    connect(chat, &ChatConversation::modelChanged, this, &PhoneConversation::send_meta);
    connect(chat, &ChatConversation::settingsChanged, this, &PhoneConversation::send_meta);
    connect(chat, &ChatConversation::permissionModeApplied, this, &PhoneConversation::send_meta);
    connect(chat, &ChatConversation::usageChanged, this, [this] {
        if (replaying_) return; // the "state" that follows the replay carries it
        Json out = with_key("usage");
        const Json payload = usage_payload();
        // Without usage the payload is null and the event goes out with just "op" and "project",
        // which differs from a meter with zeros.
        if (payload.is_object())
            for (auto it = payload.begin(); it != payload.end(); ++it)
                out[it.key()] = it.value();
        emit event(out);
    });
}

Json PhoneConversation::with_key(const char* op) const {
    return Json{{"op", op}, {"project", key_.toStdString()}};
}

QString PhoneConversation::agent() const {
    return agent_;
}

QString PhoneConversation::session_id() const {
    return chat_ ? chat_->session_id() : QString();
}

bool PhoneConversation::busy() const {
    return chat_ && chat_->busy();
}

QStringList PhoneConversation::launch_args() const {
    return chat_ ? chat_->launch_args() : QStringList();
}

// Stores every item, live or replayed, since snapshot builds its list from items_. Only live items
// also raise an "item" event.
void PhoneConversation::on_item(const FeedItem& item) {
    const Json out = phone_item(item, !replaying_);
    items_.push_back(out);
    if (replaying_) {
        // A replay lands all at once: its items go out in one "state" after the last of them.
        if (!replay_told_) {
            // A zero timer fires once control is back in the event loop, after the items that
            // arrive in the same pass. The flag makes the first item of a replay start the timer
            // and the others leave it alone.
            replay_told_ = true;
            QTimer::singleShot(0, this, &PhoneConversation::end_replay);
        }
        return;
    }
    Json event_out = with_key("item");
    event_out["item"] = out;
    emit event(event_out);
}

void PhoneConversation::end_replay() {
    // A send or clear may have ended the replay before the timer fired; no "state" is raised then.
    if (!replaying_) return;
    replaying_ = false;
    replay_told_ = false;
    emit event(snapshot());
}

Json PhoneConversation::meta() const {
    Json out = with_key("meta");
    out["mode"] = chat_ ? chat_->permission_mode().toStdString() : std::string();
    out["model"] = chat_ ? chat_->model().toStdString() : std::string();
    out["answering"] = chat_ ? chat_->reported_model().toStdString() : std::string();
    out["session"] = session_id().toStdString();
    return out;
}

// Raises the settings only when they differ from the last ones raised, comparing the whole JSON
// object. It can therefore be called after any action that might have changed them.
void PhoneConversation::send_meta() {
    const Json now = meta();
    if (now == last_meta_) return;
    last_meta_ = now;
    emit event(now);
}

Json PhoneConversation::usage_payload() const {
    if (!chat_) return nullptr;
    const std::optional<Usage> usage = chat_->usage();
    // A context of 0 counts as no usage yet and gives null, the same as having no record.
    if (!usage || usage->context == 0) return nullptr;
    // The chat's own window size wins when it is above 0; otherwise the one derived from the usage
    // record is used. "pct" and "window" come from the same value, so they agree.
    const long long window = chat_->usage_window() > 0 ? chat_->usage_window() : usage->window();
    return Json{{"ctx", usage->context},
                {"pct", usage_percent(usage->context, window)},
                {"out", usage->output},
                {"turns", usage->turns},
                {"window", window}};
}

// Builds the full picture for a phone that has none, without changing anything here. The settings
// come from meta, so "state" and "meta" events cannot disagree on them.
Json PhoneConversation::snapshot() const {
    Json out = with_key("state");
    const Json m = meta();
    for (const char* k : {"mode", "model", "answering"})
        out[k] = m[k];
    out["busy"] = busy();
    out["session"] = m["session"];
    out["modes"] = modes_json();
    out["models"] = models_json(agent_);
    // "trimmed" is how many older items were left out: with 75 items, from is 15 and items 15 to
    // 74 are sent; with 60 or fewer it is 0 and all go.
    const qsizetype from = std::max<qsizetype>(0, items_.size() - REPLAY_MAX);
    out["trimmed"] = from;
    Json items = Json::array();
    for (qsizetype i = from; i < items_.size(); ++i)
        items.push_back(items_[i]);
    out["items"] = std::move(items);
    out["usage"] = usage_payload();
    return out;
}

// Images are judged one by one, so a bad one is counted and left out while the text and the good
// ones still go.
void PhoneConversation::send(const QString& message, const Json& images) {
    if (!chat_ || chat_->busy()) return;
    QList<Attachment> attachments;
    int refused = 0;
    if (images.is_array()) {
        for (const Json& image : images) {
            const std::optional<QByteArray> bytes = phone_image(image);
            if (!bytes) {
                ++refused;
                continue;
            }
            Attachment a;
            // Numbered by accepted images: if the second of three is refused, the other two are
            // called 1 and 2.
            a.name = QStringLiteral("Phone image %1").arg(attachments.size() + 1);
            a.data = *bytes;
            a.media_type = QString::fromStdString(image["media_type"].get<std::string>());
            attachments << a;
        }
    }
    const QString text = message.trimmed();
    if (text.isEmpty() && attachments.isEmpty()) return;
    // Whatever the chat adds from here on is new and has to go out as live items, not wait for a
    // replay's "state".
    replaying_ = false;
    const SendResult result = chat_->send(text, attachments);
    // The note is added after the send, so it follows the message in the feed, and only when the
    // chat took the message or handled it locally.
    if (refused > 0 && (result == SendResult::Sent || result == SendResult::Local))
        chat_->add_note(refusal_note(refused));
    if (result == SendResult::Cleared) send_meta();
}

void PhoneConversation::interrupt() {
    if (chat_) chat_->interrupt();
}

// Ends a replay first, so items that arrive after the clear are raised one by one.
void PhoneConversation::clear() {
    if (!chat_) return;
    replaying_ = false;
    chat_->clear();
    send_meta();
}

// An unknown flag or the mode already set is ignored silently, so a phone's text reaches the chat
// only when it matches a known mode.
void PhoneConversation::set_mode(const QString& flag) {
    if (!chat_ || !find_mode(flag) || flag == chat_->permission_mode()) return;
    chat_->set_permission_mode(flag);
    send_meta();
}

void PhoneConversation::set_model(const QString& id) {
    // Only this agent's own choices: another agent's alias would be an unknown model to it.
    if (!chat_ || !is_choice(agent_, id) || id == chat_->model()) return;
    chat_->set_model(id);
    send_meta();
}

// True means the new chat was made, not that its replay is finished; the items follow later in a
// "state" event. A refused id leaves the current chat as it was, apart from the added note.
bool PhoneConversation::resume(const QString& session_id) {
    const QString id = session_id.trimmed();
    if (id.isEmpty() || !chat_) return false;
    if (!is_session_id(id)) {
        // It would go on the command line after --resume and into a transcript's file name.
        chat_->add_note(QStringLiteral("That conversation can't be opened — its id is not one Claude Code or "
                                       "Codex gave out. Nothing was started."));
        return false;
    }
    // Read before make_chat, which deletes the chat that holds them.
    const QString mode = chat_->permission_mode();
    const QString model = chat_->model();
    // Set before the new chat exists, so that even its first item is treated as a replayed one.
    replaying_ = true;
    replay_told_ = false;
    make_chat(id, mode, model); // replays the transcript itself, off the UI thread
    send_meta();
    return true;
}

// Disconnects before stopping, so the signals of the shutdown raise no events. The chat object
// itself stays, and session_id and the other getters still read from it.
void PhoneConversation::stop() {
    if (!chat_) return;
    chat_->disconnect(this);
    chat_->stop();
}

} // namespace hd::remote
