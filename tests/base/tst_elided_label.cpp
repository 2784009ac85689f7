// The one-line label that ends in "…" when cut: given the width it asks for, it shows its whole
// text (a fraction of a pixel never cuts it), narrower it ends in "…" with the whole text as its
// tooltip, and with a keep width it asks for up to that much and may grow to its whole text.
#include "base/elided_label.h"
#include "tests/support/test_main.h"

#include <QHBoxLayout>
#include <QTest>

using hd::ElidedLabel;

class TestElidedLabel : public QObject {
    Q_OBJECT
  private slots:
    void whole_at_the_width_it_asks_for_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        const QString header = QStringLiteral("font-weight: 600; font-size: 13px;");
        const QString small = QStringLiteral("font-size: 11px;");
        for (const char* t : {"webapp", "webapp-dashboard", "ilil1", "WWWmmm", "harrowdeck", "a b c"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, header").arg(t)))
                << QString::fromLatin1(t) << header;
            QTest::newRow(qPrintable(QStringLiteral("%1, small").arg(t))) << QString::fromLatin1(t) << small;
        }
        QTest::newRow("not ASCII") << QStringLiteral("Übersicht–Ärger") << header;
    }
    void whole_at_the_width_it_asks_for() {
        QFETCH(QString, text);
        QFETCH(QString, style);
        ElidedLabel label(text);
        label.setStyleSheet(style);
        label.ensurePolished();
        label.resize(label.sizeHint());
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCOMPARE(label.text(), text);
        QVERIFY(!label.is_elided());
        QVERIFY(label.toolTip().isEmpty());
        // Narrower, it is cut and says the whole text on hover.
        label.resize(label.sizeHint().width() * 3 / 4, label.height());
        QVERIFY(label.is_elided());
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        QCOMPARE(label.toolTip(), text);
    }

    void a_keep_width_asks_for_that_much_and_grows_to_the_whole() {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label =
            new ElidedLabel(QStringLiteral("a-project-with-a-name-long-enough-to-need-cutting-short"));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->set_keep_width(120);
        layout->addWidget(label, 1);
        auto* rest = new QWidget;
        rest->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        layout->addWidget(rest, 1);
        const int whole = label->maximumWidth();
        QVERIFY(whole > 200);
        QCOMPARE(label->sizeHint().width(), 120);
        QCOMPARE(label->minimumSizeHint().width(), 120);
        row.resize(2000, 30);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QTRY_COMPARE(label->width(), whole); // room to spare: the whole text, no wider
        QVERIFY(!label->is_elided());
        // A short text asks for all of itself.
        label->set_full_text(QStringLiteral("web"));
        QVERIFY(label->sizeHint().width() < 120);
        QCOMPARE(label->minimumSizeHint().width(), label->sizeHint().width());
    }
};

HD_TEST_MAIN(TestElidedLabel)
#include "tst_elided_label.moc"
