// A phone's own conversations, against the local relay with scripted phones and the real `claude`
// and `codex` against the mock model server: one conversation per project group with its modes
// and models, images checked before they reach the CLI, interrupt, history, replay and resume;
// the phone's session ids claimed in the group's "sessions"; and an id of the wrong shape
// refused with a note while nothing starts.
#include "agent_cli/session_id.h"
#include "agent_cli/status_snapshot.h"
#include "base/docking.h"
#include "base/secret_store.h"
#include "base/session.h"
#include "chat/chat_conversation.h"
#include "remote/chat_bridge.h"
#include "remote/phone_bridges.h"
#include "remote/phone_conversation.h"
#include "remote/phone_terminals.h"
#include "shell/main_window.h"
#include "shell/panel_kinds/terminal_panes.h"
#include "shell/project_workspace.h"
#include "shell/window_for_phones.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/remote/phone_relay_fixture.h"
#include "tests/shell/window_options.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/run_recorder.h"
#include "tests/support/test_main.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <memory>

using namespace hd;
using hd::test::ScriptedPhone;

namespace {

// Milliseconds, so four minutes. It is an upper bound: the waits that use it poll and return as
// soon as their condition holds.
constexpr int TURN_WAIT = 240'000;

// A frame without "op" reads as an empty string, so it matches none of the ops the tests ask for
// instead of throwing.
QString op_of(const Json& f) {
    return QString::fromStdString(f.value("op", std::string()));
}

// Filters the phone's whole log of received "chat" frames and keeps their order. The log grows for
// as long as the phone lives and covers all groups, so a test that wants only what came after some
// step has to note the count before it.
QList<Json> chat_frames(const ScriptedPhone& phone, const QString& op) {
    QList<Json> out;
    for (const Json& f : phone.of_type(QStringLiteral("chat")))
        if (op_of(f) == op) out << f;
    return out;
}

// The items a phone was sent one by one, as "k:role:text" (or "k:text", "k:name").
QStringList item_shapes(const ScriptedPhone& phone) {
    QStringList out;
    for (const Json& f : chat_frames(phone, QStringLiteral("item"))) {
        // The frame is const, so indexing doesn't add a missing key: an "item" frame must have
        // "item", and each item "k".
        const Json& i = f["item"];
        const QString k = QString::fromStdString(i["k"]);
        if (k == QLatin1String("bubble"))
            out << QStringLiteral("bubble:%1:%2")
                       .arg(QString::fromStdString(i["role"]), QString::fromStdString(i["text"]));
        else if (k == QLatin1String("note"))
            out << QStringLiteral("note:") + QString::fromStdString(i["text"]);
        else if (k == QLatin1String("tool") || k == QLatin1String("tasks"))
            out << k + QLatin1Char(':') + QString::fromStdString(i["name"]);
        else
            out << k;
    }
    // Kinds not named above are listed by "k" alone, so an unexpected item still shows up when a
    // test compares the whole list.
    return out;
}

// A real encoded picture, for the tests in which the image goes all the way to the CLI. The checks
// of phone_image() make do with arbitrary bytes.
QByteArray png_bytes() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One entry of a "send" frame's "images". The type is passed on as given and never compared with
// the bytes, so a test can declare a type that will be refused.
Json image_of(const QByteArray& bytes, const char* type = "image/png") {
    return Json{{"media_type", type}, {"data", bytes.toBase64().toStdString()}};
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so no
// window, relay or folder is shared between them. A test that needs the window calls open_window()
// itself, because the mock server's script differs from test to test. QObject has to be the first
// base for moc; session_ comes from the fixture.
class TestPhoneChat : public QObject, hd::test::PhoneRelayFixture {
    Q_OBJECT
    std::unique_ptr<hd::test::Sandbox> sandbox_;
    // Must outlive codex_home_, which is built from it.
    std::unique_ptr<hd::test::MockModelServer> server_;
    std::unique_ptr<hd::test::CodexHome> codex_home_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Must outlive terminals_ and bridges_, which are both built on its window_for_phones().
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<remote::PhoneTerminals> terminals_;
    std::unique_ptr<remote::PhoneBridges> bridges_;
    std::unique_ptr<ScriptedPhone> phone_;
    // Lies inside dir_, so the path is good only until cleanup().
    QString project_;

    // Needs an open project: first() may not be called on an empty list, so this, key() and
    // conversation() are unusable once the only project has closed.
    ProjectWorkspace* workspace() const { return window_->workspace(window_->project_ids().first()); }
    // The key a phone names a conversation by: the first project's id, "#" and the group's index.
    // With the id "p", group 1 is "p#1".
    QString key(int group = 0) const {
        return window_->project_ids().first() + QLatin1Char('#') + QString::number(group);
    }
    // Looked up afresh on each call and null while there is no such conversation, so callers first
    // wait for a frame or a turn that shows it was made.
    remote::PhoneConversation* conversation(int group = 0) const {
        return bridges_->chat() ? bridges_->chat()->conversation(key(group)) : nullptr;
    }
    // Sends one frame for the group and returns without waiting for an answer. The fields of extra
    // are laid over the frame last, so one named "t", "op" or "project" would replace the value
    // set here.
    void chat(const char* op, Json extra = Json::object(), int group = 0) {
        Json frame{{"t", "chat"}, {"op", op}, {"project", key(group).toStdString()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            frame[it.key()] = it.value();
        phone_->send(frame);
    }
    // Waits for the n-th frame with this op, counted from 1 over everything the phone has received
    // and whatever group it is about. After one earlier "state", the answer to the next "open" is
    // therefore n = 2, even for another group. On a timeout the result is a null Json, which
    // callers test before they read fields.
    Json wait_chat(const QString& op, int n = 1, int msecs = 60'000) {
        Json found;
        (void)QTest::qWaitFor(
            [&] {
                const QList<Json> frames = chat_frames(*phone_, op);
                // Also keeps the index below in range; n has to be at least 1.
                if (frames.size() < n) return false;
                found = frames[n - 1];
                return true;
            },
            msecs);
        return found;
    }
    // Sends a message and waits for its turn to end (busy on, then off).
    bool turn(const QString& text, Json images = Json::array(), int group = 0) {
        // Counted before the message goes out, so the end of an earlier turn can't pass for this
        // one: after one finished turn ends is 1, and the wait is for the second "busy" off. The
        // frames aren't told apart by group, so only one group may have a turn running meanwhile.
        const int ends = busy_count(false);
        chat("send", Json{{"text", text.toStdString()}, {"images", images}}, group);
        return QTest::qWaitFor([&] { return busy_count(false) > ends; }, TURN_WAIT);
    }
    // Counts the "busy" frames of one kind over all groups since the phone connected.
    int busy_count(bool on) const {
        int n = 0;
        for (const Json& f : chat_frames(*phone_, QStringLiteral("busy")))
            if (f["on"].get<bool>() == on) ++n;
        return n;
    }
    // The streamed model calls' bodies, as text.
    QStringList bodies() const {
        QStringList out;
        // The body is written out as JSON again, so quotes and line breaks in a message appear
        // escaped here. Letters outside ASCII and the "/" of base64 stay as they are, which the
        // image test relies on when it searches for them.
        for (const Json& call : server_->model_calls())
            out << QString::fromStdString(call["body"].dump());
        return out;
    }
    // Brings up everything between the model and the phone in the order of dependence: the mock
    // server, the CLI settings made from it, the window with its project, then the session and the
    // two bridges that take its pointer.
    void open_window(const Json& script) {
        server_ = std::make_unique<hd::test::MockModelServer>(script);
        QVERIFY2(server_->ok(), qPrintable(server_->error()));
        codex_home_ = std::make_unique<hd::test::CodexHome>(*server_);
        QVERIFY(codex_home_->ok());
        // Both agents' variables are applied before the window exists, so they are in place before
        // it can start a CLI.
        hd::test::apply_vars(*sandbox_, hd::test::claude_vars(*server_));
        hd::test::apply_vars(*sandbox_, hd::test::codex_vars(*codex_home_));
        window_ = std::make_unique<MainWindow>(hd::test::quiet_window_options());
        window_->add_project(project_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Made before terminals_ and bridges_, which get the bare pointer and don't own the
        // session.
        session_ = std::make_unique<remote::RemoteSession>();
        terminals_ = std::make_unique<remote::PhoneTerminals>(session_.get(), window_->window_for_phones());
        bridges_ = std::make_unique<remote::PhoneBridges>(session_.get(), window_->window_for_phones());
        // Only after the bridges exist, so they are there for the first frame a phone sends.
        QVERIFY(go_online());
        phone_ = unlocked_phone();
        QVERIFY(phone_);
    }

  private slots:
    // Runs once, before the first init().
    void initTestCase() { keep_tokens_in_memory(); }

    void init() {
        // First to be made and last to go, so the relay, the password and the project folder all
        // come and go while the sandbox stands.
        sandbox_ = std::make_unique<hd::test::Sandbox>();
        QVERIFY(start_relay());
        QVERIFY(remote::set_device_password(PASSWORD));
        dir_ = std::make_unique<QTemporaryDir>();
        // Not a git repository: Codex runs here all the same.
        project_ = dir_->path() + QStringLiteral("/phone project");
        // QTemporaryDir creates only its own folder, so the project's has to be made. The blank in
        // its name means that each path handed to a CLI or used to find a transcript contains one.
        QVERIFY(QDir().mkpath(project_));
    }
    // Undoes init() and open_window() from the outside in: the phone, then the bridges before the
    // session and window they point to, the Codex home before its server, and the folder after the
    // window that has a project in it. It also runs after a failed test, when some of these may
    // never have been made; reset() on an empty pointer does nothing.
    void cleanup() {
        phone_.reset();
        bridges_.reset();
        terminals_.reset();
        session_.reset();
        window_.reset();
        stop_relay();
        codex_home_.reset();
        server_.reset();
        dir_.reset();
        sandbox_.reset();
    }

    // Each group has its own conversation in its own folder; a message is answered by the real
    // `claude`; the session it names is claimed by the group (saved with the layout), so the other
    // group's history leaves it out; a key of no open project is "gone".
    void a_conversation_per_group() {
        open_window(Json{{"answers", {{{"when", "hello phone"}, {"text", "Hello from the mock"}}}}});
        const QString other = dir_->path() + QStringLiteral("/other folder");
        QVERIFY(QDir().mkpath(other));
        // The new group gets index 1. Its folder is set apart from the project's so that the
        // folder check further down can tell the two conversations from each other.
        workspace()->add_group(QStringLiteral("second"), false);
        workspace()->set_group_cwd(1, other);

        chat("open");
        const Json state = wait_chat(QStringLiteral("state"));
        QVERIFY(!state.is_null());
        QCOMPARE(QString::fromStdString(state["project"]), key());
        QCOMPARE(QString::fromStdString(state["mode"]), QStringLiteral("default"));
        QCOMPARE(QString::fromStdString(state["model"]), QString());
        QCOMPARE(QString::fromStdString(state["session"]), QString());
        QCOMPARE(state["busy"].get<bool>(), false);
        QCOMPARE(state["trimmed"].get<int>(), 0);
        QCOMPARE(state["items"].size(), std::size_t(0));
        // Null rather than zeros: before the first turn there is no usage to show.
        QVERIFY(state["usage"].is_null());
        QCOMPARE(state["modes"].size(), std::size_t(4));
        for (const Json& m : state["modes"])
            QVERIFY(m.contains("flag") && m.contains("label") && m.contains("tint") && m.contains("blurb"));
        // The empty id is the table's entry for "no model chosen", the same value a new
        // conversation has in "model" above.
        QCOMPARE(QString::fromStdString(state["models"][0]["id"]), QString());
        QCOMPARE(QString::fromStdString(state["models"][1]["id"]), QStringLiteral("opus"));

        // The whole list is compared after it, so a stray note or a second copy of the user's
        // bubble would fail too.
        QVERIFY(turn(QStringLiteral("hello phone")));
        QCOMPARE(item_shapes(*phone_),
                 (QStringList{"bubble:user:hello phone", "bubble:assistant:Hello from the mock"}));
        QCOMPARE(chat_frames(*phone_, QStringLiteral("item")).first()["item"]["imgs"].get<int>(), 0);
        const QString id = conversation()->session_id();
        QVERIFY(is_session_id(id));
        // The id may come in any of the "meta" frames, so one that carries it is enough.
        bool told = false;
        for (const Json& m : chat_frames(*phone_, QStringLiteral("meta")))
            told = told || QString::fromStdString(m["session"]) == id;
        QVERIFY(told);
        const Json usage = wait_chat(QStringLiteral("usage"));
        QVERIFY(usage.contains("ctx") && usage.contains("pct") && usage.contains("window"));
        QCOMPARE(conversation()->folder(), QDir(project_).absolutePath());

        // Claimed by group 0, on disk too; group 1 sees it as another group's.
        QVERIFY(workspace()->session_scope_at(0).first.contains(id));
        QVERIFY(!workspace()->session_scope_at(1).first.contains(id));
        // The scope is a pair: first holds the group's own sessions, second those claimed by other
        // groups.
        QVERIFY(workspace()->session_scope_at(1).second.contains(id));
        // The claim is in memory at once but reaches the project's file later, so the file is
        // polled.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(load_project_state(project_).dump()).contains(id),
                                 30'000);
        // A claude in the first pane, started the moment the phone's was: the pane is not given the
        // phone's session.
        TerminalPanel* pane = workspace()->terminals().panels().front();
        // The shell starts in the background, and its pid is the key under which the snapshot
        // below hangs the pane's child process.
        QTRY_VERIFY_WITH_TIMEOUT(pane->terminal()->shell_pid(), 30'000);
        StatusSnapshot snapshot;
        // No such process is needed: the snapshot is filled by hand and says that this pid is a
        // `claude` under the pane's shell.
        const Pid fake = 4'000'000;
        snapshot.processes.children[*pane->terminal()->shell_pid()] = {fake};
        snapshot.processes.comm[fake] = QStringLiteral("claude");
        // The session and the process get the very same second. Going by time they are a perfect
        // match, so only the group's claim can keep the pane from getting the id; with times far
        // apart the check would prove nothing.
        const double now = double(QDateTime::currentSecsSinceEpoch());
        snapshot.recent.first[project_][id] = now;
        snapshot.recent.starts[fake] = now;
        workspace()->terminals().apply_claude_status(snapshot);
        QVERIFY(pane->claude_session() != id);

        chat("history", Json::object(), 1);
        const Json history = wait_chat(QStringLiteral("history"));
        // An empty list would pass the loop below, so this is what shows that an answer came at
        // all.
        QVERIFY(!history.is_null());
        for (const Json& h : history["list"])
            QVERIFY(QString::fromStdString(h["id"]) != id);

        // Group 1: a conversation of its own, in its own folder; "#x" is group 0's.
        chat("open", Json::object(), 1);
        const Json second = wait_chat(QStringLiteral("state"), 2);
        QCOMPARE(QString::fromStdString(second["project"]), key(1));
        QCOMPARE(QString::fromStdString(second["session"]), QString());
        QVERIFY(conversation(1) && conversation(1) != conversation());
        QCOMPARE(conversation(1)->folder(), other);
        // Built by hand, because key() can only make numbers after the "#".
        phone_->send(
            Json{{"t", "chat"},
                 {"op", "open"},
                 {"project", (window_->project_ids().first() + QStringLiteral("#x")).toStdString()}});
        const Json third = wait_chat(QStringLiteral("state"), 3);
        QCOMPARE(QString::fromStdString(third["session"]), id);
        // The answer carries the conversation's proper key, not the "#x" that was sent.
        QCOMPARE(QString::fromStdString(third["project"]), key());

        phone_->send(Json{{"t", "chat"}, {"op", "open"}, {"project", "no-such-project#0"}});
        const Json gone = wait_chat(QStringLiteral("gone"));
        QCOMPARE(QString::fromStdString(gone["project"]), QStringLiteral("no-such-project#0"));
    }

    // Mode and model: a flag or model of the table changes the next launch (the model reaches
    // the model server); another agent's model, an unknown flag and the current one change
    // nothing.
    void modes_and_models() {
        open_window(Json{{"default", {{"text", "fine"}}}});
        chat("open");
        QVERIFY(!wait_chat(QStringLiteral("state")).is_null());
        // Five changes in a row with no wait between them. The "open" after them works as a
        // marker: frames are handled in order, so its "state" shows the outcome of all five, and
        // any "meta" they caused has arrived by then.
        chat("mode", Json{{"mode", "plan"}});
        chat("model", Json{{"model", "opus"}});
        chat("mode", Json{{"mode", "no-such-mode"}});
        chat("model", Json{{"model", "gpt-5.5"}});
        chat("mode", Json{{"mode", "plan"}});
        chat("open");
        const Json state = wait_chat(QStringLiteral("state"), 2);
        QCOMPARE(QString::fromStdString(state["mode"]), QStringLiteral("plan"));
        QCOMPARE(QString::fromStdString(state["model"]), QStringLiteral("opus"));
        const QStringList args = conversation()->launch_args();
        // One string for both, so the flags have to stand side by side in this order, each with
        // its value.
        QVERIFY(args.join(QLatin1Char(' ')).contains(QStringLiteral("--permission-mode plan --model opus")));
        // Two changes, two metas: the refused ones and the repeat sent none.
        QCOMPARE(chat_frames(*phone_, QStringLiteral("meta")).size(), 2);
        QVERIFY(!args.contains(QStringLiteral("--tools")));
        QVERIFY(!args.contains(QStringLiteral("--append-system-prompt")));
        QVERIFY(turn(QStringLiteral("which model")));
        // One call is enough, and the name only has to contain "opus": the CLI may send a full
        // model name for the short one and may make further calls with another model.
        bool opus = false;
        for (const Json& call : server_->model_calls())
            opus =
                opus || QString::fromStdString(call["body"].value("model", std::string())).contains("opus");
        QVERIFY2(opus, qPrintable(bodies().join('\n').left(2000)));
    }

    // A long conversation's "state" carries its newest items and says how many it left out.
    void a_long_conversation_sends_its_newest_items() {
        open_window(Json{{"default", {{"text", "ok"}}}});
        chat("open");
        QVERIFY(!wait_chat(QStringLiteral("state")).is_null());
        // Notes are put straight into the conversation, so it grows long without a single model
        // call.
        for (int i = 0; i < 75; ++i)
            conversation()->chat()->add_note(QStringLiteral("note %1").arg(i));
        chat("open");
        const Json state = wait_chat(QStringLiteral("state"), 2);
        QCOMPARE(state["trimmed"].get<int>(), 75 - remote::PhoneConversation::REPLAY_MAX);
        QCOMPARE(state["items"].size(), std::size_t(remote::PhoneConversation::REPLAY_MAX));
        // With REPLAY_MAX at 60, 75 - 60 = 15 items are left out, "note 0" to "note 14", and the
        // replay runs from "note 15" to "note 74".
        QCOMPARE(QString::fromStdString(state["items"][0]["text"]), QStringLiteral("note 15"));
        QCOMPARE(QString::fromStdString(state["items"].back()["text"]), QStringLiteral("note 74"));
        // Only the replay is cut: each note was also sent as an "item" of its own when it was
        // added, all 75 of them.
        QVERIFY(QTest::qWaitFor([&] { return chat_frames(*phone_, QStringLiteral("item")).size() == 75; },
                                30'000));
    }

    // What decides whether a phone's image is taken.
    void phone_images_are_checked() {
        QFETCH(QByteArray, frame);
        QFETCH(int, size);
        const std::optional<QByteArray> image = remote::phone_image(Json::parse(frame.toStdString()));
        // Refused is -1, so it can't be mixed up with an accepted image of 0 bytes, which the
        // "empty data" row must not give.
        QCOMPARE(image ? int(image->size()) : -1, size);
    }
    void phone_images_are_checked_data() {
        // Qt Test finds this function by its name, the test's with "_data", and runs the test once
        // for each row.
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("size");
        auto of = [](const QByteArray& bytes, const char* type) {
            return QByteArray::fromStdString(image_of(bytes, type).dump());
        };
        // "abc" is no picture, yet it is taken: what counts is the declared type, the encoding and
        // the size, not whether the bytes can be drawn.
        QTest::newRow("png") << of("abc", "image/png") << 3;
        QTest::newRow("webp") << of("abc", "image/webp") << 3;
        // The limit is on the decoded bytes. The base64 text in the frame is about a third longer,
        // 4 characters for every 3 bytes, so measuring the text would refuse this row.
        QTest::newRow("exactly the limit")
            << of(QByteArray(remote::PhoneConversation::MAX_IMAGE_BYTES, 'x'), "image/jpeg")
            << int(remote::PhoneConversation::MAX_IMAGE_BYTES);
        QTest::newRow("one byte over")
            << of(QByteArray(remote::PhoneConversation::MAX_IMAGE_BYTES + 1, 'x'), "image/gif") << -1;
        QTest::newRow("not an image type") << of("abc", "image/svg+xml") << -1;
        QTest::newRow("a file") << of("abc", "application/pdf") << -1;
        QTest::newRow("empty data") << QByteArray(R"({"media_type":"image/png","data":""})") << -1;
        QTest::newRow("outside the alphabet")
            << QByteArray(R"({"media_type":"image/png","data":"YW$Jj"})") << -1;
        // Without the blank this is "YWJj", which decodes to "abc", as does the row above without
        // its "$". A lenient decoder skips such characters and would give 3 bytes; both rows need
        // a strict one.
        QTest::newRow("blank inside") << QByteArray(R"({"media_type":"image/png","data":"YW Jj"})") << -1;
        QTest::newRow("data not text") << QByteArray(R"({"media_type":"image/png","data":12})") << -1;
        // Its data is valid, so the missing type alone must be the reason for refusing it.
        QTest::newRow("no type") << QByteArray(R"({"data":"YWJj"})") << -1;
        QTest::newRow("not an object") << QByteArray(R"("YWJj")") << -1;
    }

    // Images on their way to the CLI: an image alone goes with the stand-in text; a refused one
    // beside text gives the note; refused ones alone send nothing at all.
    void images_reach_claude_only_when_taken() {
        open_window(Json{{"default", {{"text", "seen"}}}});
        const QByteArray png = png_bytes();
        QVERIFY(turn(QString(), Json::array({image_of(png)})));
        const Json user = chat_frames(*phone_, QStringLiteral("item")).first()["item"];
        QCOMPARE(QString::fromStdString(user["text"]), QString());
        QCOMPARE(user["imgs"].get<int>(), 1);
        const QString body = bodies().last();
        QVERIFY(body.contains(QString::fromLatin1(png.toBase64())));
        QVERIFY(body.contains(QString::fromUtf8("(no message — see the attachment)")));

        // One of two images is refused, so the note counts 1, and the turn still runs with the
        // text and the other one.
        QVERIFY(
            turn(QStringLiteral("and this"), Json::array({image_of("abc", "image/svg+xml"), image_of(png)})));
        QVERIFY(item_shapes(*phone_).contains(
            QString::fromUtf8("note:1 attachment couldn't be sent — too large, or not an image.")));
        const int items = int(chat_frames(*phone_, QStringLiteral("item")).size());
        const int calls = int(server_->model_calls().size());
        // The text is only blanks and neither image can be taken, one for its type and the other
        // for being a bare string, so nothing is left to send.
        chat("send", Json{{"text", "  "}, {"images", Json::array({image_of("abc", "text/plain"), "x"})}});
        chat("send", Json{{"text", ""}, {"images", "not a list"}});
        // Nothing happening can't be waited for. The answer to a later frame shows that both sends
        // have been dealt with, and then the counts can be compared.
        chat("open");
        QVERIFY(!wait_chat(QStringLiteral("state")).is_null());
        QCOMPARE(int(chat_frames(*phone_, QStringLiteral("item")).size()), items);
        QCOMPARE(int(server_->model_calls().size()), calls);
    }

    // A turn the model never finishes: "stop" ends it with "Stopped." and the conversation goes on.
    void a_phone_interrupts_a_turn() {
        open_window(
            Json{{"answers", {{{"when", "never ends"}, {"hang", true}}}}, {"default", {{"text", "back"}}}});
        // Not turn(), which would wait for an end that never comes by itself.
        chat("send", Json{{"text", "never ends"}});
        QVERIFY(!wait_chat(QStringLiteral("busy")).is_null());
        // Once the model has been called, the turn is really under way, so "stop" has to break off
        // a hanging answer and not just a CLI that is still starting.
        QVERIFY(QTest::qWaitFor([&] { return server_->model_calls().size() >= 1; }, TURN_WAIT));
        // A message while busy is dropped.
        chat("send", Json{{"text", "too soon"}});
        chat("stop");
        QVERIFY(QTest::qWaitFor([&] { return busy_count(false) >= 1; }, TURN_WAIT));
        // Looked up without a wait, so the note has to be sent no later than the "busy" off that
        // ended the wait above.
        QVERIFY2(item_shapes(*phone_).contains(QStringLiteral("note:Stopped.")),
                 qPrintable(item_shapes(*phone_).join('|')));
        QVERIFY(!item_shapes(*phone_).contains(QStringLiteral("bubble:user:too soon")));
        // Shows that the stopped turn left nothing busy behind: a message sent while busy would be
        // dropped and this would time out.
        QVERIFY(turn(QStringLiteral("still there?")));
        QVERIFY(item_shapes(*phone_).contains(QStringLiteral("bubble:assistant:back")));
    }

    // A conversation had on the phone is in the group's history; cleared, then resumed from it,
    // it comes back replayed in one "state" and the real `claude` goes on with its context.
    void history_replay_and_resume() {
        // A long answer, so that the transcript is long enough to count as a conversation.
        const QString story = QStringLiteral("Once upon a time ").repeated(400).trimmed();
        // The story is 17 characters 400 times over, less the blank trimmed at the end: 6,799
        // characters. The second answer is for the turn after the resume.
        open_window(Json{{"answers",
                          {{{"when", "tell a story"}, {"text", story.toStdString()}},
                           {{"when", "go on"}, {"text", "The end."}}}}});
        QVERIFY(turn(QStringLiteral("tell a story")));
        // Kept here because "clear" empties the conversation's own id, and the resume needs it.
        const QString id = conversation()->session_id();
        QVERIFY(is_session_id(id));
        chat("history");
        const Json history = wait_chat(QStringLiteral("history"));
        QVERIFY(!history.is_null());
        QCOMPARE(QString::fromStdString(history["project"]), key());
        // Exactly one entry: init() gives each test a new sandbox and project folder, so there are
        // no sessions of earlier tests to list.
        QCOMPARE(history["list"].size(), std::size_t(1));
        const Json entry = history["list"][0];
        QCOMPARE(QString::fromStdString(entry["id"]), id);
        QVERIFY(!QString::fromStdString(entry["title"]).isEmpty());
        QVERIFY(entry["at"].is_number_integer() && entry["turns"].get<int>() >= 1);

        chat("clear");
        QVERIFY(QTest::qWaitFor([&] { return conversation()->session_id().isEmpty(); }, 30'000));
        // The note has to arrive before the counts below are taken, or it would be counted as an
        // item sent by the resume.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return item_shapes(*phone_).contains(
                    QString::fromUtf8("note:Conversation cleared — the next message starts fresh."));
            },
            30'000));
        const int states = int(chat_frames(*phone_, QStringLiteral("state")).size());
        const int items = int(chat_frames(*phone_, QStringLiteral("item")).size());
        chat("resume", Json{{"session", id.toStdString()}});
        // The resume's own state, then the one that carries the replay.
        const Json replayed = wait_chat(QStringLiteral("state"), states + 2);
        QVERIFY(!replayed.is_null());
        QCOMPARE(QString::fromStdString(replayed["session"]), id);
        QStringList shapes;
        for (const Json& i : replayed["items"]) {
            shapes << QString::fromStdString(i["k"]) + QLatin1Char(':') +
                          QString::fromStdString(i.value("role", std::string()));
            // A live user bubble has "imgs" even when it is 0; a replayed one doesn't have the
            // field at all.
            if (i["k"] == "bubble" && i["role"] == "user") QVERIFY(!i.contains("imgs"));
        }
        // value() gives an empty string past the end, so a replay that is too short fails the
        // comparison instead of reading out of range.
        QCOMPARE(shapes.value(0), QStringLiteral("bubble:user"));
        QCOMPARE(shapes.value(1), QStringLiteral("bubble:assistant"));
        QCOMPARE(QString::fromStdString(replayed["items"].back()["text"]),
                 QString::fromUtf8("— continuing from here —"));
        // Known before any new turn is run, so the phone can show the usage as soon as the replay
        // is there.
        QVERIFY(!replayed["usage"].is_null());
        QCOMPARE(int(chat_frames(*phone_, QStringLiteral("item")).size()), items); // none one by one

        QVERIFY(turn(QStringLiteral("go on")));
        // The same id after the turn: the old session was carried on, not a new one started.
        QCOMPARE(conversation()->session_id(), id);
        // The last call that contains "go on" decides. It must also contain the first question,
        // which the phone did not send again, so it can only come from the resumed session.
        bool with_context = false;
        for (const QString& body : bodies())
            if (body.contains(QStringLiteral("go on")))
                with_context = body.contains(QStringLiteral("tell a story"));
        QVERIFY(with_context);
    }

    // An id that is not a session id's real shape never reaches a command line or a transcript
    // path: a note says so, the session stays empty, no process starts, the model hears nothing.
    void an_id_of_the_wrong_shape_is_refused() {
        QFETCH(QString, agent);
        QFETCH(QString, id);
        // Saved before the window opens, because a conversation takes the active agent when it is
        // made.
        save_setting("active_agent", agent.toStdString());
        open_window(Json{{"default", {{"text", "should not be asked"}}}});
        // No "open" before it: the resume itself makes the conversation and brings the "state"
        // read below.
        chat("resume", Json{{"session", id.toStdString()}});
        const Json state = wait_chat(QStringLiteral("state"));
        QVERIFY(!state.is_null());
        QCOMPARE(QString::fromStdString(state["session"]), QString());
        QCOMPARE(conversation()->agent(), agent);
        QVERIFY(QString::fromStdString(state["items"].back()["text"])
                    .contains(QStringLiteral("Nothing was started")));
        QCOMPARE(conversation()->chat()->process_id(), 0);
        QVERIFY(!conversation()->busy());
        // Even the arguments for a later launch must be free of the refused id, not just the
        // launch that didn't happen.
        QVERIFY(!conversation()->launch_args().contains(QStringLiteral("--resume")));
        QCOMPARE(server_->model_calls().size(), 0);
        // The tests that don't set an agent count on `claude`.
        save_setting("active_agent", "claude");
    }
    void an_id_of_the_wrong_shape_is_refused_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("id");
        // Put on a command line, this would be read as an option and not as the value of one.
        QTest::newRow("an option") << "claude"
                                   << "--version";
        QTest::newRow("options") << "claude"
                                 << "--resume --version";
        // Used as a file name, it would lead out of the folder it is looked up in.
        QTest::newRow("a path") << "claude"
                                << "../../../etc/passwd";
        // Begins with a well-formed uuid, so a check that looks only at the start of the text
        // would let it through; the whole text has to match.
        QTest::newRow("a uuid and more") << "claude"
                                         << "0b9a3a52-1b1c-4f8e-9a3e-5c2f0d7e8a11/../x";
        QTest::newRow("codex: an option") << "codex"
                                          << "--dangerously-bypass-approvals-and-sandbox";
        QTest::newRow("codex: a path") << "codex"
                                       << "../sessions/x";
    }

    // A Codex conversation (the active agent when it was made) outside git: its own model table,
    // "/status" answered here, another agent's model refused, a chosen model on the next turn.
    void a_codex_conversation() {
        save_setting("active_agent", "codex");
        open_window(Json{{"default", {{"text", "codex answers"}}}});
        chat("open");
        const Json state = wait_chat(QStringLiteral("state"));
        // Index 1 again, as for "opus" in the first test, but from the Codex table.
        QCOMPARE(QString::fromStdString(state["models"][1]["id"]), QStringLiteral("gpt-5.6-terra"));
        QVERIFY(turn(QStringLiteral("hi codex")));
        QVERIFY2(item_shapes(*phone_).contains(QStringLiteral("bubble:assistant:codex answers")),
                 qPrintable(item_shapes(*phone_).join('|')));
        const QString thread = conversation()->session_id();
        QVERIFY(!thread.isEmpty());
        QVERIFY(workspace()->session_scope_at(0).first.contains(thread));
        const int calls = int(server_->model_calls().size());
        // Not turn(): what is waited for is a note, since no model has to answer.
        chat("send", Json{{"text", "/status"}});
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QString& s : item_shapes(*phone_))
                    if (s.startsWith(QStringLiteral("note:Codex: "))) return true;
                return false;
            },
            30'000));
        // The refused model goes first and the accepted one after it; the turn that follows must
        // then name the second.
        chat("model", Json{{"model", "sonnet"}});
        chat("model", Json{{"model", "gpt-5.4-mini"}});
        QVERIFY(turn(QStringLiteral("and again"), Json::array({image_of(png_bytes())})));
        // The change of model doesn't start a new thread.
        QCOMPARE(conversation()->session_id(), thread);
        QVERIFY(int(server_->model_calls().size()) > calls);
        QCOMPARE(QString::fromStdString(server_->model_calls().last()["body"].value("model", std::string())),
                 QStringLiteral("gpt-5.4-mini"));
        // The image doesn't hold up the message: the turn ran with its text, and a note says that
        // the attachment was left out.
        bool attachment_note = false;
        for (const QString& s : item_shapes(*phone_))
            attachment_note =
                attachment_note || s.contains(QStringLiteral("Attachments aren't sent to Codex"));
        QVERIFY(attachment_note);
        save_setting("active_agent", "claude");
    }

    // A project that closes takes its conversations with it; its key is "gone" from then on.
    void a_closed_project_ends_its_conversations() {
        open_window(Json{{"default", {{"text", "ok"}}}});
        chat("open");
        QVERIFY(!wait_chat(QStringLiteral("state")).is_null());
        QVERIFY(conversation());
        // Kept from before the close, since key() asks for the first open project and there is
        // none afterwards.
        const QString k = key();
        window_->close_project(window_->project_ids().first(), false);
        // Asks the bridge directly with the kept key, for the same reason, and polls because the
        // conversation may go a little after the project.
        QTRY_VERIFY_WITH_TIMEOUT(!bridges_->chat()->conversation(k), 30'000);
        // Sent by hand because chat() would build the key anew.
        phone_->send(Json{{"t", "chat"}, {"op", "open"}, {"project", k.toStdString()}});
        QCOMPARE(QString::fromStdString(wait_chat(QStringLiteral("gone"))["project"]), k);
    }
};

// The class has Q_OBJECT and is defined in this .cpp, so moc's output has to be included below it.
HD_TEST_MAIN(TestPhoneChat)
#include "tst_phone_chat.moc"
