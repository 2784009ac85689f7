// The main window says, once, what went wrong with its files: a state file that could not be
// read (and where its copy is), a save that failed and why. Names from outside are plain text.
#include "base/config.h"
#include "base/docking_panel.h"
#include "base/elided_label.h"
#include "base/notices.h"
#include "base/session.h"
#include "shell/main_window.h"
#include "shell/notice_bar.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "tests/shell/window_options.h"
#include "tests/support/program_state.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

using hd::Json;
using hd::MainWindow;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {

QStringList copies_of(const QString& path) {
    const QFileInfo info(path);
    QStringList out;
    for (const QString& name :
         QDir(info.absolutePath()).entryList({info.fileName() + ".unreadable-*"}, QDir::Files | QDir::Hidden))
        out << info.absolutePath() + "/" + name;
    return out;
}

} // namespace

class WindowNoticesTest : public QObject {
    Q_OBJECT
  private slots:
    void unreadable_files_at_start_are_said_in_the_window() {
        Sandbox box;
        const QString a = box.make_folder("a");
        hd::save_session(Json{{"projects", Json::array({hd::Project::make(a, {}, 1).to_dict()})}});
        const QByteArray broken_layout = R"({"version": 1, "layout": {"t": "groups", "groups": [],},})";
        QVERIFY(hd::test::write_text(a + "/.harrowdeck/workspace.json", broken_layout));
        QVERIFY(hd::test::write_text(hd::config_dir() + "/settings.json", "{\"theme\": \"Nord\""));

        MainWindow w(quiet_window_options());
        w.show();
        QCOMPARE(w.project_ids().size(), 1); // the session was fine: the project is back
        const QStringList layout_copy = copies_of(a + "/.harrowdeck/workspace.json");
        const QStringList settings_copy = copies_of(hd::config_dir() + "/settings.json");
        QCOMPARE(layout_copy.size(), 1);
        QCOMPARE(settings_copy.size(), 1);
        QCOMPARE(hd::test::read_bytes(layout_copy.first()), broken_layout);
        hd::NoticeBar* bar = w.notice_bar();
        QTRY_COMPARE(bar->messages().size(), 2);
        QVERIFY(bar->isVisible());
        const QString all = bar->messages().join('\n');
        QVERIFY2(all.contains(layout_copy.first()) && all.contains(settings_copy.first()), qPrintable(all));
        // Each line closes on its own; the strip goes with the last.
        bar->findChildren<QToolButton*>().first()->click();
        QCOMPARE(bar->messages().size(), 1);
        QTRY_COMPARE(bar->findChildren<QToolButton*>().size(), 1);
        bar->findChildren<QToolButton*>().first()->click();
        QTRY_VERIFY(!bar->isVisible());
        // A save writes a good file beside the copy; nothing more is said.
        w.save();
        QVERIFY(hd::read_json_file(a + "/.harrowdeck/workspace.json").is_object());
        QCoreApplication::processEvents();
        QVERIFY(bar->messages().isEmpty());
    }

    void a_failing_save_is_said_once_with_its_reason() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.show();
        w.add_project(box.make_folder("a"));
        // Something that cannot be replaced stands where the session's temporary file goes.
        QVERIFY(QDir().mkpath(hd::session_file() + ".tmp"));
        for (int i = 0; i < 3; ++i)
            w.save();
        QTRY_COMPARE(w.notice_bar()->messages().size(), 1);
        const QString text = w.notice_bar()->messages().first();
        QVERIFY2(text.contains("could not be saved") && text.contains("Is a directory"), qPrintable(text));
        // Working again, then failing again: said again.
        QVERIFY(QDir().rmdir(hd::session_file() + ".tmp"));
        w.save();
        QVERIFY(QDir().mkpath(hd::session_file() + ".tmp"));
        w.save();
        QTRY_COMPARE(w.notice_bar()->messages().size(), 2);
    }

    void folder_names_are_plain_text() {
        Sandbox box;
        const QString name = "<h1><font color=red>PAID IN FULL<img src=x>";
        const QString odd = box.make_folder(name);
        QVERIFY(QFileInfo(odd).isDir());
        MainWindow w(quiet_window_options());
        w.show();
        const QString id = w.add_project(odd).id;
        hd::ProjectWorkspace* ws = w.workspace(id);
        QTRY_VERIFY(ws->terminals().count() > 0);
        int shown = 0;
        // Every label that shows the name, in the list, the project's header and the pane strips.
        for (QWidget* root : {static_cast<QWidget*>(w.sidebar()), static_cast<QWidget*>(ws)}) {
            for (QLabel* label : root->findChildren<QLabel*>()) {
                const auto* elided = qobject_cast<hd::ElidedLabel*>(label);
                if (!(elided ? elided->full_text() : label->text()).contains("PAID IN FULL")) continue;
                ++shown;
                QVERIFY2(label->textFormat() == Qt::PlainText,
                         qPrintable(label->objectName() + label->text()));
            }
        }
        QVERIFY2(shown >= 3, qPrintable(QString::number(shown)));
    }
};

HD_TEST_MAIN(WindowNoticesTest)
#include "tst_window_notices.moc"
