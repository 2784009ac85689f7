#pragma once
// Draws the earlier part of a long feed into a document that is not shown yet, while the feed
// shows its end. Parsing HTML is nearly all such a rebuild costs, so each chunk's HTML is parsed
// on the thread pool, and the UI thread only appends the parsed chunks, in order, one per turn
// of the event loop. A document not shown is not laid out, so each append costs only its own
// size; the window stays responsive throughout.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBlockFormat>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace hd {

class FeedBackfill : public QObject {
    Q_OBJECT
  public:
    struct Chunk {
        QString html;  // the chunk's items, in feed order
        QString first; // the HTML of its first item alone (gives the first block its format)
    };

    explicit FeedBackfill(QObject* parent = nullptr);

    // Starts appending the chunks to `doc` (empty, or ending in a whole item). Any fill still
    // running is dropped.
    void start(QTextDocument* doc, std::vector<Chunk> chunks);
    void cancel();
    bool running() const { return running_; }

  signals:
    // Every chunk is in.
    void finished();

  private:
    struct Parsed {
        std::shared_ptr<QTextDocument> doc; // the chunk, handed over to the UI thread
        QTextBlockFormat first_format;
    };
    static Parsed parse(const QString& html, const QString& first, const QFont& font, const QString& sheet);
    void take(quint64 generation, int index, Parsed parsed);
    void pump();
    void splice(const Parsed& parsed);

    QPointer<QTextDocument> doc_;
    std::vector<std::optional<Parsed>> parsed_;
    int next_ = -1; // the chunk to append next
    quint64 generation_ = 0;
    bool running_ = false;
    QTimer pump_timer_;
};

} // namespace hd
