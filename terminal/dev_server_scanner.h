#pragma once
// Picks loopback addresses out of a terminal's output as it streams by. Only the end of what it
// saw is kept, so an address split between two chunks is still found, and an address is reported
// with the chunk its mention ends in, once. No event loop; one thread at a time.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace hd {

class DevServerScanner {
  public:
    // The addresses (trailing punctuation removed) whose mention ends in this chunk.
    QStringList feed(const QString& chunk);
    // The same for raw output (UTF-8): output that cannot hold an address is neither decoded nor
    // copied, only its last few hundred bytes.
    QStringList feed_bytes(QByteArrayView bytes);

  private:
    void keep_tail(const QString& recent);
    QStringList scan(const QString& raw);

    QString tail_; // the end of the output seen, escapes removed
    bool tail_has_slashes_ = false;
};

} // namespace hd
