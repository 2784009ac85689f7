#pragma once
// Draws the earlier part of a long feed into a document that is not shown yet, while the feed
// shows its end. Parsing HTML is nearly all such a rebuild costs, so each chunk's HTML is parsed
// on the thread pool, and the UI thread only appends the parsed chunks, in order, one per turn
// of the event loop. A document not shown is not laid out, so each append costs only its own
// size; the window stays responsive throughout. The same draws a long answer into the shown
// feed, slice by slice (see long_answer.h): there each append is laid out as it goes in, so the
// slices are small.
#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBlockFormat>
#include <QTimer>
#include <functional>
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
        // When set, makes the HTML on the pool's thread (`html` and `first` are then ignored);
        // the first block takes the format of the HTML made.
        std::function<QString()> make;
    };

    explicit FeedBackfill(QObject* parent = nullptr);

    // Starts appending the chunks to `doc` (empty, or ending in a whole item). Any fill still
    // running is dropped.
    void start(QTextDocument* doc, std::vector<Chunk> chunks);
    void cancel();
    bool running() const { return running_; }
    // Appends as many parsed chunks per turn of the event loop as fit in this time (at least
    // one); 0, the default, appends one per turn.
    void set_budget_ms(int ms) { budget_ms_ = ms; }

  signals:
    // Every chunk is in.
    void finished();
    // Chunks went in during this turn of the event loop (the document grew).
    void appended();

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
    int budget_ms_ = 0;
    QTimer pump_timer_;
};

} // namespace hd
