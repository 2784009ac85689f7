// Past conversations read from real transcripts that the real `claude` wrote against the mock
// model server: what counts as a conversation, titles, costs, the cache, grouping by subject,
// a group's share and search.
#include "agent_cli/claude_status_transcripts.h"
#include "chat/past_conversations.h"
#include "tests/chat/transcript_maker.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <limits>

using namespace hd;
using namespace hd::test;

namespace {

// Reads a transcript as one JSON record per line. A file that can't be opened gives an empty list,
// and lines that don't parse are skipped, so a caller that needs records has to check that it got
// some.
QList<Json> records_of(const QString& path) {
    QList<Json> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (auto j = try_parse_json(line.toStdString())) out << *j;
    }
    return out;
}

// Writes one record per line and, with pad_to set, makes the file exactly that many bytes long.
// Records of 1500 bytes with pad_to 4096 are followed by 2596 newlines. With pad_to 0 nothing is
// added.
bool write_records(const QString& path, const QList<Json>& records, int pad_to = 0) {
    QByteArray bytes;
    for (const Json& r : records)
        bytes += QByteArray::fromStdString(r.dump()) + '\n';
    if (pad_to > 0) {
        // Records that are already too long are refused, not cut, because a cut would leave a
        // broken last line and a test of something else.
        if (bytes.size() > pad_to) return false;
        bytes += QByteArray(pad_to - bytes.size(), '\n'); // blank lines are passed over
    }
    return write_text(path, bytes);
}

// Takes the record by value, so the caller's copy keeps its text. Only the message content
// changes; the other fields stay as the CLI wrote them.
Json with_user_text(Json record, const QString& text) {
    record["message"]["content"] = text.toStdString();
    return record;
}

// The grouping exactly as first described: every cluster pair's average linkage computed afresh
// on each round. The fast grouping must agree with it.
QList<QList<int>> reference_clusters(const QList<Conversation>& items) {
    // Starts with every conversation alone in its cluster, named by its index in items. The
    // vectors must already be filled in, as similarity reads nothing else. Each round compares all
    // pairs again, 3160 of them for 80 items, which is fine for a test but slow for real use.
    QList<QList<int>> clusters;
    for (int i = 0; i < items.size(); ++i)
        clusters << QList<int>{i};
    while (clusters.size() > 1) {
        int bi = -1, bj = -1;
        // Starting from the floor means that a pair merges only if its average is above
        // MERGE_FLOOR; a pair exactly at the floor stays apart.
        double best = MERGE_FLOOR;
        for (int i = 0; i < clusters.size(); ++i)
            for (int j = i + 1; j < clusters.size(); ++j) {
                double sum = 0;
                for (int a : clusters[i])
                    for (int b : clusters[j])
                        sum += similarity(items[a].vector, items[b].vector);
                // The average over all cross pairs: clusters of 2 and 3 members have 6 such pairs,
                // so the sum is divided by 6. No cluster is ever empty, so the divisor is at least
                // 1.
                const double l = sum / (clusters[i].size() * clusters[j].size());
                // The small margin keeps rounding noise from deciding. Between equal pairs the
                // first one met wins, that is the lowest i and then the lowest j, and the fast
                // grouping has to break ties the same way to give equal clusters.
                if (l > best + 1e-12) {
                    best = l;
                    bi = i;
                    bj = j;
                }
            }
        // No pair got above the floor, so no later round could change anything.
        if (bi < 0) break;
        // The members are copied before the cluster is removed. As bj is always greater than bi,
        // the removal does not shift the cluster at bi.
        clusters[bi] += clusters[bj];
        clusters.removeAt(bj);
    }
    return clusters;
}

} // namespace

// The slots share one set of five real conversations, made once in initTestCase: two on one
// subject (A1, A2), two on another (B1, B2) and one on its own (C). Tests that need other files
// write them to folders of their own, and a test that changes a shared file puts it back. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestPastConversations : public QObject {
    Q_OBJECT

    TranscriptMaker* maker = nullptr;
    QString project;                 // a folder whose name has a space and a dot
    QString folder;                  // its transcript folder
    QMap<QString, QString> sessions; // name -> session id
    // Works only once initTestCase has set folder and sessions. The lookup uses value(), so an
    // unknown name adds nothing to the map but gives a path with an empty id.
    QString file_of(const QString& name) const {
        return folder + QLatin1Char('/') + sessions.value(name) + ".jsonl";
    }

  private slots:
    void initTestCase() {
        // Made before everything else, since the sandbox, the mock server and the conversations
        // all come from it.
        maker = new TranscriptMaker;
        QVERIFY2(maker->ok, qPrintable(maker->server->error()));
        project = maker->sandbox.make_folder(QStringLiteral("work/my project.v2"));
        for (const auto& [name, prompt] : subject_prompts()) {
            const QString id = maker->say(project, prompt);
            QVERIFY2(is_session_id(id), qPrintable(name));
            sessions[name] = id;
        }
        // A second turn in the same conversation.
        QCOMPARE(maker->say(project, "And one about winter frost", sessions["C"]), sessions["C"]);
        folder = transcript_dir(project);
        // The CLI's own folder name for the path: every character outside [A-Za-z0-9] is "-".
        QVERIFY2(folder.endsWith(QStringLiteral("-work-my-project-v2")), qPrintable(folder));
        // Fixed ages make the order independent of how fast the files were written. A smaller
        // number is newer, so the order from newest to oldest is A2, B2, A1, B1, C, which the
        // tests below rely on.
        const QList<std::pair<QString, int>> ages{
            {"A2", 100}, {"B2", 200}, {"A1", 300}, {"B1", 400}, {"C", 500}};
        for (const auto& [name, age] : ages)
            QVERIFY(age_file(file_of(name), age));
    }
    void cleanupTestCase() { delete maker; }

    void a_real_transcript_is_a_conversation() {
        const std::optional<Conversation> c = read_conversation(file_of("A1"));
        QVERIFY(c);
        QCOMPARE(c->session_id, sessions["A1"]);
        // The real CLI wrote no title record offline: the typed prose is the title.
        QCOMPARE(c->title,
                 QStringLiteral("Our sqlite migration breaks the schema version table when the migration "
                                "runner starts")
                     .left(80));
        QCOMPARE(c->turns, 1);
        QCOMPARE(c->context, 350);
        QCOMPARE(c->output, 20);
        // The total is context plus output: 350 + 20.
        QCOMPARE(c->tokens(), 370);
        // Only the presence of a model name is checked, so the test does not depend on which model
        // the CLI picks.
        QVERIFY(!c->model.isEmpty());
        QVERIFY(c->text.startsWith(QStringLiteral("Our sqlite migration")));
        const std::optional<Conversation> two = read_conversation(file_of("C"));
        QVERIFY(two);
        QCOMPARE(two->turns, 2);
        // Output adds up over the answers, 20 + 20. The title still comes from the first message,
        // while the text joins both messages with a space.
        QCOMPARE(two->output, 40);
        QCOMPARE(two->title, QStringLiteral("Write a haiku about autumn leaves"));
        QCOMPARE(two->text, QStringLiteral("Write a haiku about autumn leaves And one about winter frost"));
    }

    // The CLI writes an answer of a text and a tool call as two records with the same message
    // and the same usage: that is one answer, counted once.
    void an_answer_in_several_records_counts_once() {
        // A separate maker is used because this test needs its own scripted answers and token
        // counts; the shared five conversations stay as they are.
        TranscriptMaker tools(
            Json{{"answers",
                  {{{"text", "Let me look."},
                    {"tool", {{"name", "Bash"}, {"input", {{"command", "echo hi"}}}}},
                    {"usage", {{"input_tokens", 10}, {"output_tokens", 20}}}},
                   {{"text", "Done."}, {"usage", {{"input_tokens", 11}, {"output_tokens", 7}}}}}}});
        QVERIFY2(tools.ok, qPrintable(tools.server->error()));
        const QString dir = tools.sandbox.make_folder(QStringLiteral("tools"));
        const QString id = tools.say(dir, QStringLiteral("Please run the echo command for me"));
        QVERIFY(is_session_id(id));
        const std::optional<QString> file = transcript_file(dir, id);
        QVERIFY(file);
        // Counts the raw records with usage first, to show that the transcript really repeats an
        // answer. Without a repeat, the totals below would be right even if repeats were counted.
        int usage_records = 0;
        for (const Json& r : records_of(*file))
            if (r.contains("message") && r["message"].is_object() && r["message"].contains("usage"))
                ++usage_records;
        QVERIFY(usage_records >= 3); // the first answer is written twice
        const std::optional<Conversation> c = read_conversation(*file);
        QVERIFY(c);
        QCOMPARE(c->turns, 2);
        // 20 + 7. Counting the repeated record as well would give at least 47.
        QCOMPARE(c->output, 27);
        // The second answer's input, not the sum of both inputs, which would be 21: each request
        // already carries the conversation so far.
        QCOMPARE(c->context, 11);
        QCOMPARE(c->title, QStringLiteral("Please run the echo command for me"));
    }

    // Variants of a real transcript: its user record and its answer, changed one way each.
    void what_counts_as_a_conversation_data() {
        // Each row names a variant that the test builds by that same string, says whether scan
        // should list it and, if so, under which title.
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("title");
        QTest::newRow("as written") << "same" << true << "Write a haiku about autumn leaves";
        QTest::newRow("only a command echo") << "command" << false << "";
        // The test text for this row has spaces before the tag, so a reminder must be recognised
        // even when it does not start at the first character.
        QTest::newRow("only a system reminder") << "reminder" << false << "";
        QTest::newRow("no answer with usage") << "no usage" << false << "";
        // The variant begins with "fix it now", which is passed over as a title in favour of the
        // longer second message.
        QTest::newRow("short first message") << "short first" << true << "a message of thirty characters";
        QTest::newRow("title record wins") << "ai title" << true << "Autumn haiku";
        // The message is 120 characters long and the title keeps the first 80.
        QTest::newRow("long title is cut") << "long" << true << QString(80, 'x');
        QTest::newRow("tags and spaces tidied") << "tags" << true << "see the file now please";
        // This row and the next hold the same records and differ by one byte of padding, which
        // pins the smallest listed size at 4096 bytes.
        QTest::newRow("4095 bytes") << "4095" << false << "";
        QTest::newRow("4096 bytes") << "4096" << true << "Write a haiku about autumn leaves";
    }
    void what_counts_as_a_conversation() {
        QFETCH(QString, variant);
        QFETCH(bool, listed);
        QFETCH(QString, title);
        QList<Json> user, answers;
        // Sorts the records of C into user records and records with usage. C has two turns, but
        // only the first of each kind is used, so each variant is one prompt with at most one
        // answer.
        for (const Json& r : records_of(file_of("C"))) {
            if (r.value("type", "") == "user") user << r;
            if (r.contains("message") && r["message"].is_object() && r["message"].contains("usage"))
                answers << r;
        }
        QVERIFY(!user.isEmpty() && !answers.isEmpty());
        QList<Json> out;
        int pad = 0;
        const Json first = user.first();
        if (variant == "same" || variant == "4095" || variant == "4096") {
            out << first << answers.first();
            // "same" is padded to 4096 too. The other variants leave pad at 0 and get 4200 bytes
            // further down, so that a variant meant to be left out for its content is not left out
            // for its size.
            pad = variant == "4095" ? 4095 : 4096;
        } else if (variant == "command") {
            out << with_user_text(first, "<command-name>/cost</command-name>") << answers.first();
        } else if (variant == "reminder") {
            out << with_user_text(first, "  <system-reminder>be brief</system-reminder>") << answers.first();
        } else if (variant == "no usage") {
            // The prompt alone, without the answer record that carries the usage.
            out << first;
        } else if (variant == "short first") {
            out << with_user_text(first, "fix it now")
                << with_user_text(first, "a message of thirty characters") << answers.first();
        } else if (variant == "ai title") {
            // The title record has spaces at both ends, which the expected title lacks, and it
            // stands after a message that would otherwise have given the title.
            out << first << Json{{"type", "ai-title"}, {"aiTitle", "  Autumn haiku "}} << answers.first();
        } else if (variant == "long") {
            out << with_user_text(first, QString(120, 'x')) << answers.first();
        } else if (variant == "tags") {
            out << with_user_text(first, "see <b>the</b>   file\n\n now please") << answers.first();
        }
        // Each variant gets a folder of its own, so the scan sees just one transcript. The hash
        // only has to tell the variants apart within one run.
        const QString dir =
            maker->sandbox.make_folder(QStringLiteral("variants/") + QString::number(qHash(variant)));
        const QString path = transcript_dir(dir) + QStringLiteral("/") + sessions["C"] + ".jsonl";
        // claude never ran in this folder, so its transcript folder has to be made before the file
        // can be written.
        QVERIFY(QDir().mkpath(transcript_dir(dir)));
        QVERIFY(write_records(path, out, pad ? pad : 4200));
        const QList<Conversation> found = scan(dir);
        // The count is checked before first() is called, which must not be used on an empty list.
        QCOMPARE(found.size(), listed ? 1 : 0);
        if (listed) QCOMPARE(found.first().title, title);
    }

    void scan_lists_newest_first_and_caches() {
        ScanCache cache;
        // The first scan starts with an empty cache and fills it with an entry for each of the
        // five files.
        const QList<Conversation> all = scan(project, &cache);
        QCOMPARE(all.size(), 5);
        QStringList order;
        // Looks the name up by its session id, so that a failure prints names such as A2 instead
        // of ids.
        for (const Conversation& c : all)
            order << sessions.key(c.session_id);
        QCOMPARE(order, (QStringList{"A2", "B2", "A1", "B1", "C"}));
        QCOMPARE(cache.size(), 5);
        // An unchanged file (same time, same size) is taken from the cache without reading it:
        // even garbage of the same size in its place is not noticed.
        const QString path = file_of("B1");
        const QByteArray original = read_bytes(path);
        // Taken before the file is overwritten, because writing gives it a new time.
        const QDateTime when = QFileInfo(path).lastModified();
        QVERIFY(write_text(path, QByteArray(original.size(), '#')));
        {
            // Puts the old time back, so that time and size both match the cached entry. The block
            // closes the file before the next scan looks at it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        QCOMPARE(scan(project, &cache).size(), 5);
        // Once its time changes, it is read again and, no longer a conversation, dropped.
        QVERIFY(age_file(path, 50));
        QCOMPARE(scan(project, &cache).size(), 4);
        // Restores the content and the age of 400 from initTestCase. Later tests expect five
        // conversations with B1 in fourth place.
        QVERIFY(write_text(path, original));
        QVERIFY(age_file(path, 400));
        QCOMPARE(scan(project, &cache).size(), 5);
    }

    // Sections follow their newest member: the one with A2 (age 100) comes before the one with B2
    // (age 200), and inside a section the newest is first. C has no partner, so it ends up in the
    // unsorted section, which comes last.
    void group_by_subject() {
        QList<Conversation> all = scan(project);
        const QList<Section> sections = group(all);
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections[0].label, QString::fromUtf8("migration · sqlite"));
        QCOMPARE(sections[0].items.size(), 2);
        QCOMPARE(sections[0].items[0].session_id, sessions["A2"]);
        QCOMPARE(sections[0].items[1].session_id, sessions["A1"]);
        QCOMPARE(sections[1].label, QString::fromUtf8("heartbeat · websocket"));
        QCOMPARE(sections[1].items[0].session_id, sessions["B2"]);
        QCOMPARE(sections[2].label, UNSORTED);
        QCOMPARE(sections[2].items.size(), 1);
        QCOMPARE(sections[2].items[0].session_id, sessions["C"]);
    }

    void only_the_newest_are_grouped() {
        QList<Conversation> all = scan(project);
        // With room for three, the websocket pair is split (B1 is fourth) and lists as odds and ends.
        const QList<Section> sections = group(all, 3);
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0].label, QString::fromUtf8("migration · sqlite"));
        QCOMPARE(sections[1].label, UNSORTED);
        QStringList odd;
        for (const Conversation& c : sections[1].items)
            odd << sessions.key(c.session_id);
        // B2 lost its partner and B1 was beyond the limit, yet both are still listed: the limit
        // restricts grouping, not what is shown. The order is by age again, 200, 400, 500.
        QCOMPARE(odd, (QStringList{"B2", "B1", "C"}));
    }

    void few_conversations_never_group_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one") << QStringList{"A1"};
        QTest::newRow("two alike") << QStringList{"A1", "A2"}; // every shared term weighs 0
    }
    void few_conversations_never_group() {
        QFETCH(QStringList, names);
        QList<Conversation> items;
        for (const Conversation& c : scan(project))
            if (names.contains(sessions.key(c.session_id))) items << c;
        // Makes sure that the named conversations were really found; a wrong name would otherwise
        // leave a shorter list that also gives one section.
        QCOMPARE(items.size(), names.size());
        const QList<Section> sections = group(items);
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections[0].label, UNSORTED);
        QCOMPARE(sections[0].items.size(), names.size());
    }

    // The rows lie on both sides of the limit on how many texts may share a word before it stops
    // counting. The limit is not one fixed share: 2 of 3 is accepted, while 4 of 10 is not.
    void document_frequency_cap_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("shared_by");
        QTest::addColumn<bool>("weighed");
        QTest::newRow("3: shared by 2") << 3 << 2 << true;
        QTest::newRow("3: shared by 3") << 3 << 3 << false;
        QTest::newRow("10: shared by 3") << 10 << 3 << true;
        QTest::newRow("10: shared by 4") << 10 << 4 << false;
    }
    void document_frequency_cap() {
        QFETCH(int, n);
        QFETCH(int, shared_by);
        QFETCH(bool, weighed);
        QList<Conversation> items;
        for (int i = 0; i < n; ++i) {
            Conversation c;
            // Gives each text two words that no other text has, for example "wordazz uniquea" for
            // the first, so that "kettle" is the only shared word.
            c.text = QStringLiteral("word") + QChar('a' + i) + QStringLiteral("zz unique") + QChar('a' + i);
            if (i < shared_by) c.text += QStringLiteral(" kettle");
            items << c;
        }
        vectorise(items);
        bool found = false;
        // The first text has "kettle" in every row, as shared_by is at least 2. A word over the
        // limit must be missing from its vector altogether.
        for (const auto& [term, weight] : items[0].vector)
            if (term == QLatin1String("kettle")) found = true;
        QCOMPARE(found, weighed);
    }

    void terms_leave_out_noise_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("stop words and short words")
            << "The lots of it are in my widget" << QStringList{"widget"};
        QTest::newRow("addresses") << "see https://example.com and www.example.com for http"
                                   << QStringList{"example.com"};
        // Dropped are a word made only of hex letters, words with digits, and "strngths", which
        // has no vowel. "rhythms" stays: it has no a, e, i, o or u either, but it does have a y.
        QTest::newRow("identifiers") << "commit deadbeef build v12 abc1d2 rhythms strngths parser"
                                     << QStringList{"commit", "build", "rhythms", "parser"};
        // Terms are lower-cased before they are compared, so both spellings are one term, and the
        // order is that of first appearance.
        QTest::newRow("counted once, first order") << "Parser parser lexer" << QStringList{"parser", "lexer"};
        QTest::newRow("dots and underscores") << "config.toml my_var" << QStringList{"config.toml", "my_var"};
        QTest::newRow("function words")
            << "Between the parser and whatever else, although however through within without lexer"
            << QStringList{"parser", "lexer"};
    }
    void terms_leave_out_noise() {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QStringList got;
        // Only the terms and their order are compared; the counts are left out.
        for (const auto& [term, count] : text_terms(text))
            got << term;
        QCOMPARE(got, terms);
    }

    void sections_are_never_named_by_filler_words() {
        // Two pairs whose prose shares function words more than anything: only subjects name them.
        const QStringList texts = {
            "Between the kettle and the boiler, whatever happens between them",
            "Kettle wiring: between the boiler and the mains, although between",
            "Among the gardens, throughout the hedges, within the orchard",
            "Orchard hedges again, among others, throughout within",
            "A note on something unrelated entirely",
            "Another lonely subject about tax forms",
        };
        QList<Conversation> items;
        for (int i = 0; i < texts.size(); ++i) {
            Conversation c;
            c.session_id = QString::number(i);
            c.text = texts[i];
            items << c;
        }
        // The texts have no age set, so the checks below do not rely on the order of the sections.
        const QList<Section> sections = group(items);
        QStringList labels;
        for (const Section& s : sections)
            if (s.label != UNSORTED) labels << s.label;
        QCOMPARE(labels.size(), 2);
        // Runs each word of a label through text_terms again. A filler word would give no terms at
        // all, and a word that is not in its final form would come back changed; both fail here.
        for (const QString& label : labels)
            for (const QString& word : label.split(QString::fromUtf8(" · ")))
                QVERIFY2(!text_terms(word).empty() && text_terms(word)[0].first == word, qPrintable(label));
        QVERIFY2(labels.join(' ').contains(QStringLiteral("kettle")), qPrintable(labels.join(" | ")));
        QVERIFY2(labels.join(' ').contains(QStringLiteral("orchard")), qPrintable(labels.join(" | ")));
    }

    void fast_grouping_matches_the_plain_one() {
        // Topics of a few words each, mixed into random texts: many ties and near ties.
        // Twenty topics of three made-up words; each text mixes words of two topics.
        auto word = [](int n) { return QStringLiteral("q") + QChar('a' + n / 26) + QChar('a' + n % 26); };
        // The fixed seed gives the same 80 texts on every run, so a failure can be repeated.
        QRandomGenerator rng(1234);
        QList<Conversation> items;
        for (int i = 0; i < 80; ++i) {
            Conversation c;
            c.session_id = QString::number(i);
            // Ages fall with the index, so item 0 is the newest and the list is already in
            // newest-first order.
            c.mtime = 1000 - i;
            QStringList words;
            for (int t = 0; t < 2; ++t) {
                const int topic = rng.bounded(20);
                // Topic t owns the words 3t to 3t + 2. Topic 19 has 57 to 59, and word(59) is
                // "qch", as 59 / 26 is 2 and 59 % 26 is 7. The same topic or word can come up
                // twice in one text.
                for (int k = 0; k < 3; ++k)
                    words << word(topic * 3 + rng.bounded(3));
            }
            c.text = words.join(' ');
            items << c;
        }
        QList<Conversation> copy = items;
        // Must run before reference_clusters: grouping fills in the vectors of copy, and the
        // reference compares those same vectors.
        const QList<Section> sections = group(copy);
        QList<QList<int>> expected = reference_clusters(copy);
        // Every cluster of two or more is a section with the same members.
        QStringList want, got;
        for (const QList<int>& cluster : expected) {
            // Single items are no section of their own. They are left out here, as the unsorted
            // section is left out below.
            if (cluster.size() < 2) continue;
            QStringList names;
            for (int i : cluster)
                names << copy[i].session_id;
            // Members are sorted inside each cluster and the clusters are sorted afterwards, so
            // only membership is compared. Ids sort as text here, which is fine as both sides do
            // it alike.
            names.sort();
            want << names.join(',');
        }
        for (const Section& s : sections) {
            if (s.label == UNSORTED) continue;
            QStringList names;
            for (const Conversation& c : s.items)
                names << c.session_id;
            names.sort();
            got << names.join(',');
        }
        want.sort();
        got.sort();
        QCOMPARE(got, want);
        // Guards against an empty success: two empty lists would be equal too.
        QVERIFY(got.size() >= 2);
    }

    void a_groups_share_data() {
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no claims") << QStringList{} << QStringList{}
                                   << QStringList{"A2", "B2", "A1", "B1", "C"};
        // B1 and B2 belong to others and disappear. A2 and C belong to nobody, so they are shown
        // next to A1.
        QTest::newRow("mine and unclaimed")
            << QStringList{"A1"} << QStringList{"B1", "B2"} << QStringList{"A2", "A1", "C"};
        // A conversation that is both mine and someone else's stays visible.
        QTest::newRow("claimed by both")
            << QStringList{"B1"} << QStringList{"B1"} << QStringList{"A2", "B2", "A1", "B1", "C"};
    }
    void a_groups_share() {
        QFETCH(QStringList, mine);
        QFETCH(QStringList, others);
        QFETCH(QStringList, shown);
        // The set claimed holds everybody's conversations, mine included, while mine holds only my
        // own. What gets hidden is whatever is in claimed but not in mine, so another group's
        // names go into claimed alone.
        SessionScope scope;
        for (const QString& name : mine) {
            scope.mine.insert(sessions[name]);
            scope.claimed.insert(sessions[name]);
        }
        for (const QString& name : others)
            scope.claimed.insert(sessions[name]);
        QStringList got;
        for (const Conversation& c : mine_only(scan(project), scope))
            got << sessions.key(c.session_id);
        QCOMPARE(got, shown);
        // Without a scope nothing is filtered.
        QCOMPARE(mine_only(scan(project), std::nullopt).size(), 5);
    }

    void search_needs_every_word_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // A query of only spaces has no words to match, so everything is found.
        QTest::newRow("empty") << "   " << QStringList{"A2", "B2", "A1", "B1", "C"};
        QTest::newRow("one word") << "SQLITE" << QStringList{"A2", "A1"};
        // Both A conversations mention sqlite, but only A1 also has "table", so a second word
        // narrows the result instead of widening it.
        QTest::newRow("two words narrow") << "sqlite table" << QStringList{"A1"};
        QTest::newRow("from a later message") << "winter frost" << QStringList{"C"};
        // Each word occurs in some conversation but never both in the same one.
        QTest::newRow("nothing") << "sqlite heartbeat" << QStringList{};
    }
    void search_needs_every_word() {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        QStringList got;
        // The expected lists are in scan order, so the search must filter without reordering.
        for (const Conversation& c : search(scan(project), query))
            got << sessions.key(c.session_id);
        QCOMPARE(got, found);
    }

    void finding_one_transcript() {
        QCOMPARE(transcript_file(project, sessions["A1"]).value_or(QString()), file_of("A1"));
        // Another folder (a moved project) still finds the session by its id.
        const QString elsewhere = maker->sandbox.make_folder(QStringLiteral("moved"));
        QCOMPARE(transcript_file(elsewhere, sessions["A1"]).value_or(QString()), file_of("A1"));
        // The id becomes part of a file name, so text that is not a session id has to give
        // nothing, including path steps and a wildcard that could otherwise match another file.
        for (const QString& bad : {QString(), QStringLiteral("../x"), QStringLiteral("*"),
                                   sessions["A1"] + QStringLiteral("/.."), QStringLiteral("not-a-session")})
            QVERIFY2(!transcript_file(project, bad), qPrintable(bad));
        // Has the form of a session id but belongs to no transcript, so the search through the
        // folders must end without a result.
        QVERIFY(!transcript_file(project, QStringLiteral("00000000-0000-4000-8000-000000000000")));
    }

    void missing_folder_is_empty() {
        QVERIFY(scan(maker->sandbox.path(QStringLiteral("no such folder"))).isEmpty());
        // No conversations give no sections at all, not a single empty unsorted one.
        QList<Conversation> none;
        QVERIFY(group(none).isEmpty());
    }
};

HD_TEST_MAIN(TestPastConversations)
#include "tst_past_conversations.moc"
