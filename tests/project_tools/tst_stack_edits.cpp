// Changing one property inside its file: only the value's characters change, everything else
// (comments, spacing, line endings, bytes that are not UTF-8, the file's mode) stays; refusals
// leave the file untouched.
#include "project_tools/project_info.h"
#include "project_tools/project_info_read.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

using hd::props::Field;
using hd::test::read_bytes;
using hd::test::write_text;

namespace {

// Three facts that together show whether a file was touched: replacing it through a temporary
// sibling normally gives the path another inode, writing in place moves the modification time, and
// the mode shows changed permissions. The defaulted comparison needs all three to agree.
struct Stamp {
    ino_t inode = 0;
    long long mtime_ns = 0;
    mode_t mode = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp stamp(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Seconds and nanoseconds are joined into one number, so 2 s and 5 ns give 2000000005 and two
    // writes within a second still differ. The mask drops the file type bits, which leaves a mode
    // that compares directly with a value such as 0640.
    return {st.st_ino, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode & 07777};
}

// The field of that key in the folder's profile.
std::optional<Field> field_of(const QString& root, const QString& key) {
    // Inspects the folder again on every call, so a call after a write sees the new file. The
    // first field with the key wins, and it is returned as a copy that outlives the inspection's
    // result.
    for (const hd::props::Section& s : hd::inspect(root).sections)
        for (const Field& f : s.fields)
            if (f.key == key) return f;
    // An empty optional means the inspection did not report the key at all, which is different
    // from a field whose value is empty.
    return std::nullopt;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. The editing tests share one path: write a file into
// a temporary folder, get its Field through field_of, pass that to write_field and compare the
// bytes. write_field answers with an empty string on success and with the message for the user
// otherwise.
class StackEditsTest : public QObject {
    Q_OBJECT
  private slots:
    // A file, the property's key, what the user types and the whole file afterwards.
    void edit_changes_only_the_value_data() {
        // Names and types here must match the QFETCH lines of the test below, and each row streams
        // its values in this column order.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("after");

        // The expected files are made by calling replace on a copy, because replace changes the
        // array it is called on. It also changes every occurrence, so the text searched for must
        // stand in the sample exactly once.
        const QByteArray pubspec =
            "name: app\ndescription: A notes app\n# release line\n"
            "version: 1.0.0+1   # bumped by CI\n\nflutter:\n  uses-material-design: true\n";
        // The new version is one character longer, so the comment behind it moves right by one
        // while its three blanks stay as they are.
        QTest::newRow("version beside a trailing comment")
            << "pubspec.yaml" << pubspec << "flutter.version"
            << "1.4.0+12" << QByteArray(pubspec).replace("1.0.0+1", "1.4.0+12");
        QTest::newRow("description of plain words stays bare")
            << "pubspec.yaml" << pubspec << "flutter.description"
            << "Quick notes" << QByteArray(pubspec).replace("A notes app", "Quick notes");
        // A colon followed by a blank would start a mapping in plain YAML, so here the edit has to
        // add quotes that the file did not have.
        QTest::newRow("description with colon space is quoted")
            << "pubspec.yaml" << pubspec << "flutter.description"
            << "Notes: quick" << QByteArray(pubspec).replace("A notes app", "\"Notes: quick\"");
        QTest::newRow("quoted description with an accent reads back as typed")
            << "pubspec.yaml" << pubspec << "flutter.description"
            << "Café: quick" << QByteArray(pubspec).replace("A notes app", "\"Caf\\u00e9: quick\"");
        QTest::newRow("typed value is trimmed")
            << "pubspec.yaml" << pubspec << "flutter.version"
            << "  2.0.0+3 \t" << QByteArray(pubspec).replace("1.0.0+1", "2.0.0+3");

        // The carriage return directly follows the version, so it must not be taken for a part of
        // the value and replaced with it.
        const QByteArray crlf = "name: app\r\nversion: 1.0.0+1\r\nflutter:\r\n  sdk: flutter\r\n";
        QTest::newRow("CR LF line endings stay") << "pubspec.yaml" << crlf << "flutter.version"
                                                 << "3.0.0" << QByteArray(crlf).replace("1.0.0+1", "3.0.0");
        // The lone bytes E9, FF and FE are not valid UTF-8. Decoding the whole file to text and
        // encoding it again would replace them, so the edit has to work on the bytes around the
        // value.
        const QByteArray latin = "name: caf\xe9\nversion: 1.0.0 # \xff\xfe broken bytes\nflutter:\n";
        QTest::newRow("bytes that are not UTF-8 stay")
            << "pubspec.yaml" << latin << "flutter.version"
            << "1.0.1" << QByteArray(latin).replace("1.0.0 ", "1.0.1 ");

        // The label sits between double quotes in an attribute, so a typed quote must become an
        // entity or it would end the attribute early.
        const QByteArray manifest = "<manifest>\n  <application\n      android:icon=\"@mipmap/ic_launcher\"\n"
                                    "      android:label=\"Harbor\">\n  </application>\n</manifest>\n";
        QTest::newRow("manifest label with quotes and ampersand")
            << "app/src/main/AndroidManifest.xml" << manifest << "android.label"
            << "Tom & \"Jerry\""
            << QByteArray(manifest).replace("\"Harbor\"", "\"Tom &amp; &quot;Jerry&quot;\"");

        // The inspected value is decoded text, while the file may hold the accent raw, as here, or
        // as an escape, as in the next sample. The search must accept both forms, though the
        // writer uses only the escape.
        const QByteArray pkg =
            "{\n  \"name\": \"app\",\n  \"productName\": \"Café\",\n  \"version\": \"1.0.0\"\n}\n";
        QTest::newRow("JSON name with a raw accent is found; the new one is escaped")
            << "package.json" << pkg << "node.productName"
            << "Crème Brûlée" << QByteArray(pkg).replace("Café", "Cr\\u00e8me Br\\u00fbl\\u00e9e");
        // Parsed, this description reads: Say "hi" à la carte. None of its escapes appear in that
        // text, so searching the file for the parsed value as it stands would find nothing.
        const QByteArray escaped = "{\"name\":\"app\",\"description\":\"Say \\\"hi\\\" \\u00e0 la carte\"}";
        QTest::newRow("JSON value written with escapes is found")
            << "package.json" << escaped << "node.description"
            << "Plain" << QByteArray("{\"name\":\"app\",\"description\":\"Plain\"}");

        const QByteArray env = "APP_NAME=\"Harbor Desk\"\r\nAPP_ENV=local\r\nAPP_URL=http://localhost\r\n";
        QTest::newRow(".env value replaces the rest of its line only")
            << ".env" << env << "env.APP_URL"
            << "https://tide.test:8443/app"
            << QByteArray(env).replace("http://localhost", "https://tide.test:8443/app");
        QTest::newRow(".env value with spaces is quoted")
            << ".env" << env << "env.APP_NAME"
            << "Acme Shop Two" << QByteArray(env).replace("\"Harbor Desk\"", "\"Acme Shop Two\"");
        // Between double quotes $HOME would be a variable and without quotes the # could start a
        // comment, so the value moves into single quotes even though the file had double ones.
        QTest::newRow(".env value with a dollar is taken literally")
            << ".env" << env << "env.APP_NAME"
            << "Half $HOME off #1" << QByteArray(env).replace("\"Harbor Desk\"", "'Half $HOME off #1'");
        // The apostrophe rules out single quotes, so the value stays between double quotes with
        // its own double quotes escaped. The dollar is written as typed.
        QTest::newRow(".env value with both quotes is escaped")
            << ".env" << env << "env.APP_NAME"
            << "Bob's \"Shop\" $1" << QByteArray(env).replace("\"Harbor Desk\"", "\"Bob's \\\"Shop\\\" $1\"");
        // A value that arrives with a matching pair of quotes is taken as already in file form and
        // is not wrapped a second time.
        QTest::newRow(".env value typed with its own quotes stands")
            << ".env" << env << "env.APP_NAME"
            << "'Acme'" << QByteArray(env).replace("\"Harbor Desk\"", "'Acme'");
        // One word would need no quotes, but the pair already in the file is kept, so the edit
        // changes no more than it must.
        QTest::newRow(".env value between double quotes keeps them")
            << ".env" << env << "env.APP_NAME"
            << "Harbor" << QByteArray(env).replace("\"Harbor Desk\"", "\"Harbor\"");
        const QByteArray single = "APP_NAME='Harbor Desk'\nAPP_ENV=local\n";
        QTest::newRow(".env value between single quotes keeps them")
            << ".env" << single << "env.APP_NAME"
            << "Half $HOME off" << QByteArray(single).replace("'Harbor Desk'", "'Half $HOME off'");
        QTest::newRow(".env bare value stays bare")
            << ".env" << env << "env.APP_ENV"
            << "production" << QByteArray(env).replace("=local", "=production");

        // The same version line stands under the package and under a dependency. Only the first is
        // followed by an empty line, so the two line breaks in the expected replacement single it
        // out.
        const QByteArray cargo =
            "[package]\nname = \"demo\"  # the crate\nversion = \"0.1.0\"\n\n[dependencies]\n"
            "[dependencies.helper]\nversion = \"0.1.0\"\n";
        QTest::newRow("Cargo version under the package table only")
            << "Cargo.toml" << cargo << "rust.version"
            << "0.2.0" << QByteArray(cargo).replace("version = \"0.1.0\"\n\n", "version = \"0.2.0\"\n\n");
    }
    void edit_changes_only_the_value() {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString path = root + "/" + name;
        QVERIFY(write_text(path, before));
        if (name.startsWith("app/")) { // an Android module needs its build file
            QVERIFY(write_text(root + "/app/build.gradle", "android {\n}\n"));
        }
        if (name == ".env") QVERIFY(write_text(root + "/composer.json", "{\"name\": \"a/b\"}"));
        // Mode 0640 is set before the edit so that the check afterwards means something: a newly
        // created file would often get 0644, and a replacement that forgot to copy the mode would
        // show.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        // The field is looked up before the edit, since write_field works from what the inspection
        // recorded about the value and its file.
        const std::optional<Field> field = field_of(root, key);
        QVERIFY2(field.has_value(), qPrintable(key));
        QVERIFY(field->editable());
        QCOMPARE(hd::write_field(*field, typed), QString());
        QCOMPARE(read_bytes(path), after);
        QCOMPARE(stamp(path).mode, mode_t(0640));
        // The new content goes through a sibling with this suffix, and a successful write must not
        // leave it behind.
        QVERIFY(!QFileInfo::exists(path + ".harrowdeck.tmp"));
        // What was typed reads back as typed; a .env value that needed escapes reads as the
        // file writes it.
        QCOMPARE(field_of(root, key)->value, name == ".env"
                                                 ? hd::stack::env_value(hd::stack::env_form(typed.trimmed()))
                                                 : typed.trimmed());
    }

    // A .env value as the form shows it: without quotes that hold it literally, as written
    // otherwise, so that writing it back changes nothing it meant.
    void env_value_as_a_person_reads_it_data() {
        // The first column is the text after the equals sign in the file, the second what the form
        // shows for it.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("double quotes") << "\"Acme Shop #1\""
                                       << "Acme Shop #1";
        QTest::newRow("single quotes, a dollar inside") << "'Half $HOME off'"
                                                        << "Half $HOME off";
        QTest::newRow("bare") << "http://localhost"
                              << "http://localhost";
        QTest::newRow("empty quotes") << "\"\""
                                      << "";
        // Here the dollar is live. Shown without its quotes, the value could be saved back as
        // literal text, as the row with $HOME above is, and the variable would be lost.
        QTest::newRow("a variable between double quotes") << "\"${APP_NAME} Mail\""
                                                          << "\"${APP_NAME} Mail\"";
        // The backslashes belong to the quoted form, so the value is shown with quotes and escapes
        // together; typed back like that, it stands as written.
        QTest::newRow("escapes between double quotes") << "\"Bob \\\"B\\\"\""
                                                       << "\"Bob \\\"B\\\"\"";
        // A single quote character is both the first and the last of its text, so comparing the
        // two ends is not enough: a pair needs at least two characters.
        QTest::newRow("a quote alone") << "\""
                                       << "\"";
        QTest::newRow("quotes that do not pair") << "\"Acme'"
                                                 << "\"Acme'";
    }
    void env_value_as_a_person_reads_it() {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(hd::stack::env_value(raw), shown);
    }

    void all_equal_rewrites_every_copy_that_still_reads_the_value() {
        QTemporaryDir dir;
        const QString root = dir.path();
        QByteArray pbx;
        // The identifier appears bare twice and quoted once. The fourth entry only begins with the
        // same text, so a match that ignored the end of the value would wrongly rename the test
        // target.
        for (const char* id :
             {"com.harbor.tide", "com.harbor.tide.RunnerTests", "\"com.harbor.tide\"", "com.harbor.tide"})
            pbx +=
                QByteArray("\t\tbuildSettings = {\n\t\t\tPRODUCT_BUNDLE_IDENTIFIER = ") + id + ";\n\t\t};\n";
        QVERIFY(write_text(root + "/Tide.xcodeproj/project.pbxproj", pbx));
        const std::optional<Field> field = field_of(root, "apple.bundleId");
        QVERIFY(field.has_value());
        QCOMPARE(field->value, QStringLiteral("com.harbor.tide"));
        // The count of three includes the quoted copy, so the copies are compared by value and not
        // by how they are written.
        QCOMPARE(field->note,
                 QStringLiteral("3 build configurations share it — the test target keeps its own."));
        QCOMPARE(hd::write_field(*field, "org.tides.app"), QString());
        const QByteArray now = read_bytes(root + "/Tide.xcodeproj/project.pbxproj");
        QCOMPARE(now.count("= org.tides.app;"), 3);
        QVERIFY(now.contains("= com.harbor.tide.RunnerTests;"));
        // The identifier shrinks from 15 characters to 13. Two copies lose 2 bytes each and the
        // quoted one loses 4, its quotes included, so any other change of length in the file fails
        // here.
        QCOMPARE(now.size(), pbx.size() - 2 - 2 - 4); // three shorter ids, one of them losing its quotes
    }

    // Three tables hold the same version text. The project's own and the one of a tool that tracks
    // it must change together, while the dependency that happens to have the same number must keep
    // it.
    void python_version_moves_with_its_tool_copies_but_not_dependencies() {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QByteArray toml = "[tool.poetry]\nname = \"x\"\nversion = \"0.9.2\"\n\n"
                                "[tool.poetry.dependencies.core]\nversion = \"0.9.2\"\n\n"
                                "[tool.commitizen]\nversion = \"0.9.2\"\n";
        QVERIFY(write_text(root + "/pyproject.toml", toml));
        const std::optional<Field> field = field_of(root, "py.version");
        QVERIFY(field && field->editable());
        QCOMPARE(hd::write_field(*field, "1.0.0"), QString());
        QCOMPARE(read_bytes(root + "/pyproject.toml"),
                 QByteArray("[tool.poetry]\nname = \"x\"\nversion = \"1.0.0\"\n\n"
                            "[tool.poetry.dependencies.core]\nversion = \"0.9.2\"\n\n"
                            "[tool.commitizen]\nversion = \"1.0.0\"\n"));
    }

    void refusals_leave_the_file_alone_data() {
        // The message is compared whole with what write_field returns, so rewording one there
        // means changing its row here.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a whole number") << "android.versionCode"
                                            << "10a"
                                            << "a whole number";
        QTest::newRow("not a package id") << "android.applicationId"
                                          << "harbor"
                                          << "a reverse-domain id like com.example.app";
        QTest::newRow("not a version") << "android.versionName"
                                       << "v1"
                                       << "like 1.4.0";
        QTest::newRow("too long for one line")
            << "android.label" << QString(201, 'x') << "App name is not in the expected form";
        QTest::newRow("line break") << "android.label"
                                    << "a\nb"
                                    << "App name is not in the expected form";
        // The namespace is found and reported but is not editable. The refusal has to come from
        // write_field itself, whatever its caller checked before.
        QTest::newRow("not editable") << "android.namespace"
                                      << "com.other"
                                      << "this value can't be edited from here";
    }
    void refusals_leave_the_file_alone() {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QByteArray gradle = "android {\n    namespace 'com.example.x'\n    defaultConfig {\n"
                                  "        applicationId \"com.harbor.x\"\n        versionCode 10203\n"
                                  "        versionName \"1.2.3\"\n    }\n}\n";
        QVERIFY(write_text(root + "/app/build.gradle", gradle));
        // The label lives in the manifest and the other keys in the build file, so both are needed
        // for every row to find its field.
        QVERIFY(write_text(root + "/app/src/main/AndroidManifest.xml", "<application android:label=\"X\"/>"));
        const std::optional<Field> field = field_of(root, key);
        QVERIFY2(field.has_value(), qPrintable(key));
        // Taken after the inspection and right before the write, so the comparison below also
        // catches a rewrite that puts back identical bytes.
        const Stamp before = stamp(root + "/app/build.gradle");
        QCOMPARE(hd::write_field(*field, typed), message);
        QCOMPARE(read_bytes(root + "/app/build.gradle"), gradle);
        QVERIFY(stamp(root + "/app/build.gradle") == before);
    }

    void whole_number_accepted() {
        QTemporaryDir dir;
        QVERIFY(write_text(dir.path() + "/app/build.gradle", "defaultConfig {\n  versionCode 10203\n}\n"));
        QDir().mkpath(dir.path() + "/app/src/main");
        const std::optional<Field> field = field_of(dir.path(), "android.versionCode");
        QVERIFY(field.has_value());
        QCOMPARE(field->value, QStringLiteral("10203"));
        // The number is written bare, as it stood, since versionCode takes a number and not a
        // quoted string.
        QCOMPARE(hd::write_field(*field, "10204"), QString());
        QCOMPARE(read_bytes(dir.path() + "/app/build.gradle"),
                 QByteArray("defaultConfig {\n  versionCode 10204\n}\n"));
    }

    void same_value_writes_nothing() {
        QTemporaryDir dir;
        QVERIFY(write_text(dir.path() + "/pubspec.yaml", "name: a\nversion: 1.0.0\nflutter:\n"));
        const std::optional<Field> field = field_of(dir.path(), "flutter.version");
        const Stamp before = stamp(dir.path() + "/pubspec.yaml");
        // The typed text equals the current value once its blanks are trimmed. That counts as
        // success, but the file must not be replaced, which the unchanged inode and time show.
        QCOMPARE(hd::write_field(*field, " 1.0.0 "), QString());
        QVERIFY(stamp(dir.path() + "/pubspec.yaml") == before);
    }

    // A Field is a snapshot, and the file can change between inspection and save. write_field must
    // therefore read the file again and find the value anew instead of trusting an old position.
    void value_gone_since_inspection() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/pubspec.yaml";
        QVERIFY(write_text(path, "name: a\nversion: 1.0.0\nflutter:\n"));
        const std::optional<Field> field = field_of(dir.path(), "flutter.version");
        // Edited elsewhere: the version line is gone.
        QVERIFY(write_text(path, "name: a\nflutter:\n"));
        QCOMPARE(hd::write_field(*field, "2.0.0"),
                 QStringLiteral("Version is no longer where it was in pubspec.yaml"));
        QCOMPARE(read_bytes(path), QByteArray("name: a\nflutter:\n"));
        // Emptied or removed: it cannot be read.
        QVERIFY(write_text(path, ""));
        // An empty file gives the same message as a missing one and not the one about the value
        // having moved.
        QCOMPARE(hd::write_field(*field, "2.0.0"), QStringLiteral("could not read pubspec.yaml"));
        QFile::remove(path);
        QCOMPARE(hd::write_field(*field, "2.0.0"), QStringLiteral("could not read pubspec.yaml"));
    }

    // The key is still there but holds another value than the one inspected. Writing anyway would
    // overwrite a change made elsewhere, so the edit is refused.
    void all_equal_value_changed_elsewhere() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/T.xcodeproj/project.pbxproj";
        QVERIFY(write_text(path, "PRODUCT_BUNDLE_IDENTIFIER = com.a.b;\n"));
        const std::optional<Field> field = field_of(dir.path(), "apple.bundleId");
        QVERIFY(write_text(path, "PRODUCT_BUNDLE_IDENTIFIER = com.a.c;\n"));
        QCOMPARE(hd::write_field(*field, "com.x.y"),
                 QStringLiteral("Bundle identifier is no longer where it was in project.pbxproj"));
        QCOMPARE(read_bytes(path), QByteArray("PRODUCT_BUNDLE_IDENTIFIER = com.a.c;\n"));
    }

    void failed_write_keeps_the_file() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/pubspec.yaml";
        QVERIFY(write_text(path, "name: a\nversion: 1.0.0\nflutter:\n"));
        const std::optional<Field> field = field_of(dir.path(), "flutter.version");
        // Something stands where the temporary sibling goes.
        QVERIFY(QDir().mkpath(path + ".harrowdeck.tmp"));
        // A folder at that path cannot be opened as a file for writing, which makes the write fail
        // whatever the permissions are.
        const QString message = hd::write_field(*field, "2.0.0");
        QVERIFY2(message.startsWith("could not write pubspec.yaml: "), qPrintable(message));
        // The prefix alone is not enough: some reason for the failure has to follow it.
        QVERIFY(message.size() > QStringLiteral("could not write pubspec.yaml: ").size());
        QCOMPARE(read_bytes(path), QByteArray("name: a\nversion: 1.0.0\nflutter:\n"));
    }

    // Replacing the path in the app folder directly would turn the link into a plain file and
    // leave the shared one at the old version. The edit has to reach the link's target, and the
    // link must survive.
    void linked_stack_file_is_written_through() {
        QTemporaryDir dir;
        const QString real = dir.path() + "/shared/pubspec.yaml";
        QVERIFY(write_text(real, "name: a\nversion: 1.0.0\nflutter:\n"));
        QDir().mkpath(dir.path() + "/app");
        QVERIFY(QFile::link(real, dir.path() + "/app/pubspec.yaml"));
        const std::optional<Field> field = field_of(dir.path() + "/app", "flutter.version");
        QVERIFY(field.has_value());
        QCOMPARE(hd::write_field(*field, "1.1.0"), QString());
        QVERIFY(QFileInfo(dir.path() + "/app/pubspec.yaml").isSymLink());
        QCOMPARE(read_bytes(real), QByteArray("name: a\nversion: 1.1.0\nflutter:\n"));
    }

    void rel_paths() {
        QCOMPARE(hd::rel("/p/app", "/p/app/pubspec.yaml"), QStringLiteral("pubspec.yaml"));
        QCOMPARE(hd::rel("/p/app/", "/p/app/a/b"), QStringLiteral("a/b"));
        // /p/app is a prefix of /p/application as text but not as a folder, so the comparison has
        // to end at a slash. A path outside the root comes back whole.
        QCOMPARE(hd::rel("/p/app", "/p/application/x"), QStringLiteral("/p/application/x"));
        QCOMPARE(hd::rel("/p/app", "/elsewhere"), QStringLiteral("/elsewhere"));
    }
};

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it is
// included below, once the class is complete.
HD_TEST_MAIN(StackEditsTest)
#include "tst_stack_edits.moc"

using namespace hd::props; // the project-properties records
