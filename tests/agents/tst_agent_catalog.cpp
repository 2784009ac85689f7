// The agent catalog client against a small catalog server on loopback: reading the index,
// downloading, publishing with an icon, the user's submissions and withdrawing, the sign-in token's
// rules, the limits on what a reply may be, and the Catalog's answers.
#include "agents/catalog.h"
#include "base/remote_settings.h"
#include "tests/support/catalog_server.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace hd::agents;
using hd::test::CatalogServer;
using ojson = nlohmann::ordered_json;

namespace {

// Kept to ASCII because sign_in() turns it into a QString as Latin-1, while the tests compare the
// header with these same bytes.
const QByteArray TOKEN = "tok-3f9a.payload.sig";

// `extra` lands directly before the closing `---`, so it must be whole lines that end in a
// newline, such as "version: 2.0\n". Left empty, it gives a valid file with no version, which the
// download test needs to see the index's version filled in.
QByteArray agent_file(const QString& name, const QString& extra = {}) {
    return QStringLiteral(
               "---\nname: %1\ndescription: Reviews code\ntools: Read, Grep\n%2---\nLook closely.\n")
        .arg(name, extra)
        .toUtf8();
}

// The bytes are all 'x' whatever the extension says, so an icon test that succeeds with such a
// file shows that the client goes by name and size, not by image content. The QFile closes on
// return, so the data is written out before the caller uses the path.
QString write_file(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'x'));
    return path;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name with
// `_data` exists. Most tests start their own CatalogServer, so requests and overrides don't carry
// over, but the account is shared by the whole process and has to be reset between tests. The free
// functions return their result directly: it tests true on success, and otherwise `error` holds
// the sentence meant for the user. The Catalog object answers through signals instead, so its
// tests have to let the event loop run.
class TestAgentCatalog : public QObject {
    Q_OBJECT

    void sign_in() { hd::remote::set_account(QString::fromLatin1(TOKEN), QStringLiteral("me@example.com")); }
    void sign_out() { hd::remote::sign_out(); }

  private slots:
    // Runs once before the first test, so the address is set before any sign_in() stores a token.
    // It has to stay ahead of the first use of the account, since a bus connection already made
    // would not notice the change.
    void initTestCase() {
        // No Secret Service here: tokens given in the test are held for the run only.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QDir::temp().filePath("hd-no-bus").toUtf8());
    }
    // Runs after every test and every data row, also after a failed one, where QCOMPARE has
    // returned early. Without it a token from one test would make the signed-out checks of a later
    // one depend on the order of the tests.
    void cleanup() { sign_out(); }

    // "BASE" in the url column stands for the server's address and is replaced in the test, which
    // keeps the rows independent of it.
    void entry_fields_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<qint64>("stars");
        QTest::addColumn<bool>("community");
        QTest::addColumn<QString>("url");
        // Comma text is split, trimmed and rid of empty pieces: "Read, ,Edit ," gives Read and
        // Edit. The name is trimmed before the address is built, so " rev " ends in /rev.
        QTest::newRow("tools as comma text, stars as digits")
            << QByteArray(
                   "{\"name\":\" rev \",\"tools\":\"Read, ,Edit ,\",\"stars\":\"42\",\"community\":true}")
            << QStringList{"Read", "Edit"} << qint64(42) << true << "BASE/api/agents/rev";
        // List members that are not text are turned into text, so 3 becomes "3". Stars are cut
        // down rather than rounded, 4.9 to 4, and a community of 1 counts as true.
        QTest::newRow("tools as list, fractional stars")
            << QByteArray("{\"name\":\"rev\",\"tools\":[\"Read\",3],\"stars\":4.9,\"community\":1}")
            << QStringList{"Read", "3"} << qint64(4) << true << "BASE/api/agents/rev";
        // "4x" gives 0, not 4: the whole text has to be a number. A url that starts with a slash
        // is resolved against the server.
        QTest::newRow("stars of another kind, community missing")
            << QByteArray("{\"name\":\"rev\",\"tools\":{\"a\":1},\"stars\":\"4x\",\"url\":\"/files/rev.md\"}")
            << QStringList{} << qint64(0) << false << "BASE/files/rev.md";
        // A full url is kept as it is, even on another host; whether it may be fetched is decided
        // at download time, not while the entry is read.
        QTest::newRow("community false, zero, empty")
            << QByteArray("{\"name\":\"rev\",\"community\":\"\",\"stars\":[1],\"url\":\"https://cdn.example/"
                          "rev.md\"}")
            << QStringList{} << qint64(0) << false << "https://cdn.example/rev.md";
        // The entry is still read, but with an empty url, because /api/agents/mine is the route
        // for the user's own submissions and can't also serve an agent.
        QTest::newRow("reserved name gets no address of its own")
            << QByteArray("{\"name\":\"mine\",\"community\":0}") << QStringList{} << qint64(0) << false << "";
    }
    void entry_fields() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, tools);
        QFETCH(qint64, stars);
        QFETCH(bool, community);
        QFETCH(QString, url);
        // The server's address ends in a slash here on purpose: the expected urls have none
        // doubled, so joining has to cope with it.
        const auto e = entry_from_json(ojson::parse(json.toStdString()), QStringLiteral("http://h:1/"));
        QVERIFY(e);
        QCOMPARE(e->tools, tools);
        QCOMPARE(e->stars, stars);
        QCOMPARE(e->community, community);
        // QString::replace changes the string in place, and the fetched value is const, so the
        // row's url is copied first.
        QCOMPARE(e->url, QString(url).replace(QStringLiteral("BASE"), QStringLiteral("http://h:1")));
        QVERIFY(!e->name.startsWith(QLatin1Char(' ')));
    }

    void outdated_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("outdated");
        QTest::newRow("older installed") << "1.0"
                                         << "1.1" << true;
        // Versions are compared as text, not as numbers: "1.0" and "1.0.0" count as different.
        QTest::newRow("texts differ, same number") << "1.0"
                                                   << "1.0.0" << true;
        // Outdated means "differs from what is offered", not "is older": an installed 2.0 against
        // an offered 1.1 is reported too.
        QTest::newRow("newer installed still differs") << "2.0"
                                                       << "1.1" << true;
        QTest::newRow("same") << "1.1"
                              << "1.1" << false;
        // An empty version on either side gives false, since there is nothing to compare; this row
        // and the one for the offered version cover both sides.
        QTest::newRow("no installed version") << ""
                                              << "1.1" << false;
        QTest::newRow("no offered version") << "1.0"
                                            << "" << false;
    }
    void outdated() {
        QFETCH(QString, installed);
        QFETCH(QString, offered);
        QFETCH(bool, outdated);
        Entry e;
        e.installed = true;
        e.installed_version = installed;
        e.version = offered;
        QCOMPARE(e.outdated(), outdated);
    }

    // The token goes along when scheme, host and port all match the catalog's, and the connection
    // is https or stays on loopback. Most refused rows break one of these conditions.
    void token_rule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("carries");
        QTest::newRow("https, same server") << "https://relay.example/api/agents"
                                            << "https://relay.example" << true;
        // An explicit 443 equals the https default, so the ports must be compared with defaults
        // filled in, not as written.
        QTest::newRow("https, default port spelled out") << "https://relay.example:443/api/agents/x"
                                                         << "https://relay.example" << true;
        QTest::newRow("plain http to loopback") << "http://127.0.0.1:9/api/agents"
                                                << "http://127.0.0.1:9" << true;
        // Both columns name the same server, so plain http is the sole reason for the refusal.
        QTest::newRow("plain http elsewhere") << "http://relay.example/api/agents"
                                              << "http://relay.example" << false;
        QTest::newRow("another host") << "https://cdn.example/a.md"
                                      << "https://relay.example" << false;
        // Both sides are loopback, which shows that loopback excuses the missing encryption but
        // not a different port.
        QTest::newRow("another port") << "http://127.0.0.1:10/a.md"
                                      << "http://127.0.0.1:9" << false;
        QTest::newRow("another scheme") << "http://relay.example/a.md"
                                        << "https://relay.example" << false;
    }
    void token_rule() {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QFETCH(bool, carries);
        QCOMPARE(may_carry_token(QUrl(url), QUrl(base)), carries);
    }

    void agent_addresses_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("usable") << "code-reviewer"
                                << "http://h/api/agents/code-reviewer";
        // "mine" and "publish" are paths of the catalog's own API below /api/agents, so an agent
        // of that name would collide with them.
        QTest::newRow("route name mine") << "mine"
                                         << "";
        QTest::newRow("route name publish") << "publish"
                                            << "";
        QTest::newRow("path climbing") << "../admin"
                                       << "";
        QTest::newRow("slash") << "a/b"
                               << "";
        // A name with capitals is refused, not lowercased, so the caller never gets the address of
        // a differently spelled agent.
        QTest::newRow("capitals") << "Rev"
                                  << "";
    }
    // An empty address is the answer for an unusable name; callers have to check for it before
    // sending anything.
    void agent_addresses() {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QCOMPARE(agent_address(QStringLiteral("http://h/"), name), address);
    }

    // The index arrives as an object or as a bare list; odd members are skipped.
    void index_shapes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("error");
        QTest::newRow("object") << QByteArray(
                                       "{\"version\":1,\"agents\":[{\"name\":\"a\"},{\"name\":\"b\"}]}")
                                << QStringList{"a", "b"} << "";
        // The number, the text and the object without a name are dropped one by one; "a" and "c"
        // survive in their order and no error is reported.
        QTest::newRow("bare list, odd members")
            << QByteArray("[{\"name\":\"a\"},7,\"x\",{\"summary\":\"no name\"},{\"name\":\"c\"}]")
            << QStringList{"a", "c"} << "";
        // An empty list is a success with no entries, unlike a reply in which no list can be
        // found.
        QTest::newRow("empty") << QByteArray("{\"agents\":[]}") << QStringList{} << "";
        QTest::newRow("not JSON")
            << QByteArray("<html>hello</html>") << QStringList{}
            << "The server's reply was not JSON — check the relay setting points at a harrowdeck "
               "server.";
        // "agents" is present but is an object; that is reported as an error and not taken for an
        // empty catalog.
        QTest::newRow("no list") << QByteArray("{\"agents\":{\"a\":1}}") << QStringList{}
                                 << "The server's reply did not contain an agent list.";
    }
    void index_shapes() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        CatalogServer server;
        QVERIFY(server.ok());
        CatalogServer::Override o;
        o.body = body;
        // Overrides are keyed by method and path, and replace the server's usual answer for that
        // one route.
        server.set_override("GET /api/agents", o);
        const auto index = fetch_index(server.base());
        QCOMPARE(index.error, error);
        QStringList got;
        // A failed result holds no list to walk, so `got` stays empty, which is what the error
        // rows expect in the names column.
        if (index)
            for (const Entry& e : *index)
                got << e.name;
        QCOMPARE(got, names);
    }

    void error_statuses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        // The server's own sentence wins over the built-in one and is trimmed before it is shown.
        QTest::newRow("401 with the server's words")
            << 401 << QByteArray("{\"error\":\"  Token expired.  \"}") << "Token expired.";
        QTest::newRow("401 bare") << 401 << QByteArray("nope")
                                  << "Sign in to your harrowdeck account first — open Remote (Ctrl+Shift+R) "
                                     "and choose Sign in with Google.";
        // An empty "error" counts as none, so the user still gets the sign-in hint and not a blank
        // message.
        QTest::newRow("401 empty error") << 401 << QByteArray("{\"error\":\"\"}")
                                         << "Sign in to your harrowdeck account first — open Remote "
                                            "(Ctrl+Shift+R) and choose Sign in with Google.";
        QTest::newRow("404") << 404 << QByteArray() << "Not found on the server.";
        QTest::newRow("500") << 500 << QByteArray("<h1>boom</h1>") << "The server answered 500.";
        // Words from the server are used for other statuses as well, not just for 401; without
        // them the bare number is shown, as in the row above.
        QTest::newRow("500 with words")
            << 500 << QByteArray("{\"error\":\"Database down.\"}") << "Database down.";
    }
    void error_statuses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        CatalogServer server;
        CatalogServer::Override o;
        o.status = status;
        o.body = body;
        server.set_override("GET /api/agents", o);
        QCOMPARE(fetch_index(server.base()).error, sentence);
    }

    void unreachable_and_bad_addresses() {
        QString base;
        {
            // The server lives just long enough to be given a port. Its address is copied out, and
            // leaving the block destroys it, which gives an address that is well formed but has no
            // listener.
            CatalogServer closed;
            base = closed.base();
        } // the port is refused from here on
        const auto gone = fetch_index(base);
        // Only the start is compared, since the rest is the network layer's own wording and may
        // differ between systems.
        QVERIFY2(gone.error.startsWith(QStringLiteral("Could not reach the server: ")),
                 qPrintable(gone.error));
        // The sentence names the complete address, so the path is joined to the base before the
        // scheme is checked.
        QCOMPARE(fetch_index(QStringLiteral("ftp://h")).error,
                 QStringLiteral("ftp://h/api/agents is not an http(s) url."));
    }

    void reply_size_limit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: a reply of exactly MAX_BYTES is accepted, and one byte more is
        // refused.
        QTest::newRow("exactly the limit") << MAX_BYTES << true;
        QTest::newRow("one byte more") << MAX_BYTES + 1 << false;
    }
    void reply_size_limit() {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        CatalogServer server;
        QByteArray file = agent_file(QStringLiteral("big"));
        // The padding goes after the prompt, so the frontmatter stays valid and size is the only
        // thing that differs between the rows. The comparison below makes sure the file is exactly
        // as long as the row says, without which the one-byte boundary would prove nothing.
        file += QByteArray(size - file.size(), 'a');
        QCOMPARE(qint64(file.size()), size);
        server.add_agent({{"name", "big"}}, file);
        const auto index = fetch_index(server.base());
        QVERIFY(index);
        const auto agent = fetch_agent(index->front());
        if (accepted) {
            QVERIFY2(agent, qPrintable(agent.error));
        } else {
            QCOMPARE(agent.error, QStringLiteral("The response was far larger than an agent file."));
        }
    }

    // The file is checked like an import; what the index said is kept with it.
    void download_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("version");
        // The file has no version line, so the 1.1 from the index is written into the agent.
        QTest::newRow("takes the index's version") << agent_file("rev") << ""
                                                   << "1.1";
        // The file says 2.0 and the index 1.1; the file wins, so the index only fills a gap.
        QTest::newRow("keeps its own version") << agent_file("rev", "version: 2.0\n") << ""
                                               << "2.0";
        // The name in the file must equal the one the index offered, or a user could pick one
        // agent and receive another.
        QTest::newRow("calls itself something else")
            << agent_file("other") << "The index offers `rev` but the file calls itself `other`."
            << "";
        QTest::newRow("no frontmatter") << QByteArray("just text")
                                        << "No frontmatter. An agent file starts with a line of `---`, then "
                                           "`name:` and `description:`, then "
                                           "another `---`."
                                        << "";
    }
    void download() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QFETCH(QString, version);
        CatalogServer server;
        server.add_agent({{"name", "rev"}, {"version", "1.1"}}, file);
        const auto index = fetch_index(server.base());
        QVERIFY(index);
        const auto agent = fetch_agent(index->front());
        QCOMPARE(agent.error, error);
        // On failure there is no agent to look into, so the checks below would read an empty
        // result.
        if (!error.isEmpty()) return;
        QCOMPARE(agent->source, server.base() + QStringLiteral("/api/agents/rev"));
        QCOMPARE(agent->extra_value(QStringLiteral("version")), version);
        // Downloading does not save: the agent has no path on disk yet, but its source already
        // records the address, and render() writes that origin into the file text.
        QVERIFY(agent->path.isEmpty());
        QVERIFY(agent->render().contains(QStringLiteral("<!-- installed by harrowdeck from ")));
    }

    // The sign-in token goes to the catalog's own server only, and never along a redirect.
    void token_travels_only_to_the_catalog() {
        // Both servers run on loopback and differ by port alone, which is enough to make `other` a
        // foreign server under the token rule.
        CatalogServer catalog, other;
        other.add_agent({{"name", "rev"}}, agent_file("rev"));
        // The catalog itself lists an agent whose file lies on the other server, so the index
        // can't be used to point a signed-in user elsewhere.
        catalog.add_agent({{"name", "rev"}, {"url", other.base().toStdString() + "/api/agents/rev"}},
                          agent_file("rev"));
        catalog.add_agent({{"name", "moved"}}, agent_file("moved"));
        catalog.add_agent({{"name", "away"}}, agent_file("away"));
        catalog.add_agent({{"name", "here"}}, agent_file("here"));
        CatalogServer::Override same;
        same.status = 302;
        same.location = "/api/agents/here";
        catalog.set_override("GET /api/agents/moved", same);
        CatalogServer::Override away;
        away.status = 302;
        // A redirect to the other server, to test that the target of a redirect is checked as
        // strictly as an address from the index.
        away.location = other.base().toUtf8() + "/api/agents/rev";
        catalog.set_override("GET /api/agents/away", away);
        sign_in();

        const auto index = fetch_index(catalog.base());
        QVERIFY(index);
        QCOMPARE(catalog.requests().last().header("authorization"), "Bearer " + TOKEN);
        QCOMPARE(catalog.requests().last().header("user-agent"), QByteArray("harrowdeck"));
        QCOMPARE(catalog.requests().last().header("accept"), QByteArray("*/*"));

        // Returns a copy, or a blank Entry if the name is not listed; the exact error texts
        // checked below would then not match.
        const auto find = [&](const QString& n) {
            for (const Entry& e : *index)
                if (e.name == n) return e;
            return Entry();
        };
        const auto elsewhere = fetch_agent(find("rev"));
        QVERIFY2(elsewhere.error.contains(QStringLiteral("not the catalog's server")),
                 qPrintable(elsewhere.error));
        const auto redirected_away = fetch_agent(find("away"));
        QVERIFY2(redirected_away.error.contains(QStringLiteral("not the catalog's server")),
                 qPrintable(redirected_away.error));
        // Both attempts were refused before anything was sent: the other server saw no request at
        // all, not merely one without the token.
        QCOMPARE(other.requests().size(), 0);

        // Moved on the same server: followed, but without the credential.
        const auto moved = fetch_agent(find("moved"));
        // The mismatch error is the proof that the redirect was followed: the file that arrived is
        // the one served at /api/agents/here, and it calls itself `here`.
        QCOMPARE(moved.error, QStringLiteral("The index offers `moved` but the file calls itself `here`."));
        const auto reqs = catalog.requests();
        QCOMPARE(reqs.last().path, QByteArray("/api/agents/here"));
        QVERIFY(reqs.last().header("authorization").isEmpty());
        // The last two requests are the two hops of one download: the first, to the listed
        // address, carried the token, and the one after the redirect did not.
        QCOMPARE(reqs[reqs.size() - 2].header("authorization"), "Bearer " + TOKEN);

        // The index can be read without an account, so signing out must drop the header without
        // making the fetch fail.
        sign_out();
        QVERIFY(fetch_index(catalog.base()));
        QVERIFY(catalog.requests().last().header("authorization").isEmpty());
    }

    void signed_out_asks_nothing() {
        CatalogServer server;
        Agent a;
        a.name = QStringLiteral("rev");
        a.description = QStringLiteral("d");
        QCOMPARE(publish(a, server.base()).error,
                 QStringLiteral("Sign in to your harrowdeck account first — open Remote (Ctrl+Shift+R) and "
                                "choose Sign in with Google."));
        // Signed out, the list of own submissions is a success with nothing in it, while
        // publishing is an error: a panel can ask for the list at any time without showing a
        // complaint.
        const auto mine = fetch_mine(server.base());
        QVERIFY(mine);
        QVERIFY(mine->isEmpty());
        QCOMPARE(server.requests().size(), 0);
    }

    void publish_sends_the_rendered_file() {
        CatalogServer server;
        // The server compares the token it is sent with this one, so publishing succeeds only if
        // the client really passes the account's token along.
        server.set_token(TOKEN);
        sign_in();
        Agent a;
        a.name = QStringLiteral("rev");
        // The colon followed by a space has a meaning of its own in frontmatter, so this
        // description makes render() deal with it; the body sent must equal that rendering byte
        // for byte.
        a.description = QStringLiteral("Reviews: code");
        a.prompt = QStringLiteral("Look closely.");
        a.source = QStringLiteral("https://elsewhere/rev.md");
        const auto sub = publish(a, server.base());
        QVERIFY2(sub, qPrintable(sub.error));
        QCOMPARE(QString::fromStdString(sub->value("status", "")), QStringLiteral("pending"));
        const auto r = server.requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/api/agents/publish"));
        QCOMPARE(r.body, a.render().toUtf8());
        QCOMPARE(r.header("content-type"), QByteArray("text/markdown; charset=utf-8"));
        QCOMPARE(r.header("authorization"), "Bearer " + TOKEN);

        Agent reserved = a;
        reserved.name = QStringLiteral("mine");
        // The count is taken before the call to show that a reserved name is turned down locally,
        // without a request.
        const int before = server.requests().size();
        QVERIFY(publish(reserved, server.base()).error.contains(QStringLiteral("keeps for itself")));
        QCOMPARE(server.requests().size(), before);
    }

    void publish_replies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("empty");
        // The last column is not looked at in this row, because the test reads the submission only
        // when there is no error.
        QTest::newRow("not JSON") << QByteArray("ok!") << "The server's reply was not JSON." << true;
        // Valid JSON without a usable "agent" object still counts as submitted; the caller gets an
        // empty submission and must be ready for that.
        QTest::newRow("a list") << QByteArray("[1]") << "" << true;
        QTest::newRow("agent not an object") << QByteArray("{\"agent\":\"x\"}") << "" << true;
        QTest::newRow("agent") << QByteArray("{\"agent\":{\"name\":\"rev\"}}") << "" << false;
    }
    void publish_replies() {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, empty);
        CatalogServer server;
        CatalogServer::Override o;
        o.body = body;
        server.set_override("POST /api/agents/publish", o);
        sign_in();
        Agent a;
        a.name = QStringLiteral("rev");
        const auto sub = publish(a, server.base());
        QCOMPARE(sub.error, error);
        if (sub) QCOMPARE(sub->empty(), empty);
    }

    void icon_checks_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        // The limit itself is allowed, and the extension is matched without regard to case.
        QTest::newRow("exactly the limit") << "icon.PNG" << MAX_ICON_BYTES << "";
        // Sizes are shown in whole KB, rounded down, so one byte above the limit still reads as
        // 256 KB.
        QTest::newRow("one byte more")
            << "icon.png" << MAX_ICON_BYTES + 1 << "icon.png is 256 KB — an icon has to be under 256 KB.";
        QTest::newRow("300 KB") << "big.webp" << qint64(300 * 1024)
                                << "big.webp is 300 KB — an icon has to be under 256 KB.";
        // Ten bytes are far below the limit, so the kind is the only possible reason for the
        // refusal.
        QTest::newRow("wrong kind") << "icon.svg" << qint64(10)
                                    << "An icon has to be a PNG, JPEG, GIF or WebP.";
    }
    void icon_checks() {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        CatalogServer server;
        server.set_token(TOKEN);
        sign_in();
        QTemporaryDir dir;
        const QString path = write_file(dir, file, size);
        const auto sent = upload_icon(QStringLiteral("rev"), path, server.base());
        QCOMPARE(sent.error, error);
        // The server's stored copy is checked too: a refused icon must leave nothing behind, and
        // an accepted one must arrive at full length.
        QCOMPARE(server.icon(QStringLiteral("rev")).size(), error.isEmpty() ? size : 0);
        if (error.isEmpty()) {
            const auto r = server.requests().last();
            QCOMPARE(r.method, QByteArray("PUT"));
            QCOMPARE(r.header("content-type"), QByteArray("application/octet-stream"));
        }
        // The name ends in .png, so the check of the kind passes and the reading is what fails.
        // The message gives the file name without its folder, and ends in the system's reason,
        // which is not compared.
        QVERIFY(upload_icon(QStringLiteral("rev"), dir.filePath("missing.png"), server.base())
                    .error.startsWith(QStringLiteral("Could not read missing.png: ")));
    }

    void mine_and_withdraw() {
        CatalogServer server;
        server.set_token(TOKEN);
        server.add_submission({{"name", "rev"}, {"status", "published"}});
        // Has no status, to show that a submission is listed without one.
        server.add_submission({{"name", "old"}});
        sign_in();
        const auto mine = fetch_mine(server.base());
        QVERIFY2(mine, qPrintable(mine.error));
        QCOMPARE(mine->size(), 2);
        QVERIFY(withdraw(QStringLiteral("rev"), server.base()));
        QCOMPARE(server.requests().last().method, QByteArray("DELETE"));
        QCOMPARE(server.requests().last().header("authorization"), "Bearer " + TOKEN);
        QCOMPARE(server.submissions().size(), 1);
        // The server no longer knows the submission, so withdrawing twice is an error and not a
        // silent success.
        QCOMPARE(withdraw(QStringLiteral("rev"), server.base()).error,
                 QStringLiteral("Not found on the server."));
        const int before = server.requests().size();
        // The name would climb out of /api/agents, so it is refused before any request is made, as
        // the unchanged count shows.
        QVERIFY(!withdraw(QStringLiteral("../x"), server.base()));
        QCOMPARE(server.requests().size(), before);

        // Only the server's token changes; the client still sends the old one and is turned away,
        // as with a session that has ended.
        server.set_token("another");
        QCOMPARE(fetch_mine(server.base()).error, QStringLiteral("You are not signed in."));
        CatalogServer::Override o;
        o.body = "not json";
        // The override answers before the token is looked at, so the client gets past the sign-in
        // check and meets the unreadable body.
        server.set_override("GET /api/agents/mine", o);
        QCOMPARE(fetch_mine(server.base()).error, QStringLiteral("The server's reply was not JSON."));
    }

    // Each job answers once, on the UI thread; a failed icon is a note on a kept submission.
    void catalog_answers() {
        CatalogServer server;
        server.set_token(TOKEN);
        server.add_agent({{"name", "rev"}}, agent_file("rev"));
        CatalogServer::Override refused;
        refused.status = 500;
        // Only the icon upload fails; the submission before it goes through, which is the case
        // where a job half succeeds.
        server.set_override("PUT /api/agents/rev/icon", refused);
        sign_in();
        QTemporaryDir dir;
        const QString icon = write_file(dir, "i.png", 100);

        Catalog catalog;
        // The spies are connected before any job starts, so an early answer can't be missed and
        // the counts at the end are complete.
        QSignalSpy index(&catalog, &Catalog::indexReady);
        QSignalSpy published(&catalog, &Catalog::published);
        QSignalSpy mine(&catalog, &Catalog::mineReady);
        catalog.refresh(server.base());
        catalog.refresh_mine(server.base());
        Agent a;
        a.name = QStringLiteral("rev");
        catalog.publish(a, icon, server.base());
        // The QTRY macros keep the event loop running while they wait, which the answers need to
        // be delivered to this thread. The jobs may finish in any order, so each signal is awaited
        // by itself.
        QTRY_COMPARE_WITH_TIMEOUT(index.count(), 1, 20'000);
        QTRY_COMPARE_WITH_TIMEOUT(published.count(), 1, 20'000);
        QTRY_COMPARE_WITH_TIMEOUT(mine.count(), 1, 20'000);
        QCOMPARE(index[0][0].value<QList<Entry>>().size(), 1);
        // The third argument carries the note about the icon and the second the submission. Both
        // are filled here, so a receiver must not take a non-empty note to mean that nothing was
        // submitted.
        QCOMPARE(published[0][2].toString(),
                 QStringLiteral("The agent was submitted, but the icon was not: The server answered 500."));
        QVERIFY(!published[0][1].value<hd::Json>().empty());

        QSignalSpy agents(&catalog, &Catalog::agentReady);
        catalog.download(index[0][0].value<QList<Entry>>().front());
        QTRY_COMPARE_WITH_TIMEOUT(agents.count(), 1, 20'000);
        QVERIFY(agents[0][1].value<std::optional<Agent>>().has_value());
        // Once the jobs have ended, one more pass over the event queue would deliver a second
        // answer if there were one; the counts below must still be 1.
        QVERIFY(catalog.wait_for_jobs(20'000));
        QCoreApplication::processEvents();
        QCOMPARE(index.count(), 1);
        QCOMPARE(published.count(), 1);
    }

    void stopped_catalog_stays_silent() {
        CatalogServer server;
        CatalogServer::Override slow;
        slow.body = "{\"agents\":[]}";
        // The reply is held back until release(), which keeps the job under way for as long as the
        // test needs.
        slow.hold = true;
        server.set_override("GET /api/agents", slow);
        Catalog catalog;
        QSignalSpy index(&catalog, &Catalog::indexReady);
        catalog.refresh(server.base());
        // Waits until the request has reached the server; stopping earlier might only catch a job
        // that had not begun, which is a different case.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20'000);
        // The order matters: stop() comes before release(), so the reply arrives at a catalog that
        // has already been stopped.
        catalog.stop();
        server.release();
        QVERIFY(catalog.wait_for_jobs(20'000));
        // The job has ended, so an answer it posted would be delivered here. The second pass picks
        // up anything that the first one queued, and only then does a count of 0 mean silence.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(index.count(), 0);
    }

    void unanswered_request_times_out() {
        CatalogServer server;
        CatalogServer::Override hang;
        // The server takes the request and never answers, unlike the refused port tested earlier,
        // so only the client's own time limit can end the job.
        hang.hang = true;
        server.set_override("GET /api/agents", hang);
        Catalog catalog;
        QSignalSpy index(&catalog, &Catalog::indexReady);
        catalog.refresh(server.base());
        // The client gives up after 8 seconds, so this test really takes about that long; the 30
        // seconds leave room for a slow machine. Raising the client's limit means changing both
        // this wait and the sentence below.
        QTRY_COMPARE_WITH_TIMEOUT(index.count(), 1, 30'000);
        QCOMPARE(index[0][1].toString(), QStringLiteral("Could not reach the server: no answer within 8 s"));
    }
};

// The test class is declared in this source file and not in a header, so its moc output has to be
// included after it; without that its slots and signals have no definitions to link to.
HD_TEST_MAIN(TestAgentCatalog)
#include "tst_agent_catalog.moc"
