#include "files/editor_document.h"

#include "base/background_work.h"
#include "base/number_text.h"
#include "files/file_names.h"
#include "files/file_sniff.h"

#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>

namespace hd {

// The text decoded and laid into a document off the UI thread (a 5 MB file takes a second or
// more), the document then handed to the UI thread. Dropped unused, it goes with deleteLater.
struct EditorDocument::Built {
    TextImage image;
    QTextDocument* document = nullptr;
    ~Built() {
        if (document) document->deleteLater();
    }
};

EditorDocument::EditorDocument(const QString& location, std::shared_ptr<FileStore> store, bool read_now,
                               QObject* parent)
    : QObject(parent), location_(location), store_(std::move(store)) {
    check_timer_.setSingleShot(true);
    check_timer_.setInterval(150); // a burst of changes is looked at once
    connect(&check_timer_, &QTimer::timeout, this, &EditorDocument::check_disk);
    store_->watch(location_, this, [this] { check_timer_.start(); });
    if (read_now) load();
}

EditorDocument::~EditorDocument() {
    store_->unwatch(location_, this);
}

QString EditorDocument::plain_text(const QTextDocument* document) {
    // toPlainText would turn no-break spaces into spaces and line separators into line feeds.
    QString raw = document->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

QString EditorDocument::read_only_reason() const {
    if (shape_ != Shape::Text) return {};
    if (truncated_)
        return QStringLiteral("Only the first %1 of this %2 file are shown, so it cannot be saved from here.")
            .arg(human_size(image_.bytes.size()), human_size(disk_.size));
    if (editing_allowed_) return {};
    if (image_.invalid > 0)
        return QStringLiteral("Not valid UTF-8: %1 shown as \uFFFD. Read-only, so a save cannot change them.")
            .arg(image_.invalid == 1 ? QStringLiteral("1 byte")
                                     : QStringLiteral("%1 bytes").arg(image_.invalid));
    if (image_.bytes.size() > LARGE_FILE)
        return QStringLiteral("A large file (%1), shown read-only.").arg(human_size(image_.bytes.size()));
    return {};
}

bool EditorDocument::can_allow_editing() const {
    return !truncated_ && !read_only_reason().isEmpty();
}

void EditorDocument::allow_editing() {
    if (!can_allow_editing()) return;
    editing_allowed_ = true;
    emit readOnlyChanged();
}

void EditorDocument::load() {
    if (state_ == State::Ready) return;
    state_ = State::Loading;
    emit loading();
    read(false);
}

void EditorDocument::reload() {
    if (state_ != State::Ready) return load();
    read(true);
}

void EditorDocument::read(bool reloading) {
    const int generation = ++generation_;
    store_->read(this, location_, store_->read_limit(),
                 [this, generation, reloading](const FileResult<FileContent>& r) {
                     if (generation != generation_) return; // a newer read is under way
                     if (!r) {
                         if (!reloading) return fail_load(r.error());
                         // Gone between the change and the read: the text on show stays.
                         disk_seen_ = {};
                         set_on_disk(OnDisk::Deleted);
                         return;
                     }
                     take(r.value(), reloading);
                 });
}

void EditorDocument::fail_load(const FileError& error) {
    state_ = State::Failed;
    error_ = error;
    emit loadFailed(this, error.message);
}

void EditorDocument::take(const FileContent& content, bool reloading) {
    disk_ = content.info;
    truncated_ = content.truncated;
    error_ = {};
    if (!reloading || shape_ != Shape::Text) {
        const QString kind = image_kind(content.data);
        shape_ = !kind.isEmpty() && kind != QLatin1String("SVG") ? Shape::Image
                 : is_text(content.data.left(SNIFF))             ? Shape::Text
                                                                 : Shape::Binary;
    }
    if (shape_ != Shape::Text) {
        image_ = {};
        image_.bytes = content.data;
        state_ = State::Ready;
        set_on_disk(OnDisk::Same);
        emit loaded(this);
        return;
    }
    // A small document takes a reload as one edit (its views keep their place); a large one is
    // laid out afresh off the UI thread.
    const bool fresh = !text_ || text_->characterCount() > 1000000;
    run_in_background(
        this,
        [data = content.data, fresh] {
            auto built = std::make_shared<Built>();
            built->image = decode_text(data);
            if (fresh) {
                auto* doc = new QTextDocument;
                doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
                doc->setUndoRedoEnabled(false); // no undo step for the file as read
                doc->setPlainText(built->image.text);
                doc->setUndoRedoEnabled(true);
                doc->setModified(false);
                doc->moveToThread(QCoreApplication::instance()->thread());
                built->document = doc;
            }
            return built;
        },
        [this, reloading](const std::shared_ptr<Built>& built) { install(built, reloading); });
}

void EditorDocument::install(const std::shared_ptr<Built>& built, bool reloading) {
    image_ = std::move(built->image);
    QTextDocument* old = nullptr;
    if (built->document) {
        old = text_;
        text_ = built->document;
        built->document = nullptr;
        text_->setParent(this);
        connect(text_, &QTextDocument::modificationChanged, this, &EditorDocument::modifiedChanged);
    } else {
        replace_text(image_.text);
    }
    text_->setModified(false);
    state_ = State::Ready;
    set_on_disk(OnDisk::Same);
    emit loaded(this);
    if (old) {
        emit modifiedChanged(false);
        old->deleteLater(); // after its views moved to the new one
    }
    (void)reloading;
}

void EditorDocument::replace_text(const QString& text) {
    const QString now = plain_text(text_);
    if (now == text) return;
    qsizetype p = 0;
    while (p < now.size() && p < text.size() && now[p] == text[p])
        ++p;
    qsizetype s = 0;
    while (s < now.size() - p && s < text.size() - p && now[now.size() - 1 - s] == text[text.size() - 1 - s])
        ++s;
    // Only the stretch that changed is replaced, so the views' carets and scrolling stay put;
    // the file's new text is no step to undo.
    text_->setUndoRedoEnabled(false);
    QTextCursor c(text_);
    c.setPosition(int(p));
    c.setPosition(int(now.size() - s), QTextCursor::KeepAnchor);
    c.insertText(text.mid(p, text.size() - s - p));
    text_->setUndoRedoEnabled(true);
}

void EditorDocument::save(SaveDone done) {
    if (done) waiting_.push_back(std::move(done));
    if (saving_) return; // the text on show is saved again once this save ends, for those waiting
    if (state_ != State::Ready || shape_ != Shape::Text || !text_)
        return finish_save(false, QStringLiteral("%1 is not open as text.").arg(file_name_of(location_)));
    if (const QString why = read_only_reason(); !why.isEmpty()) {
        emit saveFailed(this, why);
        return finish_save(false, why);
    }
    if (on_disk_ != OnDisk::Same) {
        const QString why = changed_on_disk_sentence(location_, on_disk_ == OnDisk::Deleted);
        emit saveFailed(this, why);
        return finish_save(false, why);
    }
    const QString text = plain_text(text_);
    QString refused;
    const std::optional<QByteArray> bytes = encode_edit(image_, text, &refused);
    if (!bytes) {
        const QString why = QStringLiteral("%1 is saved as %2, which cannot hold “%3”.")
                                .arg(file_name_of(location_), encoding(), refused);
        emit saveFailed(this, why);
        return finish_save(false, why);
    }
    saving_ = true;
    store_->write(this, location_, *bytes, disk_, [this, text, data = *bytes](const FileResult<FileInfo>& r) {
        saving_ = false;
        if (!r) {
            if (r.error().changed_on_disk) {
                disk_seen_ = r.error().now;
                set_on_disk(disk_seen_.exists ? OnDisk::Changed : OnDisk::Deleted);
            }
            emit saveFailed(this, r.error().message);
            finish_save(false, r.error().message);
        } else {
            disk_ = r.value();
            const TextImage::Encoding encoding = image_.encoding;
            image_ = decode_text(data);
            image_.encoding = encoding;
            set_on_disk(OnDisk::Same);
            if (plain_text(text_) == text) {
                text_->setModified(false);
                emit saved(this);
                finish_save(true, {});
            } else if (!waiting_.empty()) {
                save(); // typed meanwhile, and someone waits for the text on show
            }
        }
        if (check_after_save_) {
            check_after_save_ = false;
            check_disk();
        }
    });
}

void EditorDocument::finish_save(bool ok, const QString& reason) {
    std::vector<SaveDone> waiting;
    waiting.swap(waiting_);
    for (SaveDone& done : waiting)
        done(ok, reason);
}

void EditorDocument::set_on_disk(OnDisk state) {
    if (on_disk_ == state) return;
    on_disk_ = state;
    emit diskChanged(this);
}

void EditorDocument::check_disk() {
    if (state_ != State::Ready) return;
    if (saving_) {
        check_after_save_ = true; // the save's own change is no news
        return;
    }
    store_->stat(this, location_, [this](const FileResult<FileInfo>& r) {
        if (r) disk_info(r.value()); // a host that cannot say is asked again at the next save
    });
}

void EditorDocument::disk_info(const FileInfo& now) {
    if (saving_) {
        check_after_save_ = true;
        return;
    }
    if (now == disk_) return set_on_disk(OnDisk::Same);
    disk_seen_ = now;
    if (!now.exists) return set_on_disk(OnDisk::Deleted);
    if (!modified()) return read(true); // nothing of the user's to lose
    set_on_disk(OnDisk::Changed);
}

void EditorDocument::keep_mine() {
    if (on_disk_ == OnDisk::Same) return;
    disk_ = disk_seen_;
    if (text_) text_->setModified(true); // the text on show is no longer what the disk holds
    set_on_disk(OnDisk::Same);
}

void EditorDocument::read_disk_text(std::function<void(const QString&, const QString&)> done) {
    store_->read(this, location_, store_->read_limit(),
                 [done = std::move(done)](const FileResult<FileContent>& r) {
                     if (!r) return done({}, r.error().message);
                     done(decode_text(r.value().data).text, {});
                 });
}

} // namespace hd
