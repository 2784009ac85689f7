// The floating todo board: writing, editing, moving and removing cards, what a card's drag
// carries, and that the board never loses an outside edit of the file or rewrites a bad file
// on its own.
#include "base/palette.h"
#include "base/themes.h"
#include "terminal/todo_board.h"
#include "terminal/todo_board_model.h"
#include "terminal/todo_card_widget.h"
#include "terminal/todo_column_list.h"
#include "terminal/todo_dialog.h"
#include "tests/support/event_drain.h"
#include "tests/support/test_main.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

using namespace hd;
using hd::test::Sandbox;

namespace {

// The path is spelled out here rather than asked of the code under test, so tests can plant raw
// bytes at it or check that nothing was written there.
QString todos_file(const QString& proj) {
    return proj + "/.harrowdeck/todos.json";
}

Todo card(const QString& id, const QString& status, const QString& title = {}) {
    Todo t = Todo::make(title.isEmpty() ? QStringLiteral("card ") + id : title, {}, status);
    t.id = id;
    return t;
}

// "a:todo b:doing" → cards.
std::vector<Todo> cards(const QString& spec) {
    // Each part must hold a colon, as bits[1] is read without a check. Ids may repeat, and the
    // tests for two cards with one id depend on that.
    std::vector<Todo> list;
    for (const QString& part : spec.split(' ', Qt::SkipEmptyParts)) {
        const QStringList bits = part.split(':');
        list.push_back(card(bits[0], bits[1]));
    }
    return list;
}

QString ids(const std::vector<Todo>& list) {
    QStringList out;
    for (const Todo& t : list)
        out << t.id + ':' + t.status;
    return out.join(' ');
}

// Reads the labels on the card widgets, not the board's list, so a comparison with it proves that
// the display followed the data.
QStringList column_titles(TodoColumnList* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->card_widget(i)->title_label()->text();
    return out;
}

// Answers the next modal dialog the board opens.
void answer_dialog(std::function<void(TodoDialog*)> act) {
    // Call this before the action that opens the dialog. A modal dialog holds up the test's own
    // code until it closes, so the answer has to come from a timer that fires inside the dialog's
    // event loop.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<TodoDialog*>(QApplication::activeModalWidget());
        // Not open yet, or some other modal widget is in front: the timer keeps running and looks
        // again 20 ms later.
        if (!dialog) return;
        // Stopped before act runs, so that one call answers one dialog even if act lets events
        // through. The timer is inside its own signal here and also holds this lambda, so it is
        // removed with deleteLater, not deleted on the spot.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

} // namespace

class TodoBoardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Sandbox> box;
    // Owns the board, which is created as its child; the raw pointer below is valid only as long
    // as this window lives.
    std::unique_ptr<QWidget> window;
    TodoBoard* board = nullptr;
    QString proj;

    // Loads whatever `proj` and its file hold at the moment of the call, so a test must write the
    // file, or point `proj` elsewhere, beforehand. A QVERIFY that fails in here leaves this helper
    // only, but the test is still marked as failed.
    void open_board(const QString& name = QStringLiteral("Alpha")) {
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        board = new TodoBoard(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        board->park(QStringLiteral("center"));
        board->load_project(name, proj, QStringLiteral("#ff8800"));
        board->show_panel();
        QCoreApplication::processEvents();
    }

    // Sends a drop of `data` onto `list` at `pos` (viewport coordinates) and lets it settle.
    void drop_on(TodoColumnList* list, QMimeData* data, QPoint pos) {
        // Qt delivers a drop to the widget that took the drag's entry, as a real drag does.
        QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(list->viewport(), &enter);
        // Acceptance must match the format in both directions, so the same helper serves real card
        // drags and the test in which a drop has to be refused.
        QCOMPARE(enter.isAccepted(), data->hasFormat(CARD_MIME));
        QDropEvent drop(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(list->viewport(), &drop);
        QVERIFY(drop.isAccepted() == data->hasFormat(CARD_MIME));
        QVERIFY(hd::test::drain_events()); // the drop reaches the board queued
    }

    // visualItemRect is in viewport coordinates, the same ones the drop events use, so no mapping
    // is needed.
    QPoint row_centre(TodoColumnList* list, int row) {
        return list->visualItemRect(list->item(row)).center();
    }
    // Three pixels above the bottom edge. The point lies below the last card only while the cards
    // leave the bottom of the column free, so tests that use it keep their columns short.
    QPoint below_rows(TodoColumnList* list) {
        return {list->viewport()->width() / 2, list->viewport()->height() - 3};
    }

    // `from_row` and `to_row` count within their own columns, not in the whole list; no `to_row`
    // means a drop under the last card. The mime data belongs to this function and has to outlive
    // drop_on, which delivers both events and waits for the queued result.
    void drag(const QString& from_status, int from_row, const QString& to_status, std::optional<int> to_row) {
        TodoColumnList* from = board->column(from_status);
        TodoColumnList* to = board->column(to_status);
        std::unique_ptr<QMimeData> data(from->drag_data(from_row));
        QVERIFY(data);
        drop_on(to, data.get(), to_row ? row_centre(to, *to_row) : below_rows(to));
    }

  private slots:
    // QtTest runs this before every test function and again for each data row, so no row sees a
    // file left by the one before.
    void init() {
        box = std::make_unique<Sandbox>();
        proj = box->path("proj");
        QVERIFY(QDir().mkpath(proj));
    }
    void cleanup() {
        // The window goes first and takes the board with it, while the project folder still
        // exists. The board pointer is then only cleared, as deleting it here would free it twice.
        window.reset();
        board = nullptr;
        box.reset();
    }

    // ---- placement of a dropped card, without widgets ----

    void move_places_card_data() {
        // `row` is the row in the target status's column, counted while the dragged card is still
        // in place; -1 stands for below the last row. `list` and `expected` are whole lists in
        // file order.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        const QString three = "a:todo b:todo c:todo x:done";
        // Row 1 is "b" while "a" is still at row 0. With "a" taken out the column is b, c, and "a"
        // goes in at index 1, after "b". Inserting it before "b" would leave the order unchanged,
        // and a drag down by one would do nothing.
        QTest::newRow("first onto second lands between second and third")
            << three << "a"
            << "todo" << 1 << "b:todo a:todo c:todo x:done";
        QTest::newRow("onto itself keeps the order") << three << "a"
                                                     << "todo" << 0 << three;
        // Dragging up needs no such shift: without "c" the column is a, b, and index 0 puts "c"
        // before "a".
        QTest::newRow("last dragged up onto first goes before it")
            << three << "c"
            << "todo" << 0 << "c:todo a:todo b:todo x:done";
        QTest::newRow("below the last row goes to the bottom")
            << three << "a"
            << "todo" << -1 << "b:todo c:todo a:todo x:done";
        QTest::newRow("on the first card of another column goes to its top")
            << "a:todo x:done y:done"
            << "a"
            << "done" << 0 << "a:done x:done y:done";
        // Below the column means right after its last card in the list, not at the end of the
        // list: "b" follows "x" and comes ahead of "a", though "a" has another status.
        QTest::newRow("below another column's last card goes after it")
            << "x:done a:todo b:todo"
            << "b"
            << "done" << -1 << "x:done b:done a:todo";
        // With no card of that status to stand next to, the end of the whole list is the only
        // place left.
        QTest::newRow("into an empty column goes to the end of the list")
            << "a:todo b:todo"
            << "a"
            << "doing" << -1 << "b:todo a:doing";
        QTest::newRow("a row past the column's end counts as below it") << "a:todo x:done"
                                                                        << "a"
                                                                        << "done" << 7 << "x:done a:done";
        QTest::newRow("other statuses keep their places") << "x:done a:todo y:doing b:todo"
                                                          << "b"
                                                          << "todo" << 0 << "x:done b:todo a:todo y:doing";
        // Exactly one "d" may change. Taking cards out by id alone would lose both, and the list
        // would shrink from three to two.
        QTest::newRow("two cards sharing an id: the other stays") << "d:todo d:todo e:done"
                                                                  << "d"
                                                                  << "done" << -1 << "d:todo e:done d:done";
    }
    void move_places_card() {
        QFETCH(QString, list);
        QFETCH(QString, id);
        QFETCH(QString, status);
        QFETCH(int, row);
        QFETCH(QString, expected);
        std::vector<Todo> todos = cards(list);
        // Working out a change and carrying it out are two steps: move only reads the list and
        // gives back a description, and apply_change is what alters the list. The board tests
        // below rely on the split, since a change may have to be applied to a newer list from the
        // file.
        const auto change = TodoChange::move(todos, id, status, row);
        QVERIFY(change);
        QVERIFY(apply_change(todos, *change));
        QCOMPARE(ids(todos), expected);
    }

    void move_of_unknown_id_does_nothing() {
        const std::vector<Todo> todos = cards("a:todo");
        // The empty result tells the caller there is nothing to apply; the list is const here, so
        // it can't have been touched either.
        QVERIFY(!TodoChange::move(todos, "zz", "done", 0));
    }

    void removing_one_of_two_cards_with_an_id_keeps_the_other() {
        std::vector<Todo> todos = cards("d:todo d:doing");
        QVERIFY(apply_change(todos, TodoChange::remove(todos, 1)));
        QCOMPARE(ids(todos), QString("d:todo"));
    }

    void preview_and_tooltip() {
        // The body has 30 groups of 8 characters and then 500 z's, 740 in all. Once each run of
        // blanks is one space, 14 words and 13 spaces take 69 characters, and the cut mark brings
        // that to the limit of 70.
        const QString body = QString("word  \n\t").repeated(30) + QString(500, 'z');
        const QString preview = todo_preview(body);
        QVERIFY(preview.size() <= 70);
        QVERIFY(!preview.contains("  "));
        QVERIFY(!preview.contains('\n'));
        QVERIFY(preview.startsWith("word word "));
        // Cut after a whole word, and marked as cut.
        QVERIFY2(preview.endsWith("word…"), qPrintable(preview));
        // Text that fits gets no mark. The ending newline turns into a space and is not trimmed
        // away.
        QCOMPARE(todo_preview("short  body\n"), QString("short body "));
        // Without a space to cut at, the word itself is split: 69 letters and the mark make 70.
        QCOMPARE(todo_preview(QString(100, 'z')), QString(69, 'z') + "…");
        // Unlike the preview, the tooltip keeps line breaks and runs of blanks and is cut at 400
        // characters with no mark.
        QCOMPARE(todo_tooltip(body), body.left(400));
    }

    // ---- the board ----

    void empty_project_shows_empty_columns() {
        open_board();
        for (const auto& [status, heading] : COLUMNS) {
            QCOMPARE(board->column(status)->count(), 0);
            QCOMPARE(board->count_label(status)->text(), QString("0"));
            QCOMPARE(board->heading_label(status)->text(), QString(heading));
        }
        QCOMPARE(board->status_label()->text(), QString("  Nothing here yet. Press + Todo to write a card."));
        QCOMPARE(board->windowTitle(), QString("Alpha — todo"));
        QCOMPARE(board->name_label()->text(), QString("Alpha"));
        QVERIFY(board->dot_label()->styleSheet().contains("#ff8800"));
        // Looking at a project must leave no trace in it; the folder may appear only with the
        // first saved card.
        QVERIFY(!QFileInfo::exists(proj + "/.harrowdeck"));
    }

    void add_writes_card_at_bottom_of_todo_and_to_file() {
        QVERIFY(save_todos(proj, {card("a1", "todo", "Existing")}));
        open_board();
        // The checks on the OK button run inside the open dialog. The button has to follow the
        // trimmed title: off when empty, off for "   ", on once a letter is there.
        answer_dialog([](TodoDialog* d) {
            QCOMPARE(d->windowTitle(), QString("New todo"));
            QPushButton* ok = d->buttons()->button(QDialogButtonBox::Ok);
            QVERIFY(!ok->isEnabled());
            d->title_field()->setText("   ");
            QVERIFY(!ok->isEnabled()); // spaces are no title
            d->title_field()->setText("  Fix the login  ");
            QVERIFY(ok->isEnabled());
            // A body of nothing but blanks is stored as an empty one, which the check on
            // saved[1].body confirms.
            d->body_field()->setPlainText("   \n  ");
            ok->click();
        });
        QTest::mouseClick(board->add_button(), Qt::LeftButton);
        QCOMPARE(column_titles(board->column("todo")), QStringList({"Existing", "Fix the login"}));
        QCOMPARE(board->count_label("todo")->text(), QString("2"));
        QVERIFY(board->status_label()->text().startsWith("  Drag between columns"));
        const auto saved = load_todos(proj);
        QCOMPARE(int(saved.size()), 2);
        QCOMPARE(saved[1].title, QString("Fix the login"));
        QCOMPARE(saved[1].body, QString());
        QCOMPARE(saved[1].status, QString("todo"));
        // The new card gets a generated id of 12 characters; the existing one keeps its short
        // "a1".
        QCOMPARE(saved[1].id.size(), 12);
    }

    void cancelled_dialog_changes_nothing() {
        open_board();
        answer_dialog([](TodoDialog* d) {
            d->title_field()->setText("Never");
            // The title is filled in first, so the test shows that rejecting throws away typed
            // text, not just an empty form.
            d->reject();
        });
        board->add_todo();
        QCOMPARE(board->column("todo")->count(), 0);
        QVERIFY(!QFileInfo::exists(todos_file(proj)));
    }

    void double_click_edits_title_and_body_only() {
        Todo t = card("e1", "doing", "Old title");
        t.body = "old body";
        // A fixed time far in the past, so an edit that stamped the card anew would show up in the
        // last comparison.
        t.created = 1700000000;
        // The edited card is second in the file but at row 0 of its column. An edit that took the
        // row for a list index would change "a1" instead.
        QVERIFY(save_todos(proj, {card("a1", "todo"), t}));
        open_board();
        TodoColumnList* doing = board->column("doing");
        answer_dialog([](TodoDialog* d) {
            QCOMPARE(d->windowTitle(), QString("Edit todo"));
            QCOMPARE(d->title_field()->text(), QString("Old title"));
            QCOMPARE(d->body_field()->toPlainText(), QString("old body"));
            d->title_field()->setText("New title");
            d->body_field()->setPlainText("  new body\n");
            d->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        // A first click, then the double click, as a hand does it.
        QTest::mouseClick(doing->viewport(), Qt::LeftButton, {}, row_centre(doing, 0));
        QTest::mouseDClick(doing->viewport(), Qt::LeftButton, {}, row_centre(doing, 0));
        // Retries until the title changes, so the test doesn't depend on the edit being finished
        // by the time the double click returns.
        QTRY_COMPARE(column_titles(doing), QStringList({"New title"}));
        const auto saved = load_todos(proj);
        QCOMPARE(saved[1].title, QString("New title"));
        QCOMPARE(saved[1].body, QString("new body"));
        QCOMPARE(saved[1].status, QString("doing"));
        QCOMPARE(saved[1].id, QString("e1"));
        QCOMPARE(saved[1].created, 1700000000LL);
    }

    void drop_on_done_strikes_title_and_changes_counts() {
        QVERIFY(save_todos(proj, {card("a1", "todo", "Ship it"), card("b1", "todo")}));
        open_board();
        drag("todo", 0, "done", std::nullopt);
        QCOMPARE(column_titles(board->column("done")), QStringList({"Ship it"}));
        QCOMPARE(board->count_label("todo")->text(), QString("1"));
        QCOMPARE(board->count_label("done")->text(), QString("1"));
        QLabel* title = board->column("done")->card_widget(0)->title_label();
        QVERIFY(title->font().strikeOut());
        QVERIFY(title->styleSheet().contains(colors().TEXT_MUTED));
        // Done was empty, so "a1" went to the end of the whole list and "b1" now leads the file.
        QCOMPARE(ids(load_todos(proj)), QString("b1:todo a1:done"));
    }

    void drops_within_and_between_columns() {
        QVERIFY(save_todos(proj, {card("a", "todo"), card("b", "todo"), card("c", "todo"), card("x", "done"),
                                  card("y", "done")}));
        open_board();
        drag("todo", 0, "todo", 1); // first onto second
        QCOMPARE(ids(board->todos()), QString("b:todo a:todo c:todo x:done y:done"));
        drag("todo", 2, "done", 0); // onto the first card of another column
        QCOMPARE(ids(board->todos()), QString("b:todo a:todo c:done x:done y:done"));
        drag("done", 0, "todo", std::nullopt); // below the last card
        QCOMPARE(ids(board->todos()), QString("b:todo a:todo c:todo x:done y:done"));
        QCOMPARE(ids(load_todos(proj)), ids(board->todos()));
    }

    void drop_without_card_format_is_refused() {
        QVERIFY(save_todos(proj, {card("a", "todo")}));
        open_board();
        QMimeData text;
        // The text equals the card's id, so the refusal can only come from the missing format, not
        // from an unknown card.
        text.setText("a");
        drop_on(board->column("done"), &text, below_rows(board->column("done")));
        QCOMPARE(ids(board->todos()), QString("a:todo"));
    }

    void drag_carries_id_and_prompt() {
        Todo t = card("p1", "todo", "Add a logout button");
        t.body = "Top right of the header.";
        QVERIFY(save_todos(proj, {t}));
        open_board();
        std::unique_ptr<QMimeData> data(board->column("todo")->drag_data(0));
        QVERIFY(data);
        // The board's own format carries just the id, so a drop looks the card up and can't bring
        // back an outdated copy of its text. The other formats carry the prompt: title, blank
        // line, body.
        QCOMPARE(data->data(CARD_MIME), QByteArray("p1"));
        const QByteArray prompt = "Add a logout button\n\nTop right of the header.";
        QCOMPARE(data->data(TODO_MIME), prompt);
        QCOMPARE(data->text().toUtf8(), prompt);
        QCOMPARE(data->data("application/x-harrowdeck-todo"), prompt);
        // The drag is a copy: the card stays.
        QCOMPARE(board->column("todo")->count(), 1);
    }

    void card_shows_preview_and_tooltip() {
        Todo t = card("l1", "todo", "Long");
        t.body = QString(80, 'a') + "\n" + QString(500, 'b');
        QVERIFY(save_todos(proj, {t, card("s1", "todo", "Short")}));
        open_board();
        TodoColumnList* todo = board->column("todo");
        // Cut (here inside the one long word) and marked; a narrow card cuts it shorter still.
        QCOMPARE(todo->card_widget(0)->preview_label()->full_text(), QString(69, 'a') + "…");
        QVERIFY(todo->card_widget(0)->preview_label()->text().endsWith("…"));
        QCOMPARE(todo->item(0)->toolTip(), t.body.left(400));
        // A card without a body has no preview label at all, so callers must expect null here.
        QVERIFY(!todo->card_widget(1)->preview_label());
        QVERIFY(todo->item(1)->toolTip().isEmpty());
    }

    void delete_removes_selected_card_of_focused_column() {
        QVERIFY(save_todos(proj, {card("a", "todo"), card("b", "doing")}));
        open_board();
        window->activateWindow();
        // A widget has keyboard focus only in an active window, so the focus checks below must
        // wait for activation.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        TodoColumnList* doing = board->column("doing");
        doing->setFocus();
        QTRY_VERIFY(doing->hasFocus());
        // Makes sure that nothing is selected, whatever loading or taking the focus may have
        // marked.
        doing->clearSelection();
        QTest::keyClick(doing, Qt::Key_Delete); // nothing selected: nothing happens
        QCOMPARE(ids(board->todos()), QString("a:todo b:doing"));
        doing->item(0)->setSelected(true);
        QTest::keyClick(doing, Qt::Key_Backspace);
        QCOMPARE(ids(board->todos()), QString("a:todo"));
        QCOMPARE(ids(load_todos(proj)), QString("a:todo"));
        // A selection in a column without focus is not removed.
        board->column("todo")->item(0)->setSelected(true);
        doing->setFocus();
        QTest::keyClick(doing, Qt::Key_Delete);
        QCOMPARE(ids(board->todos()), QString("a:todo"));
    }

    void outside_edit_is_kept_by_next_save() {
        QVERIFY(save_todos(proj, {card("a", "todo"), card("b", "todo")}));
        open_board();
        // An agent rewrites the file while the board is open: a new card, and "a" finished.
        QVERIFY(save_todos(proj, {card("a", "done"), card("b", "todo"), card("n", "todo", "From agent")}));
        drag("todo", 1, "doing", std::nullopt); // the board still shows b second in To do
        QCOMPARE(ids(load_todos(proj)), QString("a:done n:todo b:doing"));
        QCOMPARE(ids(board->todos()), QString("a:done n:todo b:doing"));
        QCOMPARE(column_titles(board->column("todo")), QStringList({"From agent"}));
        // A further change, with no new outside edit, goes on from there.
        answer_dialog([](TodoDialog* d) {
            d->title_field()->setText("Mine");
            d->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        board->add_todo();
        QCOMPARE(int(load_todos(proj).size()), 4);
    }

    void outside_removal_of_the_changed_card_is_respected() {
        QVERIFY(save_todos(proj, {card("a", "todo"), card("b", "todo")}));
        open_board();
        QVERIFY(save_todos(proj, {card("b", "todo")}));
        // The board still shows "a" at row 0, so the drag itself works. The change finds no such
        // card in the file and is dropped; writing "a" back would undo the outside removal.
        drag("todo", 0, "done", std::nullopt); // "a", gone from the file
        QCOMPARE(ids(load_todos(proj)), QString("b:todo"));
        QCOMPARE(ids(board->todos()), QString("b:todo"));
        QVERIFY(board->status_label()->text().contains("changed outside the board"));
    }

    void failed_save_is_reported_and_card_kept() {
        const QString bad = box->path("blocked");
        QVERIFY(QDir().mkpath(bad));
        QVERIFY(hd::test::write_text(bad + "/.harrowdeck", "not a folder")); // no folder can be made
        // Must be set before open_board, which reads `proj`.
        proj = bad;
        open_board();
        answer_dialog([](TodoDialog* d) {
            d->title_field()->setText("Unsaved");
            d->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        board->add_todo();
        QCOMPARE(board->status_label()->text(), QString("Could not write .harrowdeck/todos.json."));
        // The card stays on the board though it is not on disk, so the user's text is not lost
        // with the failed write.
        QCOMPARE(column_titles(board->column("todo")), QStringList({"Unsaved"}));
    }

    void bad_file_shows_empty_board_and_stays_until_a_change_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArray("{\"version\": 3, \"todos\": [ {\"title\": ");
        QTest::newRow("top level array") << QByteArray("[{\"title\": \"x\"}]");
        QTest::newRow("todos is a string") << QByteArray("{\"version\": 3, \"todos\": \"x\"}");
        QTest::newRow("todos is a number") << QByteArray("{\"version\": 3, \"todos\": 5}");
        // The brackets and quotes are complete here; only the bytes 0xff and 0xfe, which never
        // occur in UTF-8, make it unreadable.
        QTest::newRow("not utf-8") << QByteArray("{\"todos\": [{\"title\": \"\xff\xfe\"}]}");
    }
    void bad_file_shows_empty_board_and_stays_until_a_change() {
        QFETCH(QByteArray, text);
        QVERIFY(hd::test::write_text(todos_file(proj), text));
        open_board();
        for (const auto& [status, heading] : COLUMNS)
            QCOMPARE(board->column(status)->count(), 0);
        // Reloading, restyling and hiding and showing again leave the file alone.
        board->restyle();
        board->hide();
        board->load_project("Alpha", proj);
        board->show_panel();
        QCOMPARE(hd::test::read_bytes(todos_file(proj)), text);
        // The user's first change is what replaces it.
        answer_dialog([](TodoDialog* d) {
            d->title_field()->setText("Fresh");
            d->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        board->add_todo();
        const auto saved = load_todos(proj);
        // The unreadable content counts as no cards, so the new file holds the new card alone.
        QCOMPARE(int(saved.size()), 1);
        QCOMPARE(saved[0].title, QString("Fresh"));
    }

    // A cloned repository can carry anything at todos.json. A FIFO or a link to /dev/zero never
    // blocks the board or fills the memory, and holds nothing, so the first card replaces it; a
    // file too large to read may be someone's list and is never replaced.
    void hostile_file_never_blocks_the_board_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("fifo") << "fifo" << true;
        QTest::newRow("link to /dev/zero") << "zero" << true;
        QTest::newRow("9 MB file") << "large" << false;
    }
    void hostile_file_never_blocks_the_board() {
        QFETCH(QString, kind);
        QFETCH(bool, replaced);
        const QString path = todos_file(proj);
        QVERIFY(QDir().mkpath(proj + "/.harrowdeck"));
        const QByteArray name = QFile::encodeName(path);
        QByteArray large;
        if (kind == "fifo") QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        if (kind == "zero") QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        if (kind == "large") {
            // The spaces keep this valid JSON with an empty list, so only its size can be the
            // reason for leaving it alone.
            large = "{\"version\": 3, \"todos\": [" + QByteArray(9 * 1024 * 1024, ' ') + "]}";
            QVERIFY(hd::test::write_text(path, large));
        }
        open_board();
        for (const auto& [status, heading] : COLUMNS)
            QCOMPARE(board->column(status)->count(), 0);
        answer_dialog([](TodoDialog* d) {
            d->title_field()->setText("Fresh");
            d->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        board->add_todo();
        QCOMPARE(column_titles(board->column("todo")), QStringList({"Fresh"}));
        if (replaced) {
            // isFile follows links, so isSymLink is checked too: the new file has to take the
            // place of the link or FIFO, not be written through it.
            QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
            QCOMPARE(int(load_todos(proj).size()), 1);
        } else {
            QCOMPARE(board->status_label()->text(), QString("Could not write .harrowdeck/todos.json."));
            // The board shows the new card in this case too, but the file must keep its full
            // length.
            QCOMPARE(QFileInfo(path).size(), large.size());
        }
    }

    void outside_edit_that_breaks_the_file_keeps_the_boards_cards() {
        QVERIFY(save_todos(proj, {card("a", "todo"), card("b", "todo")}));
        open_board();
        QVERIFY(hd::test::write_text(todos_file(proj), "{\"todos\": [ {\"tit"));
        drag("todo", 0, "done", std::nullopt);
        // A file that turns unreadable while the board is open is not taken for an empty list: the
        // move is applied to the cards the board already holds. Compare the test of a file that is
        // bad from the start, where there are none to keep.
        QCOMPARE(ids(load_todos(proj)), QString("b:todo a:done"));
    }

    void switching_project_shows_its_cards_name_and_colour() {
        QVERIFY(save_todos(proj, {card("a", "todo", "Alpha card")}));
        const QString other = box->path("other");
        QVERIFY(save_todos(other, {card("z", "doing", "Beta card")}));
        open_board();
        board->load_project("Beta", other, "#00aaff");
        QCOMPARE(board->name_label()->text(), QString("Beta"));
        QCOMPARE(board->windowTitle(), QString("Beta — todo"));
        QVERIFY(board->dot_label()->styleSheet().contains("#00aaff"));
        QCOMPARE(board->column("todo")->count(), 0);
        QCOMPARE(column_titles(board->column("doing")), QStringList({"Beta card"}));
        QCOMPARE(board->project_path(), std::optional<QString>(other));
    }

    void reload_shows_cards_added_by_others() {
        QVERIFY(save_todos(proj, {card("a", "todo")}));
        open_board();
        // Findings appended by an agent flow; the window asks the board to re-read.
        auto list = load_todos(proj);
        list.push_back(card("f1", "todo", "Finding: unchecked input"));
        QVERIFY(save_todos(proj, list));
        // Loading the project that is already shown has to read the file again; skipping it
        // because the path is the same would hide the new card.
        board->load_project("Alpha", proj, "#ff8800");
        QCOMPARE(column_titles(board->column("todo")), QStringList({"card a", "Finding: unchecked input"}));
    }

    void add_before_any_project_does_nothing() {
        // Built by hand because open_board would load a project, and having none is the case under
        // test.
        window = std::make_unique<QWidget>();
        board = new TodoBoard(window.get());
        board->add_todo(); // would block on a dialog if it opened one
        QVERIFY(!board->project_path());
        QVERIFY(board->todos().empty());
    }

    void close_button_hides_board() {
        open_board();
        QVERIFY(board->isVisible());
        QTest::mouseClick(board->close_button(), Qt::LeftButton);
        // The button hides the board and does not delete it, so the pointer can still be used.
        QVERIFY(!board->isVisible());
    }

    void restyle_follows_theme() {
        QVERIFY(save_todos(proj, {card("a", "todo")}));
        open_board();
        // The theme has to change before `muted` is read and before restyle runs; restyle takes
        // its colours from colors() at that moment.
        themes::apply("Solarized Light", false);
        const QString muted = colors().TEXT_MUTED;
        board->restyle();
        QVERIFY(board->heading_label("todo")->styleSheet().contains(muted));
        QVERIFY(board->heading_label("doing")->styleSheet().contains("#d29922"));
        QVERIFY(board->heading_label("done")->styleSheet().contains("#3fb950"));
        QVERIFY(board->styleSheet().contains(colors().SURFACE_TERM));
        QVERIFY(board->column("todo")->card_widget(0)->title_label()->styleSheet().contains(colors().TEXT));
        // The colours are shared by the whole process, so this leaves "One Dark" in force for
        // whatever runs next.
        themes::apply("One Dark", false);
    }
};

HD_TEST_MAIN(TodoBoardTest)
#include "tst_todo_board.moc"
