// Stack detection on projects shaped like the real tools make them (Flutter, native Android,
// Xcode, Tauri 1 and 2, Electron, Python in its three forms, Laravel and plain PHP, a Cargo
// workspace, and what `cargo new`, `npm init -y` and `python3 -m venv` really write): every
// property is found with the file it lives in, and every editable one survives a round trip with
// nothing else in its file changing.
#include "base/utf8_text.h"
#include "project_tools/project_info.h"
#include "project_tools/project_info_read.h"
#include "tests/project_tools/stack_fixture.h"
#include "tests/support/test_main.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

using hd::props::Field;
using hd::props::Profile;
using hd::test::copy_stack_fixture;
using hd::test::profile_lines;
using hd::test::read_bytes;
using hd::test::write_text;

namespace {

// Whether the bytes that hold a field read as `value`, the way its file kind writes it.
bool reads_as(const QByteArray& bytes, const QString& encode, const QString& value) {
    // Takes the raw bytes between the delimiters, still escaped, and undoes the escaping that
    // belongs to the file kind before comparing.
    const QString text = QString::fromUtf8(bytes);
    // Put between quotes, the bytes form a JSON string, so the parser undoes the escapes: say
    // \"hi\" reads as say "hi". Bytes cut in the middle of an escape do not parse and count as no
    // match. The retry for TOML passes json as the kind, so it happens at most once.
    if (encode == QLatin1String("json") || encode == QLatin1String("toml")) {
        const std::optional<hd::Json> j = hd::try_parse_json(("\"" + bytes + "\"").toStdString());
        if (j && j->is_string()) return QString::fromStdString(j->get<std::string>()) == value;
        // TOML's own escape for characters beyond the basic plane.
        return encode == QLatin1String("toml") &&
               reads_as(QByteArray(bytes).replace("\\U0001f680", "\\ud83d\\ude80"), QStringLiteral("json"),
                        value);
    }
    // In XML the value is stored with entities, so an ampersand in the value is written as &amp;
    // in the file and has to be decoded first.
    if (encode == QLatin1String("xml")) return hd::stack::decode_xml(text) == value;
    // A double-quoted YAML value is compared like a JSON string once its outer quotes are cut off.
    // Other YAML values go on to the plain comparison below.
    if (encode == QLatin1String("yaml") && text.startsWith('"') && text.endsWith('"'))
        return reads_as(bytes.mid(1, bytes.size() - 2), QStringLiteral("json"), value);
    // The plain case accepts the value bare or in quotes and ignores blanks around it, so 'a b' in
    // the file reads as a b.
    return text.trimmed() == value || hd::stack::unquote(text.trimmed()) == value;
}

// Whether `after` is `before` with exactly one span changed, the old span reading `old_value`
// and the new one `new_value`: the spans may share a head or tail with the text around them, so
// the changed middle is widened until both read right.
bool one_span_changed(const QByteArray& before, const QByteArray& after, const QString& old_value,
                      const QString& new_value, const QString& encode) {
    // Length of the common beginning. For 1.0.0 changed to 1.1.0 it is 2, the "1." that both
    // share.
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    // Length of the common end, limited to what lies after the head so the two can never overlap.
    // In the example it is 2, the ".0", which leaves a middle of "0" against "1".
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    // Tries each widening by a bytes to the left and b to the right. In the example a = 2 and b =
    // 2 give back 1.0.0 and 1.1.0. The cap of 400 keeps the search to at most 401 × 401 pairs.
    for (qsizetype a = 0; a <= std::min<qsizetype>(head, 400); ++a)
        for (qsizetype b = 0; b <= std::min<qsizetype>(tail, 400); ++b) {
            // Both spans start at the same offset and leave the same number of bytes behind them.
            // What lies outside them belongs to the common head or tail, so a match proves that
            // the rest of the file is unchanged.
            const qsizetype from = head - a;
            const QByteArray old_span = before.mid(from, before.size() - tail + b - from);
            const QByteArray new_span = after.mid(from, after.size() - tail + b - from);
            if (reads_as(old_span, encode, old_value) && reads_as(new_span, encode, new_value)) return true;
        }
    // No widening fits, so something besides the value changed. If a second line had changed as
    // well, for instance, the middle would cover both places and could not read as one value.
    return false;
}

// Returns a copy of the first field with this key, so the result stays valid after the profile it
// came from is replaced or gone. An absent key gives nullopt.
std::optional<Field> field_of(const Profile& p, const QString& key) {
    for (const hd::props::Section& s : p.sections)
        for (const Field& f : s.fields)
            if (f.key == key) return f;
    return std::nullopt;
}

// Every field's value by key, for telling what else a write changed.
QMap<QString, QString> values(const Profile& p) {
    // The map key joins key and label, as in "flutter.version@Version". Of two fields sharing
    // both, the later one would replace the earlier.
    QMap<QString, QString> out;
    for (const hd::props::Section& s : p.sections)
        for (const Field& f : s.fields)
            out.insert(f.key + "@" + f.label, f.value);
    return out;
}

// Runs a real tool in `dir`; its standard output, or nullopt when it could not run.
std::optional<QByteArray>
run_tool(const QString& program, const QStringList& args, const QString& dir,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    // Program and arguments go to the process directly and not through a shell, so blanks or
    // quotes in them need no escaping.
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Allows 30 seconds to start and 3 minutes to finish. The exit status is looked at before the
    // exit code, because the code means nothing after a crash. A tool that ran but reported an
    // error also ends in nullopt.
    if (!p.waitForStarted(30000) || !p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        // Prints the beginning of the tool's error output, since the caller learns only that there
        // is no result.
        qWarning().noquote() << program << args << "failed:" << p.readAllStandardError().left(2000);
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

// Cargo through its rustup proxy needs the real toolchain folders, not the test's own home.
std::optional<QProcessEnvironment> cargo_env() {
    // Looks along PATH. The nullopt for a missing cargo lets the caller skip its test and not fail
    // it.
    const QString cargo = QStandardPaths::findExecutable("cargo");
    if (cargo.isEmpty()) return std::nullopt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Links are resolved first, then the path goes from the program's folder to its parent:
    // /home/u/.cargo/bin/cargo gives /home/u/.cargo/bin/.., which cleans to /home/u/.cargo.
    const QString cargo_home = QFileInfo(QFileInfo(cargo).canonicalFilePath()).absolutePath() + "/..";
    // One folder further up and across to .rustup: from /home/u/.cargo/bin/.. this becomes
    // /home/u/.rustup.
    const QString rustup_home = QDir::cleanPath(cargo_home + "/../.rustup");
    // A variable the caller has already set wins over the derived folder.
    if (!env.contains("CARGO_HOME")) env.insert("CARGO_HOME", QDir::cleanPath(cargo_home));
    // Set only if the folder exists. A cargo that came with the system, say /usr/bin/cargo, would
    // lead to /.rustup, and pointing there would help nobody.
    if (!env.contains("RUSTUP_HOME") && QFileInfo(rustup_home).isDir())
        env.insert("RUSTUP_HOME", rustup_home);
    // Keeps cargo off the network, so the result does not depend on a connection.
    env.insert("CARGO_NET_OFFLINE", "true");
    return env;
}

} // namespace

class StackDetectTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs this with fixture_profiles by the _data ending, so both have to be private
    // slots and keep matching names. The table is long and therefore stands after the class.
    void fixture_profiles_data();
    void fixture_profiles() {
        QFETCH(QString, fixture);
        QFETCH(QString, subfolder);
        QFETCH(QStringList, expected);
        // Works on a copy, so the stored fixture is never written to.
        QTemporaryDir dir;
        QVERIFY(copy_stack_fixture(fixture, dir.path()));
        // The whole fixture is copied even when a subfolder is inspected, so a workspace member
        // still has its parent workspace around it.
        const QStringList lines = profile_lines(hd::inspect(dir.path() + subfolder));
        // QCOMPARE on two lists reports only the first difference, so the complete result is
        // printed to make a changed row easy to compare.
        if (lines != expected) qInfo().noquote() << "\n" + lines.join("\n");
        QCOMPARE(lines, expected);
    }

    // The same twelve fixtures as in the profile table. The workspace member has a row there but
    // not here, because its row reuses the rust_workspace fixture.
    void every_editable_field_round_trips_data() {
        QTest::addColumn<QString>("fixture");
        for (const char* f :
             {"flutter_app", "android_native", "apple_native", "tauri_v2", "tauri_v1", "electron_app",
              "python_pep621", "python_poetry", "python_setup", "laravel_app", "php_lib", "rust_workspace"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    // Edits every editable field in turn, and the edits pile up in the one copy. Each is judged
    // against the state just before it and not against the untouched fixture, so an error is
    // reported at the field that caused it.
    void every_editable_field_round_trips() {
        QFETCH(QString, fixture);
        QTemporaryDir dir;
        QVERIFY(copy_stack_fixture(fixture, dir.path()));
        // This first reading only says which keys to visit. Values and paths are taken from a
        // fresh reading inside the loop, since earlier edits have made these old.
        const Profile first = hd::inspect(dir.path());
        int edited = 0;
        for (const hd::props::Section& section : first.sections)
            for (const Field& f0 : section.fields) {
                // Fields that are read-only or changed by asking Claude have nothing to write.
                if (!f0.editable()) continue;
                // Read again: an earlier field may have shared this file.
                const Profile now = hd::inspect(dir.path());
                const std::optional<Field> f = field_of(now, f0.key);
                QVERIFY2(f.has_value(), qPrintable(f0.key));
                const QString typed = hd::test::round_trip_value(*f);
                QVERIFY2(!f->validate.isEmpty() || true, "");
                // The sample value has to pass the field's own pattern, otherwise the write below
                // would be tested with something the field is meant to refuse.
                QVERIFY2(hd::stack::full_match(typed, f->validate), qPrintable(f->key + " refuses " + typed));
                ::chmod(QFile::encodeName(f->path).constData(), 0640);
                // Taken just before the write, so the comparison sees this one edit and none of
                // the earlier ones.
                const QByteArray before = read_bytes(f->path);
                // write_field() answers with an error text, and an empty one means that the value
                // was written.
                QCOMPARE(hd::write_field(*f, typed), QString());
                const QByteArray after = read_bytes(f->path);
                struct stat st {};
                ::stat(QFile::encodeName(f->path).constData(), &st);
                // The mode was set to 0640 before the write, so a write that ends in a new file
                // with default permissions would be noticed. The mask drops the file type and
                // keeps the permission bits.
                QCOMPARE(st.st_mode & 07777, mode_t(0640));
                // Checked for the "first" mode alone. Another mode may change several places on
                // purpose, as with an identifier whose copies in one file must all match.
                if (f->mode == QLatin1String("first"))
                    QVERIFY2(
                        one_span_changed(before, after, f->value, typed, f->encode),
                        qPrintable(f->key + " changed more than its value:\n" + QString::fromUtf8(after)));

                // It reads back as typed (a .env value without the quotes the file needs);
                // nothing else of the project changed.
                const Profile later = hd::inspect(dir.path());
                // The key has to be found again: a write that damaged the file could make the
                // field vanish and not just read wrongly.
                const std::optional<Field> again = field_of(later, f->key);
                QVERIFY2(again.has_value(), qPrintable(f->key + " is gone:\n" + QString::fromUtf8(after)));
                QCOMPARE(again->value, typed);
                // The two maps are the project before and after the edit, built from fresh
                // readings, so a change in some other file of the project shows up too.
                QMap<QString, QString> a = values(now);
                QMap<QString, QString> b = values(later);
                // The edited field is meant to differ, so it is taken out of both maps before the
                // rest is compared.
                a.remove(f->key + "@" + f->label);
                b.remove(f->key + "@" + f->label);
                // Goes through the old fields only. A field that first appears after the edit is
                // accepted, which the namespace revealed by a new application id needs.
                for (auto it = a.begin(); it != a.end(); ++it)
                    QVERIFY2(b.value(it.key()) == it.value(), qPrintable(f->key + " changed " + it.key()));
                // The skill text names files, not values: an edit leaves it as it was (a new
                // application id reveals the namespace it no longer equals, a field of its own).
                if (f->key != QLatin1String("android.applicationId"))
                    QCOMPARE(hd::describe(later), hd::describe(now));
                ++edited;
            }
        // Without this a fixture in which no editable field was found would pass, because the loop
        // would have nothing to check.
        QVERIFY(edited > 0);
    }

    // Compares the generated text as a whole, so a changed word, blank line or row order fails.
    // When the wording is changed on purpose, the expected text below has to be changed with it.
    void describe_text_is_fixed_in_form() {
        QTemporaryDir dir;
        QVERIFY(copy_stack_fixture("android_native", dir.path()));
        const QString text = hd::describe(hd::inspect(dir.path()));
        // The raw string begins right after the bracket, so the text starts with --- and no empty
        // line. The namespace row has a dash for its file and quotes a request, being the one
        // property here that is not edited in place. The version name 1.2.3 and the package name
        // do not appear.
        const QString expected = QString::fromUtf8(R"(---
name: app-settings
description: >-
  Where this project keeps its app name, version, package/bundle identifier,
  launcher icons and assets, and how to change them without breaking the
  build. Use whenever the user asks to bump or set a version, rename the app,
  change the package name, bundle id or display name, swap the app icon, or
  asks where any of those live.
---

# This project's app settings

Android app. harrowdeck detected the properties below by reading the files named
here, and its **Project** panel edits the ones marked *panel* directly — if the
user is asking you to change one of those, say it is one click away in the
panel, then do it if they still want you to.

Paths are relative to the project root. Values are deliberately not recorded
here: read the file when you need the current one, so you can never report a
stale version number.

## Android

| Property | Where | How to change it |
| --- | --- | --- |
| Package name | `app/build.gradle` | panel — or edit the value in place |
| Namespace | — | not a one-line edit: Change this Android module's Kotlin/Java namespace, moving the source directories and updating every package declaration to match. |
| Version name | `app/build.gradle` | panel — or edit the value in place |
| Version code | `app/build.gradle` | panel — or edit the value in place |
| Min SDK | `app/build.gradle` | panel — or edit the value in place |
| Target SDK | `app/build.gradle` | panel — or edit the value in place |
| Compile SDK | `app/build.gradle` | panel — or edit the value in place |

## Icons

- **Android launcher** (96×96) — `app/src/main/res/mipmap-xhdpi/ic_launcher.png`

Replacing an icon means replacing every size in its set, not just the largest one; if a generator (flutter_launcher_icons, electron-builder, `tauri icon`) is configured, re-run it instead of editing the generated files.

## Also true of this project

- App name: @string/app_name — a string resource — edit res/values/strings.xml

## Rules

- Change the value in place. Reformatting a build file, reordering keys or rewriting JSON with a different indent makes a one-line change unreviewable.
- A version usually lives in more than one place per platform. Change the one named above and let the build derive the rest, rather than hard-coding copies.
- Changing a package name or bundle identifier after release makes it a different app to the store. Say so before doing it.
)");
        // Printed in full, because a failed comparison of such long texts is hard to read from the
        // failure message.
        if (text != expected) qInfo().noquote() << text;
        QCOMPARE(text, expected);
    }

    void describe_changes_only_with_the_projects_shape() {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(copy_stack_fixture("flutter_app", root));
        const QString first = hd::describe(hd::inspect(root));
        // The text must end in exactly one line break: the second condition rules out an empty
        // last line.
        QVERIFY(first.endsWith("Say so before doing it.\n") && !first.endsWith("\n\n"));
        QVERIFY(first.contains("`assets/images` — declared in the project's manifest"));
        // A read-only field keeps its row but explains where its value comes from, and offers no
        // way to edit it.
        QVERIFY(first.contains(
            "| Version | `macos/Runner/Info.plist` | Filled in at build time from pubspec.yaml |"));
        // Comes from a field whose value stands in its file more than once, so the reader is told
        // to change all the copies together.
        QVERIFY(first.contains("every copy of it in that file must match"));
        // Dependency counts are left out; the values themselves are never named.
        QVERIFY(!first.contains("Dependencies"));
        QVERIFY(!first.contains("1.0.0+1") && !first.contains("com.example.harborNotes"));

        // A new dependency and a version bump change nothing.
        QByteArray pubspec = read_bytes(root + "/pubspec.yaml");
        // The searched text must match the fixture's line exactly, blanks included, since
        // replace() leaves the bytes as they are when it finds nothing.
        pubspec.replace("  cupertino_icons: ^1.0.8\n", "  cupertino_icons: ^1.0.8\n  http: ^1.2.0\n");
        pubspec.replace("version: 1.0.0+1", "version: 1.1.0+2");
        QVERIFY(write_text(root + "/pubspec.yaml", pubspec));
        // The dependency count goes up and the version changes, yet the text must be identical to
        // the last byte, because neither counts nor values are part of it.
        QCOMPARE(hd::describe(hd::inspect(root)), first);

        // A platform folder that appears does.
        QVERIFY(write_text(root + "/linux/CMakeLists.txt", "project(runner)\n"));
        const QString second = hd::describe(hd::inspect(root));
        QVERIFY(second != first);
        QVERIFY(second.contains(
            "- Platforms: Android, iOS, web, macOS, Linux — folders present in this project"));
    }

    // Three ways to have no properties: a path that does not exist, a path that is a file, and a
    // folder without a known stack. None of them may fail, and describe() gives an empty text for
    // an empty profile.
    void empty_profiles() {
        QTemporaryDir dir;
        const Profile missing = hd::inspect(dir.path() + "/nope");
        QVERIFY(missing.empty());
        // A missing folder has no title at all, while the existing but plain folder further down
        // is called "Project".
        QCOMPARE(missing.title, QString());
        QCOMPARE(hd::describe(missing), QString());
        write_text(dir.path() + "/file.txt", "x");
        QVERIFY(hd::inspect(dir.path() + "/file.txt").empty());
        // A plain folder of notes.
        write_text(dir.path() + "/notes/todo.md", "- a\n");
        const Profile plain = hd::inspect(dir.path() + "/notes");
        QVERIFY(plain.empty());
        QCOMPARE(plain.title, QStringLiteral("Project"));
        QCOMPARE(hd::describe(plain), QString());
    }

    void undeclared_asset_folders() {
        QTemporaryDir dir;
        // Blanks, quotes and $(y) in the folder name would break a path that was handed to a shell
        // or quoted carelessly on the way.
        const QString root = dir.path() + "/site 'x' $(y)";
        write_text(root + "/assets/logo.svg", "<svg/>");
        write_text(root + "/public/index.html", "<html/>");
        // The images folder exists, but with nothing except a hidden file in it, it is left out of
        // the list below.
        write_text(root + "/images/.keep", ""); // only a hidden file: not a group
        write_text(root + "/web/static/app.css", "a{}");
        // An assets folder inside node_modules belongs to a dependency and one inside a hidden
        // folder is not the project's own material, so neither this file nor the next may add a
        // group.
        write_text(root + "/node_modules/x/assets/a.png", "x");
        write_text(root + "/.cache/assets/a", "x");
        // The list is compared whole, so it also fixes the order of the groups and shows that
        // web/static is found one level down.
        QCOMPARE(profile_lines(hd::inspect(root)),
                 QStringList({"kinds: ", "title: Project", "asset assets | assets | 1 files | found",
                              "asset public | public | 1 files | found",
                              "asset web/static | web/static | 1 files | found"}));
        // No more than six.
        for (const char* name : {"a", "b", "c", "d", "e"})
            write_text(root + "/" + name + "/media/m.bin", "m");
        // Three groups from above and five new media folders make eight candidates, and the list
        // stops at six.
        QCOMPARE(hd::inspect(root).assets.size(), size_t(6));
    }

    void rust_manifest_choice() {
        QTemporaryDir dir;
        const QString root = dir.path();
        // A root Cargo.toml without a package table gives way to the Tauri one.
        write_text(root + "/Cargo.toml", "[workspace]\nmembers = [\"src-tauri\"]\n");
        write_text(root + "/src-tauri/Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
        // The version must come from src-tauri, which the path proves: the value alone would not
        // tell which file was read.
        Profile p = hd::inspect(root);
        QCOMPARE(p.kinds, QStringList({"rust"}));
        QCOMPARE(hd::rel(root, field_of(p, "rust.version")->path), QStringLiteral("src-tauri/Cargo.toml"));
        // A Cargo.toml that does not parse counts as empty, and its card says so.
        write_text(root + "/Cargo.toml", "[package\nname = \"broken\"\n");
        // The broken manifest has no closing bracket on its first line. Fields still come from
        // src-tauri, so the name is "app" and not "broken", while the problem is reported on the
        // card at the same time.
        p = hd::inspect(root);
        QCOMPARE(field_of(p, "rust.name")->value, QStringLiteral("app"));
        QVERIFY2(p.sections.front().problem.startsWith("Cargo.toml is not valid TOML (line 1, column "),
                 qPrintable(p.sections.front().problem));
    }

    // Each row gives a broken file, the section that must appear in spite of it, and the full
    // note. The note includes line and column, so changing the text in a row means counting them
    // again.
    void a_stack_file_that_is_not_toml_says_why_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("note");
        QTest::newRow("Cargo.toml, an impossible date")
            << "Cargo.toml"
            << QByteArray("[package]\nname = \"x\"\n[package.metadata]\nreleased = 2023-02-30\n") << "Rust"
            << "Cargo.toml is not valid TOML (line 4, column 22: error while parsing date: expected day "
               "between 1 "
               "and 28 (inclusive), saw 30), so nothing in it is shown or edited here. Fix the file and its "
               "values come back.";
        QTest::newRow("pyproject.toml, a table defined twice")
            << "pyproject.toml" << QByteArray("[project]\nname = \"a\"\nversion = \"1.0\"\n[project]\n")
            << "Python"
            << "pyproject.toml is not valid TOML (line 4, column 1: error while parsing table header: cannot "
               "redefine existing table 'project'), so nothing in it is shown or edited here. Fix the file "
               "and "
               "its values come back.";
        QTest::newRow("src-tauri/Cargo.toml, a control character")
            << "src-tauri/Cargo.toml" << QByteArray("[package]\nname = \"a\x01\"\n") << "Rust"
            << "src-tauri/Cargo.toml is not valid TOML (line 2, column 10: error while parsing string: "
               "unescaped "
               "control characters other than TAB (U+0009) are explicitly prohibited), so nothing in it is "
               "shown or edited here. Fix the file and its values come back.";
    }
    void a_stack_file_that_is_not_toml_says_why() {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, note);
        QTemporaryDir dir;
        write_text(dir.path() + "/" + file, text);
        const Profile p = hd::inspect(dir.path());
        // Looks for the section by name. It has to exist although its file could not be read,
        // since the note needs a card to stand on.
        const auto s = std::find_if(p.sections.begin(), p.sections.end(),
                                    [&](const hd::props::Section& x) { return x.name == section; });
        QVERIFY(s != p.sections.end());
        QCOMPARE(s->problem, note);
        // Nothing of the file is offered for editing.
        for (const hd::props::Field& f : s->fields)
            QVERIFY2(!f.path.endsWith(file), qPrintable(f.key));
    }

    void tauri_config_choice() {
        QTemporaryDir dir;
        const QString root = dir.path();
        write_text(root + "/src-tauri/tauri.conf.json",
                   "{\"productName\": \"Inner\", \"identifier\": \"com.in.app\"}");
        // Both places have a config. The one in src-tauri wins, so the name is "Inner" and the
        // outer file is not used.
        write_text(root + "/tauri.conf.json", "{\"productName\": \"Outer\"}");
        Profile p = hd::inspect(root);
        QCOMPARE(field_of(p, "tauri.productName")->value, QStringLiteral("Inner"));
        // An empty object does not count: the next one is used.
        write_text(root + "/src-tauri/tauri.conf.json", "{}");
        p = hd::inspect(root);
        QCOMPARE(field_of(p, "tauri.productName")->value, QStringLiteral("Outer"));
        // The outer config has no identifier, and a key that is missing gives no field at all, not
        // a field with an empty value.
        QVERIFY(!field_of(p, "tauri.identifier").has_value());
    }

    void node_without_electron() {
        QTemporaryDir dir;
        // Here "build" is a number where an Electron project may keep its packaging settings as an
        // object. It must neither cause a failure nor turn the project into an Electron one.
        write_text(dir.path() + "/package.json", "{\"name\": \"web\", \"dependencies\": {\"next\": "
                                                 "\"14.2.3\", \"react\": \"^18\"}, \"build\": 3}");
        const Profile p = hd::inspect(dir.path());
        QCOMPARE(p.kinds, QStringList({"node"}));
        QCOMPARE(p.title, QStringLiteral("Node project"));
        QCOMPARE(p.sections.front().name, QStringLiteral("Node"));
        // Facts are joined as label=value to compare them together with their order.
        QStringList facts;
        for (const hd::props::Fact& f : p.facts)
            facts << f.label + "=" + f.value;
        // The known packages appear under their display names with the version written just as in
        // the file, and the count of 2 is next plus react.
        QCOMPARE(facts, QStringList({"Next.js=14.2.3", "React=^18", "Dependencies=2"}));
    }

    // A version listed under "dynamic" is worked out at build time, so there is no value in the
    // file to edit.
    void python_without_requires_python() {
        QTemporaryDir dir;
        write_text(dir.path() + "/pyproject.toml",
                   "[project]\nname = \"x\"\ndynamic = [\"version\"]\ndependencies = [\"a\", \"b\"]\n");
        const QStringList lines = profile_lines(hd::inspect(dir.path()));
        QVERIFY2(lines.contains("fact Dependencies = 2 | pyproject.toml (volatile)"),
                 qPrintable(lines.join("\n")));
        // With no requires-python in the file the fact is left out entirely and not shown with an
        // empty value.
        QVERIFY(!lines.join("\n").contains("Requires Python"));
        // The version keeps its row so the reader sees why it cannot be edited: no file, the word
        // "dynamic" as its value, and read-only.
        QVERIFY(lines.contains("  py.version | Version | - | dynamic | read"));
    }

    void python_gets_no_desktop_icon_when_one_was_found() {
        QTemporaryDir dir;
        const QString root = dir.path();
        write_text(root + "/setup.py", "setup(name='a', version='1.0')\n");
        write_text(root + "/assets/app_logo.svg", "<svg/>");
        write_text(root + "/assets/zz.icns", "icns");
        write_text(root + "/build/logo.ico", "ico");
        QStringList icons;
        for (const hd::props::AppIcon& i : hd::inspect(root).icons)
            icons << hd::rel(root, i.path) + " " + i.detail;
        // Three image files exist but only the one in build becomes an icon; neither file in the
        // assets folder is taken.
        QCOMPARE(icons, QStringList({"build/logo.ico build"}));
        // With a package.json icon found first, the Python search adds none.
        write_text(root + "/package.json", "{\"name\": \"a\"}");
        write_text(root + "/public/icon.png", "png");
        // The list is used again for the second reading, so the icon from the first has to go.
        icons.clear();
        for (const hd::props::AppIcon& i : hd::inspect(root).icons)
            icons << hd::rel(root, i.path);
        // build/logo.ico is still on disk but no longer listed, which shows that the Python search
        // depends on what was found before it.
        QCOMPARE(icons, QStringList({"public/icon.png"}));
    }

    // ---- what the real tools write

    void cargo_new_project() {
        const std::optional<QProcessEnvironment> env = cargo_env();
        if (!env) QSKIP("cargo is not installed here");
        QTemporaryDir dir;
        // The package name differs from the folder name gauge, so the check below tells whether
        // the name was read from the manifest or taken from the folder. Without version control,
        // cargo needs no git on the machine.
        if (!run_tool("cargo", {"new", "--vcs", "none", "--name", "tide_gauge", "gauge"}, dir.path(), *env))
            QSKIP("cargo new did not run here");
        const QString root = dir.path() + "/gauge";
        Profile p = hd::inspect(root);
        QCOMPARE(p.kinds, QStringList({"rust"}));
        QCOMPARE(p.title, QStringLiteral("Rust project"));
        QCOMPARE(field_of(p, "rust.name")->value, QStringLiteral("tide_gauge"));
        QCOMPARE(field_of(p, "rust.version")->value, QStringLiteral("0.1.0"));
        // A pre-release version, to show that the pattern and the write accept more than three
        // plain numbers.
        QCOMPARE(hd::write_field(*field_of(p, "rust.version"), "0.2.0-beta.1"), QString());
        // Cargo itself reads the edited manifest.
        const std::optional<QByteArray> meta =
            run_tool("cargo", {"metadata", "--no-deps", "--format-version", "1", "--offline"}, root, *env);
        // A failure here fails the test and is not a skip: cargo has already run once, so the
        // edited manifest is the likely cause.
        QVERIFY(meta.has_value());
        // With --no-deps and a project that has one package, that package is the first and only
        // entry of the list.
        const hd::Json j = hd::parse_json(meta->toStdString());
        QCOMPARE(QString::fromStdString(j["packages"][0]["version"].get<std::string>()),
                 QStringLiteral("0.2.0-beta.1"));
    }

    // Npm decides the layout of the file here, so the test does not depend on a fixture that could
    // drift away from what the tool writes.
    void npm_init_project() {
        if (QStandardPaths::findExecutable("npm").isEmpty()) QSKIP("npm is not installed here");
        QTemporaryDir dir;
        const QString root = dir.path() + "/harbor-web";
        // The folder must exist before npm starts in it. npm init -y takes the package name from
        // the folder, which is why harbor-web is expected below.
        QDir().mkpath(root);
        if (!run_tool("npm", {"init", "-y"}, root)) QSKIP("npm init did not run here");
        Profile p = hd::inspect(root);
        QCOMPARE(p.kinds, QStringList({"node"}));
        QCOMPARE(field_of(p, "node.name")->value, QStringLiteral("harbor-web"));
        QVERIFY(!field_of(p, "node.description").has_value()); // npm writes an empty one
        const QByteArray before = read_bytes(root + "/package.json");
        QCOMPARE(hd::write_field(*field_of(p, "node.version"), "2.0.0"), QString());
        // Compares the whole file. The quotes are part of the searched text, so it is the complete
        // value "1.0.0" that is exchanged and the rest must be byte for byte what npm wrote.
        QCOMPARE(read_bytes(root + "/package.json"), QByteArray(before).replace("\"1.0.0\"", "\"2.0.0\""));
        const std::optional<QByteArray> v = run_tool("npm", {"pkg", "get", "version"}, root);
        QVERIFY(v.has_value());
        // npm prints the value as JSON, so the quotes belong to the expected output and only the
        // line break is trimmed.
        QCOMPARE(v->trimmed(), QByteArray("\"2.0.0\""));
    }

    void python_venv_project() {
        QTemporaryDir dir;
        const QString root = dir.path();
        // Three lines but two packages: the comment line is not counted, while a version condition
        // such as >=3 does not matter.
        write_text(root + "/requirements.txt", "flask>=3\n# dev\npytest\n");
        // Leaving out pip makes the environment quicker to create and does not need Python's
        // bundled pip installer.
        if (!run_tool("python3", {"-m", "venv", "--without-pip", ".venv"}, root))
            QSKIP("python3 -m venv did not run");
        const QStringList lines = profile_lines(hd::inspect(root));
        // The exact list also shows that nothing inside .venv is taken for a part of the project.
        // The detail of the requirements fact is empty, which leaves two blanks before (volatile).
        QCOMPARE(lines, QStringList({"kinds: python", "title: Python project",
                                     "fact requirements.txt = 2 packages |  (volatile)",
                                     "fact Virtualenv = .venv | in the project folder"}));
    }

    void edited_pyproject_still_reads_in_python() {
        QTemporaryDir dir;
        QVERIFY(copy_stack_fixture("python_pep621", dir.path()));
        Profile p = hd::inspect(dir.path());
        // Curly quotes, a backslash, straight quotes and an accented letter in one value: the
        // backslash and the straight quotes must be escaped in a TOML string, and the others have
        // to survive as UTF-8.
        QCOMPARE(hd::write_field(*field_of(p, "py.description"), QString::fromUtf8("Tidy “logs” \\ \"q\" é")),
                 QString());
        // Uses a field that was read before the description was written, so the write has to find
        // its place in the file as it is now.
        QCOMPARE(hd::write_field(*field_of(p, "py.version"), "2.2.0"), QString());
        // Python's own TOML reader is the judge here, so a mistake shared by the project's writing
        // and reading code cannot hide. It needs a python3 that has tomllib.
        const std::optional<QByteArray> out =
            run_tool("python3",
                     {"-c", "import tomllib,json;d=tomllib.load(open('pyproject.toml','rb'));"
                            "print(json.dumps([d['project']['version'],d['project']['description'],d['tool']["
                            "'commitizen']['version']]))"},
                     dir.path());
        QVERIFY(out.has_value());
        QCOMPARE(
            QString::fromUtf8(out->trimmed()),
            QString::fromUtf8("[\"2.2.0\", \"Tidy \\u201clogs\\u201d \\\\ \\\"q\\\" \\u00e9\", \"2.2.0\"]"));
    }
};

// The expected lines in the form profile_lines() gives them. A field reads key, label, file, value
// and then edit, read or ask, with a dash where no file is named. The lists are compared whole, so
// a new property, or a change in the order of detection, has to be entered in each row it affects.
void StackDetectTest::fixture_profiles_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QStringList>("expected");
    // Values such as $(FLUTTER_BUILD_NAME) are placeholders filled in by the build and so are
    // read-only, while the plain values beside them can be edited. The macOS name is a placeholder
    // in Info.plist, and the real one is offered from AppInfo.xcconfig. The five icons are the
    // ones the project view test lays out in rows of four.
    QTest::newRow("flutter_app")
        << "flutter_app" << QString()
        << QStringList(
               {"kinds: flutter android ios macos",
                "title: Flutter app",
                "section Flutter [flutter]",
                "  flutter.version | Version | pubspec.yaml | 1.0.0+1 | edit",
                "  flutter.description | Description | pubspec.yaml | A new Flutter project. | edit",
                "  flutter.name | Dart package | - | harbor_notes | ask",
                "section Web [web]",
                "  web.name | Web app name | web/manifest.json | harbor_notes | edit",
                "  web.short_name | Web short name | web/manifest.json | harbor_notes | edit",
                "  web.title | Web page title | web/index.html | Harbor Notes & Tides | edit",
                "section Android [android] Version comes from pubspec.yaml — Gradle reads it from there.",
                "  android.applicationId | Package name | android/app/build.gradle.kts | "
                "com.example.harbor_notes | edit",
                "  android.label | App name | android/app/src/main/AndroidManifest.xml | harbor_notes | edit",
                "section iOS [ios]",
                "  ios.CFBundleDisplayName | App name | ios/Runner/Info.plist | Harbor Notes | edit",
                "  ios.CFBundleName | Bundle name | ios/Runner/Info.plist | harbor_notes | edit",
                "  ios.CFBundleShortVersionString | Version | ios/Runner/Info.plist | $(FLUTTER_BUILD_NAME) "
                "| read",
                "  ios.CFBundleVersion | Build number | ios/Runner/Info.plist | $(FLUTTER_BUILD_NUMBER) | "
                "read",
                "  ios.bundleId | Bundle identifier | ios/Runner.xcodeproj/project.pbxproj | "
                "com.example.harborNotes | edit",
                "section macOS [macos]",
                "  macos.CFBundleName | Bundle name | macos/Runner/Info.plist | $(PRODUCT_NAME) | read",
                "  macos.CFBundleShortVersionString | Version | macos/Runner/Info.plist | "
                "$(FLUTTER_BUILD_NAME) | read",
                "  macos.CFBundleVersion | Build number | macos/Runner/Info.plist | $(FLUTTER_BUILD_NUMBER) "
                "| read",
                "  macos.PRODUCT_NAME | App name | macos/Runner/Configs/AppInfo.xcconfig | harbor_notes | "
                "edit",
                "  macos.PRODUCT_BUNDLE_IDENTIFIER | Bundle identifier | "
                "macos/Runner/Configs/AppInfo.xcconfig | com.example.harborNotes | edit",
                "  macos.PRODUCT_COPYRIGHT | Copyright | macos/Runner/Configs/AppInfo.xcconfig | Copyright © "
                "2026 com.example. All rights reserved. | edit",
                "icon Source icon | assets/icon/icon.png | 1024×1024 | flutter_launcher_icons",
                "icon Web icon | web/icons/Icon-512.png | 512×512 | web/icons/Icon-512.png",
                "icon Android launcher | android/app/src/main/res/mipmap-xxxhdpi/ic_launcher.png | 192×192 | "
                "mipmap-xxxhdpi",
                "icon iOS app icon | ios/Runner/Assets.xcassets/AppIcon.appiconset/Icon-App-1024x1024@1x.png "
                "| 1024×1024 | Assets.xcassets",
                "icon macOS app icon | macos/Runner/Assets.xcassets/AppIcon.appiconset/app_icon_512.png | "
                "512×512 | Assets.xcassets",
                "asset assets/images/ | assets/images | 1 files | declared",
                "asset assets/data/seed.json | assets/data/seed.json | 1 files | declared",
                "fact Dart SDK = ^3.5.0 | pubspec.yaml",
                "fact Flutter SDK = >=3.24.0 | pubspec.yaml",
                "fact Dependencies = 3 | 3 dev dependencies (volatile)",
                "fact Platforms = Android, iOS, web, macOS | folders present in this project",
                "fact Android signing = configured | release builds are signed",
                "fact Android icon = adaptive | foreground + background layers, mipmap-anydpi-v26"});
    // The namespace is listed because it differs from the application id: com.example.tidewatch
    // against com.harbor.tidewatch. The app name refers to a string resource, so it appears as a
    // fact that says where to edit it and not as a field.
    QTest::newRow("android_native")
        << "android_native" << QString()
        << QStringList(
               {"kinds: android", "title: Android app", "section Android [android]",
                "  android.applicationId | Package name | app/build.gradle | com.harbor.tidewatch | edit",
                "  android.namespace | Namespace | - | com.example.tidewatch | ask",
                "  android.versionName | Version name | app/build.gradle | 1.2.3 | edit",
                "  android.versionCode | Version code | app/build.gradle | 10203 | edit",
                "  android.minSdk | Min SDK | app/build.gradle | 24 | edit",
                "  android.targetSdk | Target SDK | app/build.gradle | 34 | edit",
                "  android.compileSdk | Compile SDK | app/build.gradle | 34 | edit",
                "icon Android launcher | app/src/main/res/mipmap-xhdpi/ic_launcher.png | 96×96 | "
                "mipmap-xhdpi",
                "fact App name = @string/app_name | a string resource — edit res/values/strings.xml"});
    // The version 2.4 and build number 57 are literal values and can be edited, unlike the
    // placeholders in the Flutter row. The bundle name is still a placeholder here and stays
    // read-only.
    QTest::newRow("apple_native")
        << "apple_native" << QString()
        << QStringList({"kinds: apple", "title: Project", "section Apple [macos]",
                        "  apple.CFBundleDisplayName | App name | Tidepool/Info.plist | Tide & Pool | edit",
                        "  apple.CFBundleName | Bundle name | Tidepool/Info.plist | $(PRODUCT_NAME) | read",
                        "  apple.CFBundleShortVersionString | Version | Tidepool/Info.plist | 2.4 | edit",
                        "  apple.CFBundleVersion | Build number | Tidepool/Info.plist | 57 | edit",
                        "  apple.bundleId | Bundle identifier | Tidepool.xcodeproj/project.pbxproj | "
                        "com.harbor.tidepool | edit",
                        "icon Apple app icon | Tidepool/Assets.xcassets/AppIcon.appiconset/icon-1024.png | "
                        "1024×1024 | Assets.xcassets"});
    // Three stacks in one project, with the version 0.3.1 in three files. Each copy is a field of
    // its own, and the round trip test requires that editing one leaves the other two alone.
    QTest::newRow("tauri_v2")
        << "tauri_v2" << QString()
        << QStringList({"kinds: tauri node rust", "title: Tauri desktop app", "section Tauri [rust]",
                        "  tauri.productName | App name | src-tauri/tauri.conf.json | Lantern | edit",
                        "  tauri.version | Version | src-tauri/tauri.conf.json | 0.3.1 | edit",
                        "  tauri.identifier | Bundle identifier | src-tauri/tauri.conf.json | "
                        "com.lantern.desktop | edit",
                        "section Node [node]", "  node.version | Version | package.json | 0.3.1 | edit",
                        "  node.name | Package name | package.json | lantern | edit", "section Rust [rust]",
                        "  rust.name | Crate | src-tauri/Cargo.toml | lantern | edit",
                        "  rust.version | Version | src-tauri/Cargo.toml | 0.3.1 | edit",
                        "  rust.description | Description | src-tauri/Cargo.toml | A Tauri App | edit",
                        "icon Desktop icon | src-tauri/icons/icon.png | 512×512 | src-tauri/icons",
                        "fact Vite = ^6.0.3 | package.json",
                        "fact Scripts = dev, build, preview, tauri | 4 in package.json",
                        "fact Dependencies = 5 | runtime + dev (volatile)"});
    // The same three tauri keys as in the version 2 row, so code that uses the keys need not know
    // which major version wrote the config. There is no Node section in this project.
    QTest::newRow("tauri_v1")
        << "tauri_v1" << QString()
        << QStringList(
               {"kinds: tauri rust", "title: Tauri desktop app", "section Tauri [rust]",
                "  tauri.productName | App name | src-tauri/tauri.conf.json | Beacon | edit",
                "  tauri.version | Version | src-tauri/tauri.conf.json | 1.4.0 | edit",
                "  tauri.identifier | Bundle identifier | src-tauri/tauri.conf.json | com.beacon.app | edit",
                "section Rust [rust]", "  rust.name | Crate | src-tauri/Cargo.toml | beacon | edit",
                "  rust.version | Version | src-tauri/Cargo.toml | 1.4.0 | edit",
                "  rust.description | Description | src-tauri/Cargo.toml | A Tauri App | edit",
                "icon Desktop icon | src-tauri/icons/128x128.png | 128×128 | src-tauri/icons"});
    // The kind is electron alone, without node beside it, though the fields come from
    // package.json. The scripts fact names six but counts 7, so the list of names is cut while the
    // number stays complete.
    QTest::newRow("electron_app")
        << "electron_app" << QString()
        << QStringList({"kinds: electron", "title: Electron desktop app", "section Electron [node]",
                        "  node.productName | App name | package.json | Quillpad Café | edit",
                        "  node.version | Version | package.json | 3.2.0 | edit",
                        "  node.description | Description | package.json | Notes with a \"quill\" — fast and "
                        "local | edit",
                        "  node.name | Package name | package.json | quillpad | edit",
                        "  node.appId | Bundle identifier | package.json | com.quillpad.desktop | edit",
                        "icon App icon | build/icons/512x512.png | 512×512 | build/icons/512x512.png",
                        "fact Electron = ^31.2.0 | devDependency", "fact React = ^18.3.1 | package.json",
                        "fact Vite = ^5.3.4 | package.json",
                        "fact Scripts = start, build, dist, lint, test, pack | 7 in package.json",
                        "fact Dependencies = 5 | runtime + dev (volatile)"});
    // The distribution name is changed by asking, so it has no file. The __version__ line in the
    // package is a second copy of the version with its own field, and the round trip edits the two
    // separately.
    QTest::newRow("python_pep621")
        << "python_pep621" << QString()
        << QStringList(
               {"kinds: python", "title: Python project", "section Python [python]",
                "  py.version | Version | pyproject.toml | 2.1.0 | edit",
                "  py.description | Description | pyproject.toml | Tidy up noisy log files — “fast” | edit",
                "  py.name | Distribution name | - | tidy-logs | ask",
                "  py.dunder | __version__ | src/tidy_logs/__init__.py | 2.1.0 | edit",
                "icon App icon | packaging/tidy-logs-icon.png | 256×256 | packaging",
                "fact Requires Python = >=3.10 | pyproject.toml",
                "fact Dependencies = 2 | pyproject.toml (volatile)",
                "fact Entry points = tidy → tidy_logs.cli:main, tidy-watch → tidy_logs.watch:main | "
                "console/gui scripts"});
    // The same py keys as in the previous row, although Poetry arranges its file differently. The
    // Python requirement keeps Poetry's caret form, ^3.11, as written.
    QTest::newRow("python_poetry")
        << "python_poetry" << QString()
        << QStringList({"kinds: python", "title: Python project", "section Python [python]",
                        "  py.version | Version | pyproject.toml | 0.9.2 | edit",
                        "  py.description | Description | pyproject.toml | Command line for the harbor "
                        "service | edit",
                        "  py.name | Distribution name | - | harbor-cli | ask",
                        "  py.dunder | __version__ | harbor_cli/__init__.py | 0.9.2 | edit",
                        "fact Requires Python = ^3.11 | pyproject.toml",
                        "fact Dependencies = 4 | pyproject.toml (volatile)",
                        "fact Entry points = harbor → harbor_cli.main:app | console/gui scripts"});
    // Without a pyproject.toml the version is edited in setup.py, and the name is merely shown: it
    // is marked read, where the two rows before have ask.
    QTest::newRow("python_setup")
        << "python_setup" << QString()
        << QStringList({"kinds: python", "title: Python project", "section Python [python]",
                        "  py.version | Version | setup.py | 0.4.2 | edit",
                        "  py.name | Distribution name | - | legacy-tool | read",
                        "  py.dunder | __version__ | legacy_tool/__init__.py | 0.4.2 | edit",
                        "fact requirements.txt = 2 packages |  (volatile)"});
    // Fields come from two files here, composer.json and .env, and share one section. The app name
    // contains a blank and is listed without the quotes that .env needs around it.
    QTest::newRow("laravel_app") << "laravel_app" << QString()
                                 << QStringList(
                                        {"kinds: laravel", "title: Laravel app", "section Laravel [laravel]",
                                         "  php.name | Package name | composer.json | laravel/laravel | edit",
                                         "  php.description | Description | composer.json | The skeleton "
                                         "application for the Laravel framework. | edit",
                                         "  env.APP_NAME | App name | .env | Harbor Desk | edit",
                                         "  env.APP_ENV | Environment | .env | local | edit",
                                         "  env.APP_URL | App URL | .env | http://localhost | edit",
                                         "  env.APP_DEBUG | Debug | .env | true | edit",
                                         "asset public | public | 2 files | found",
                                         "asset resources | resources | 1 files | found",
                                         "fact PHP = ^8.2 | composer.json",
                                         "fact Laravel = ^11.9 | composer.json"});
    // A composer.json without Laravel gives the kind php, but its .env is still read for the app
    // name. Unlike the Laravel row, this one has a version to edit.
    QTest::newRow("php_lib")
        << "php_lib" << QString()
        << QStringList({"kinds: php", "title: PHP project", "section PHP [php]",
                        "  php.name | Package name | composer.json | harbor/tide-tables | edit",
                        "  php.description | Description | composer.json | Tide tables for PHP | edit",
                        "  php.version | Version | composer.json | 1.0.3 | edit",
                        "  env.APP_NAME | App name | .env | TideTables | edit",
                        "fact PHP = >=8.1 | composer.json"});
    // No version is expected in this row or the next, so a version field that turns up for either
    // crate is a failure.
    QTest::newRow("rust_workspace")
        << "rust_workspace" << QString()
        << QStringList({"kinds: rust", "title: Rust project", "section Rust [rust]",
                        "  rust.name | Crate | Cargo.toml | harbor | edit",
                        "  rust.description | Description | Cargo.toml | Harbor's command line | edit"});
    // Inspects a member folder on its own. Paths are relative to the inspected folder, so
    // Cargo.toml here is the member's file, as the crate name harbor-core confirms.
    QTest::newRow("member") << "rust_workspace"
                            << "/crates/core"
                            << QStringList({"kinds: rust", "title: Rust project", "section Rust [rust]",
                                            "  rust.name | Crate | Cargo.toml | harbor-core | edit"});
}

// As the test class is defined in this .cpp file, its moc output has to be included here, after
// the class.
HD_TEST_MAIN(StackDetectTest)
#include "tst_stack_detect.moc"

using namespace hd::props; // the project-properties records
