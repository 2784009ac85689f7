#pragma once
// One file open in the editor, apart from the views that show it: where it lives (a store and a
// location), what it turned out to be (text, an image, anything else), its text, what its disk
// held when it was last read or written, loading and saving off the UI thread, and what happens
// when the file changes on its disk meanwhile: an untouched document reloads by itself; one with
// edits says so (on_disk()) and waits for the user's choice (reload, keep_mine, or a look at the
// disk's version); a save never writes over a newer file without that choice.
#include "files/file_store.h"
#include "files/text_image.h"

#include <QObject>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <memory>

namespace hd {

// How a save ends: `ok`, or why not.
using SaveDone = std::function<void(bool ok, const QString& reason)>;

inline constexpr qint64 LARGE_FILE = 2000000; // bytes: larger text files open read-only
inline constexpr int SNIFF = 8192;            // bytes looked at to tell text from anything else

class EditorDocument : public QObject {
    Q_OBJECT
  public:
    enum class State { Waiting, Loading, Ready, Failed }; // Waiting: not read until load()
    enum class Shape { Unknown, Text, Image, Binary };
    enum class OnDisk { Same, Changed, Deleted };

    // Starts reading at once unless `read_now` is false (a tab of a host not connected yet).
    EditorDocument(const QString& location, std::shared_ptr<FileStore> store, bool read_now = true,
                   QObject* parent = nullptr);
    ~EditorDocument() override;

    const QString& location() const { return location_; }
    State state() const { return state_; }
    Shape shape() const { return shape_; }
    // Why the last load failed (with the host's request for a secret, when that was why).
    const FileError& error() const { return error_; }
    // A text file's text; null for other files and while loading.
    QTextDocument* text() const { return text_; }
    // The file's bytes as read (what an image or notice view shows).
    const QByteArray& bytes() const { return image_.bytes; }
    qint64 size_on_disk() const { return disk_.size; }
    bool truncated() const { return truncated_; }
    QString encoding() const { return encoding_name(image_.encoding); }
    bool lossy() const { return image_.invalid > 0; }
    // Why the text cannot be edited, "" when it can; can_allow_editing() when the reason is only
    // a precaution the user may lift (a large file, bytes that are not UTF-8).
    QString read_only_reason() const;
    bool can_allow_editing() const;
    OnDisk on_disk() const { return on_disk_; }
    bool modified() const { return text_ && text_->isModified(); }
    bool saving() const { return saving_; }

    // Reads the file (first, or again after a failure).
    void load();
    // Writes the text on show to the file, unless the file changed on its disk since it was read
    // or written (then on_disk() says so and the save fails). `done` is called once either way.
    void save(SaveDone done = {});
    // The user's answers to a change on disk: the disk's version (edits dropped), or the text on
    // show kept, so that the next save writes over the file.
    void reload();
    void keep_mine();
    void allow_editing();
    // Compares the file's info with what was last read or written (hosts are checked so, before
    // saves and when their tab is shown; files here are watched).
    void check_disk();
    // The disk's version as text, for comparing it with the text on show.
    void read_disk_text(std::function<void(const QString& text, const QString& error)> done);

    // The text of a QTextDocument as the file holds it: no-break spaces and line separators kept.
    static QString plain_text(const QTextDocument* document);

  signals:
    void loading();                            // a first read started
    void loaded(hd::EditorDocument* document); // its content is there (also after a reload)
    void loadFailed(hd::EditorDocument* document, const QString& message);
    void saved(hd::EditorDocument* document);
    void saveFailed(hd::EditorDocument* document, const QString& message);
    void diskChanged(hd::EditorDocument* document); // on_disk() changed
    void modifiedChanged(bool modified);
    void readOnlyChanged();

  private:
    struct Built;
    void read(bool reloading);
    void take(const FileContent& content, bool reloading);
    void install(const std::shared_ptr<Built>& built, bool reloading);
    void replace_text(const QString& text);
    void fail_load(const FileError& error);
    void finish_save(bool ok, const QString& reason);
    void set_on_disk(OnDisk state);
    void disk_info(const FileInfo& now);

    QString location_;
    std::shared_ptr<FileStore> store_;
    State state_ = State::Waiting;
    Shape shape_ = Shape::Unknown;
    FileError error_;
    QTextDocument* text_ = nullptr;
    TextImage image_;
    FileInfo disk_;      // what the disk held when the text was read or written
    FileInfo disk_seen_; // what it holds now, when that differs
    bool truncated_ = false;
    bool editing_allowed_ = false;
    bool saving_ = false;
    bool check_after_save_ = false;
    OnDisk on_disk_ = OnDisk::Same;
    std::vector<SaveDone> waiting_;
    QTimer check_timer_;
    int generation_ = 0; // a read that lands after a newer one started is dropped
};

} // namespace hd
