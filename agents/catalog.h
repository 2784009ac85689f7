#pragma once
// The client of the agent catalog the relay service keeps under "/api/agents": the public index,
// one agent's file, publishing one of the user's agents (with an optional icon), the user's own
// submissions and withdrawing one. Each call is a blocking function; `Catalog` runs them on a
// small pool of its own and answers through signals on the UI thread.
//
// Nothing in a reply is trusted: a downloaded file goes through the agent file reader and its
// checks; addresses from the index are fetched only on the catalog's own server; names from the
// server go into addresses only when they are usable agent names, percent-encoded; redirects are
// followed only on the same server and never carry the sign-in token; the token itself travels
// only over https, or to a loopback host.
#include "agents/agent.h"
#include "base/json_io.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

class QThreadPool;

namespace hd::agents {

inline constexpr int INDEX_TIMEOUT = 8;    // seconds: the index and the user's submissions
inline constexpr int FILE_TIMEOUT = 12;    // one agent's file
inline constexpr int PUBLISH_TIMEOUT = 20; // publishing, the icon and withdrawing
inline constexpr qint64 MAX_BYTES = 524'288;
inline constexpr qint64 MAX_ICON_BYTES = 262'144;
extern const QStringList ICON_SUFFIXES;
// Names the catalog's routes use ("/api/agents/mine", "/api/agents/publish"): never an agent's.
extern const QStringList RESERVED_NAMES;

// The sentence for a 401 without a reason of the server's own.
extern const char* const SIGN_IN_FIRST;

// One agent as the index describes it.
struct Entry {
    QString name;
    QString description;
    QString summary;
    QString version;
    QString model;
    QStringList tools;
    QStringList tags;
    QString url; // where its file is downloaded from
    QString author;
    bool community = false;
    qint64 stars = 0;
    qint64 downloads = 0;
    // Set by the library from what is installed.
    bool installed = false;
    QString installed_version;
    // The catalog's base address the entry came from (its file is fetched only there).
    QString catalog;

    bool outdated() const {
        return installed && !version.isEmpty() && !installed_version.isEmpty() &&
               version != installed_version;
    }
};

// An index entry read from one JSON object; nullopt when it has no name.
std::optional<Entry> entry_from_json(const Json& object, const QString& base);

// The sign-in token, read anew at every call; whether there is one.
QString session_token();
bool signed_in();
// The relay's web base without a trailing "/".
QString base_url();
// Whether the sign-in token may go to `url` for a catalog at `base`: the same scheme, host and
// port, and https or a loopback host.
bool may_carry_token(const QUrl& url, const QUrl& base);
// The catalog's address of one agent: base + "/api/agents/" + the percent-encoded name, or "" when
// the name is not a usable agent name or is one of the routes' own names.
QString agent_address(const QString& base, const QString& name);

// The blocking calls. Failures come back as the sentence of a catalog (or, for downloads, an agent
// file) refusal. `base` "" means base_url().
Outcome<QList<Entry>> fetch_index(const QString& base = {});
Outcome<Agent> fetch_agent(const Entry& entry);
// The submission as stored (an empty object when the reply named none).
Outcome<Json> publish(const Agent& agent, const QString& base = {});
Outcome<bool> upload_icon(const QString& name, const QString& path, const QString& base = {});
Outcome<bool> withdraw(const QString& name, const QString& base = {});
// The user's own submissions; signed out, none and no request.
Outcome<QList<Json>> fetch_mine(const QString& base = {});

// Runs the calls on a pool of at most three threads; every answer arrives once, on the UI thread,
// unless stop() came first.
class Catalog : public QObject {
    Q_OBJECT
  public:
    explicit Catalog(QObject* parent = nullptr);
    ~Catalog() override;

    void refresh(const QString& base = {});
    void refresh_mine(const QString& base = {});
    void download(const Entry& entry);
    void publish(const Agent& agent, const QString& icon = {}, const QString& base = {});
    void withdraw(const QString& name, const QString& base = {});
    // From now on no job emits anything.
    void stop();
    bool stopped() const { return state_->stopped.load(); }
    // Waits up to `msecs` for the jobs under way to finish their requests; true when none is left.
    bool wait_for_jobs(int msecs);

  signals:
    void indexReady(const QList<hd::agents::Entry>& entries, const QString& error);
    void agentReady(const QString& name, const std::optional<hd::agents::Agent>& agent, const QString& error);
    void mineReady(const QList<hd::Json>& submissions, const QString& error);
    // On failure: an empty submission and the error; else the submission and the icon note or "".
    void published(const QString& name, const hd::Json& submission, const QString& note);
    void withdrawn(const QString& name, const QString& error);

  private:
    struct State {
        std::atomic<bool> stopped{false};
    };
    template <typename Work, typename Deliver> void run(Work work, Deliver deliver);

    std::shared_ptr<State> state_;
    QThreadPool* pool_ = nullptr;
};

} // namespace hd::agents

Q_DECLARE_METATYPE(hd::agents::Entry)
Q_DECLARE_METATYPE(std::optional<hd::agents::Agent>)
