// The mouse wheel over a form: a closed combo box or a spin box that the user has not focused
// keeps its value and the form scrolls instead; once focused, the wheel steps its value.
#include "base/focused_wheel.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

namespace {

// One notch of the wheel (down) over the middle of `w`, delivered as the window system would.
void wheel_down(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(0, -40), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Spontaneous, as from the window system: only such a wheel event travels on to the parents.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(w, &event);
}

} // namespace

class TestFocusedWheel : public QObject {
    Q_OBJECT

    struct Form {
        QScrollArea area;
        QWidget* rows = new QWidget;
        QComboBox* combo = new QComboBox;
        QComboBox* editable = new QComboBox;
        QSpinBox* spin = new QSpinBox;
        QLineEdit* other = new QLineEdit;
        Form() {
            combo->addItems({"SQLite", "PostgreSQL", "None"});
            editable->setEditable(true);
            editable->addItems({"", "root", "deploy"});
            editable->setEditText(QStringLiteral("ann"));
            spin->setRange(0, 100);
            spin->setValue(22);
            auto* layout = new QVBoxLayout(rows);
            layout->addWidget(other);
            for (QWidget* w : std::initializer_list<QWidget*>{combo, editable, spin}) {
                layout->addSpacing(300);
                layout->addWidget(w);
            }
            layout->addSpacing(900);
            area.setWidget(rows);
            area.setWidgetResizable(true);
            area.resize(300, 400);
            area.show();
        }
    };

  private slots:
    void initTestCase() {
        hd::install_focused_wheel();
        hd::install_focused_wheel(); // once is enough; twice changes nothing
    }

    void an_unfocused_field_keeps_its_value_and_the_form_scrolls_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("closed combo box") << "combo";
        QTest::newRow("editable combo box") << "editable";
        QTest::newRow("spin box") << "spin";
    }
    void an_unfocused_field_keeps_its_value_and_the_form_scrolls() {
        QFETCH(QString, field);
        Form form;
        form.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form.area));
        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        QWidget* target = field == QLatin1String("combo")      ? static_cast<QWidget*>(form.combo)
                          : field == QLatin1String("editable") ? static_cast<QWidget*>(form.editable)
                                                               : static_cast<QWidget*>(form.spin);
        form.area.ensureWidgetVisible(target);
        const int scrolled = form.area.verticalScrollBar()->value();
        // Over the editable combo box the wheel first reaches its line edit.
        QWidget* under = field == QLatin1String("editable") ? form.editable->lineEdit() : target;
        wheel_down(under);
        QCOMPARE(form.combo->currentIndex(), 0);
        QCOMPARE(form.editable->currentText(), QStringLiteral("ann"));
        QCOMPARE(form.spin->value(), 22);
        QVERIFY(!target->hasFocus());
        QVERIFY(form.area.verticalScrollBar()->value() > scrolled);
    }

    void a_focused_field_takes_the_wheel() {
        Form form;
        form.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form.area));
        form.combo->setFocus();
        QTRY_VERIFY(form.combo->hasFocus());
        wheel_down(form.combo);
        QCOMPARE(form.combo->currentIndex(), 1);
        form.spin->setFocus();
        QTRY_VERIFY(form.spin->hasFocus());
        wheel_down(form.spin);
        QCOMPARE(form.spin->value(), 21);
    }
};

HD_TEST_MAIN(TestFocusedWheel)
#include "tst_focused_wheel.moc"
