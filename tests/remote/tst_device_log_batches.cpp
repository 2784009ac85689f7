// The device log's way to phones under load: batches of at most 120 lines in arrival order, and a
// flood cut back to its newest lines rather than queued without end.
#include "remote/log_batcher.h"
#include "tests/support/test_main.h"

using namespace hd::remote;

class TestDeviceLogBatches : public QObject {
    Q_OBJECT
  private slots:
    void batches_data() {
        QTest::addColumn<int>("arrived");
        QTest::addColumn<QList<int>>("batches"); // first and last line number of each batch
        QTest::newRow("a few") << 5 << QList<int>{1, 5};
        QTest::newRow("exactly one batch") << 120 << QList<int>{1, 120};
        QTest::newRow("two batches") << 150 << QList<int>{1, 120, 121, 150};
        QTest::newRow("at the flood mark") << 480 << QList<int>{1, 120, 121, 240, 241, 360, 361, 480};
        QTest::newRow("one past the mark") << 481 << QList<int>{362, 481};
        QTest::newRow("a flood") << 600 << QList<int>{362, 481, 482, 600};
    }
    void batches() {
        QFETCH(int, arrived);
        QFETCH(QList<int>, batches);
        LogBatcher log;
        for (int i = 1; i <= arrived; ++i)
            log.add(QString::number(i));
        QList<int> seen;
        for (QStringList batch = log.take_batch(); !batch.isEmpty(); batch = log.take_batch()) {
            QVERIFY(batch.size() <= LogBatcher::BATCH_MAX);
            for (int i = 1; i < batch.size(); ++i)
                QCOMPARE(batch[i].toInt(), batch[i - 1].toInt() + 1);
            seen << batch.first().toInt() << batch.last().toInt();
        }
        QCOMPARE(seen, batches);
        QCOMPARE(log.waiting(), 0);
    }
};

HD_TEST_MAIN(TestDeviceLogBatches)
#include "tst_device_log_batches.moc"
