/*
 * Shows one folder of a device as a list and lets the user browse it, view a file as text, pull,
 * push and delete. Device work goes through job(), which holds busy_ while one piece of work runs
 * and hands its result to a second callback that updates the view. Work callbacks use copies of
 * the serial, adb path and folder taken when the job starts. Listing, size and delete commands go
 * through adb_run with a time-out, while copies run through transfer(), which waits without limit.
 * Selecting a device or changing folder resets the list, and reload() refills it through
 * parse_listing() and fill().
 */
#include "device/device_files.h"

#include "app/base/line_icons.h"
#include "app/base/palette.h"
#include "device/adb.h"
#include "device/device_jobs.h"
#include "device/device_style.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace hd {
namespace {

constexpr double LIST_TIMEOUT = 15;
// Both roles are set on real listing rows only. A row without PATH_ROLE is a notice, and the view,
// pull and delete handlers ignore or refuse it on that basis.
constexpr int PATH_ROLE = Qt::UserRole;
constexpr int FOLDER_ROLE = Qt::UserRole + 1;

// A transfer runs as long as it takes; only the listing and small commands have a time-out.
bool transfer(const QString& adb, const QString& serial, const QStringList& args) {
    if (adb.isEmpty() || serial.isEmpty()) return false;
    QProcess process;
    // Output is discarded, so success is judged from the exit status alone and a long copy's
    // progress text doesn't pile up in memory.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(adb, QStringList{QStringLiteral("-s"), serial} + args, QIODevice::ReadOnly);
    if (!process.waitForStarted()) return false;
    // Blocks the calling thread until adb exits, so call this only from the work half of a job.
    // The arguments go to adb as a list without a local shell, so paths here need no quoting.
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Pulls into a hidden sibling of the destination and moves it into place only when complete,
// so a failed pull neither leaves a partial file nor destroys the one already there.
bool pull_complete(const QString& adb, const QString& serial, const QString& remote, const QString& local) {
    const QFileInfo dest(local);
    // The random piece keeps two pulls to one destination apart: /tmp/a.txt might use
    // /tmp/.a.txt.3f2a9c0b1d4e.part. Staying in the destination's own folder also keeps both names
    // on one file system, which the rename below needs.
    const QString part = dest.absolutePath() + QStringLiteral("/.") + dest.fileName() + QStringLiteral(".") +
                         QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
    // A zero exit code is not enough; a regular file must really be there before it may replace
    // the destination.
    if (!transfer(adb, serial, {QStringLiteral("pull"), remote, part}) || !QFileInfo(part).isFile()) {
        QFile::remove(part);
        return false;
    }
    // std::rename replaces an existing destination in one step on POSIX systems, whereas
    // QFile::rename refuses when the target exists.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(local).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

// The text after the last slash: "/sdcard/a.txt" gives "a.txt", and a path ending in a slash gives
// an empty string, which safe_name() turns into "file".
QString base_name(const QString& remote) {
    QString name = remote.section(QLatin1Char('/'), -1);
    return name;
}

// A file name safe to create in a private folder: no separators, not "." or "..".
QString safe_name(const QString& name) {
    QString out = name;
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    out.remove(QChar(0));
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("file");
    return out;
}

} // namespace

// Expects one name per line with folders marked by a trailing slash, as "ls -1ap" prints them. For
// folder "/sdcard/" and the lines "b.txt", "./", "DCIM/", the result is DCIM with path
// "/sdcard/DCIM", then b.txt with path "/sdcard/b.txt". Entry paths carry no trailing slash, even
// for folders.
std::vector<DeviceFileEntry> parse_listing(const QString& folder, const QString& output) {
    std::vector<DeviceFileEntry> rows;
    QString base = folder;
    // Trailing slashes go so that the join below adds exactly one. The root "/" becomes an empty
    // base, and "etc" still comes out as "/etc".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    for (QString line : output.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        DeviceFileEntry e;
        e.folder = line.endsWith(QLatin1Char('/'));
        e.name = e.folder ? line.chopped(1) : line;
        if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String("..")) continue;
        e.path = base + QLatin1Char('/') + e.name;
        rows.push_back(e);
    }
    // Folders come first, then names without regard to case. Being stable, the sort leaves names
    // that differ only in case in the order the device listed them.
    std::stable_sort(rows.begin(), rows.end(), [](const DeviceFileEntry& a, const DeviceFileEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name.toLower() < b.name.toLower();
    });
    return rows;
}

QString folder_path(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// "/sdcard/DCIM/" loses its slash, is cut at index 7 and returns "/sdcard/". For "/sdcard/" the
// cut is at index 0, which leaves nothing and returns "/"; the root is likewise its own parent.
QString parent_folder(const QString& folder) {
    QString p = folder;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype cut = p.lastIndexOf(QLatin1Char('/'));
    p = cut > 0 ? p.left(cut) : QString();
    return p.isEmpty() ? QStringLiteral("/") : folder_path(p);
}

// The default argument "?" asks for adb to be looked up. An explicitly empty path is kept as it
// is, and then reload() and view_file() do nothing and transfer() reports failure.
DeviceFilesView::DeviceFilesView(QWidget* parent, const QString& adb)
    : QWidget(parent), adb_(adb == QLatin1String("?") ? adb_path() : adb) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(6, 4, 6, 4);
    nav->setSpacing(6);
    up_btn = flat_button(QStringLiteral("↑ Up"), QStringLiteral("Parent folder"), this);
    path_edit = new QLineEdit(folder_, this);
    reload_btn = flat_button(QStringLiteral("↻"), QStringLiteral("Reload this folder"), this);
    nav->addWidget(up_btn);
    nav->addWidget(path_edit, 1);
    nav->addWidget(reload_btn);
    column->addLayout(nav);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(6, 0, 6, 4);
    actions->setSpacing(6);
    pull_btn =
        flat_button(QStringLiteral("Pull…"), QStringLiteral("Save the selected file to this computer"), this);
    push_btn = flat_button(QStringLiteral("Push…"), QStringLiteral("Upload a file into this folder"), this);
    delete_btn = flat_button(QStringLiteral("Delete"), QStringLiteral("Delete the selected item"), this);
    actions->addWidget(pull_btn);
    actions->addWidget(push_btn);
    actions->addWidget(delete_btn);
    actions->addStretch(1);
    column->addLayout(actions);
    list = new QTreeWidget(this);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setColumnCount(1);
    column->addWidget(list, 1);

    connect(up_btn, &QPushButton::clicked, this, &DeviceFilesView::go_up);
    connect(reload_btn, &QPushButton::clicked, this, &DeviceFilesView::reload);
    connect(path_edit, &QLineEdit::returnPressed, this, [this] { navigate(path_edit->text().trimmed()); });
    connect(list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { activate(item); });
    connect(pull_btn, &QPushButton::clicked, this, &DeviceFilesView::pull_selected);
    connect(push_btn, &QPushButton::clicked, this, &DeviceFilesView::push);
    connect(delete_btn, &QPushButton::clicked, this, &DeviceFilesView::delete_selected);

    // The dialogs are held in replaceable callbacks, and these are the defaults. Code that calls
    // one checks first that it is set; an unset question callback counts as cancelled.
    show_message = [this](const QString& text) {
        QMessageBox::information(this, QStringLiteral("Files"), text);
    };
    show_text = [this](const QString& title, const QString& text) {
        QDialog dialog(this);
        dialog.setWindowTitle(title);
        dialog.resize(720, 560);
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new QPlainTextEdit(&dialog);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setPlainText(text);
        const Colors& c = colors();
        view->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: none;"
                                           " font-family: 'DejaVu Sans Mono', monospace; font-size: 12px; }")
                                .arg(c.TEXT, c.SURFACE_TERM));
        layout->addWidget(view);
        // exec() returns only once the dialog is closed, so the dialog can live on the stack and
        // take its layout and text view with it.
        dialog.exec();
    };
    ask_save_path = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save to"), proposed);
    };
    ask_push_file = [this] { return QFileDialog::getOpenFileName(this, QStringLiteral("File to push")); };
    ask_delete = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Delete"), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // Must come after the widgets are created, since it styles them through their pointers.
    restyle();
}

DeviceFilesView::~DeviceFilesView() = default;

// Runs `work`, then passes its result to `done`, where widgets may be touched. This function
// doesn't check busy_ itself: callers must return early when it is set, or two jobs would share
// one flag.
template <class Work, class Done> void DeviceFilesView::job(Work work, Done done) {
    busy_ = true;
    run_device_job(this, std::move(work), [this, done = std::move(done)](auto result) mutable {
        // Cleared before `done` runs, because `done` may call reload(), which refuses to start
        // while busy_ is set. After a delete, for example, `done` starts a listing, busy_ is true
        // again, and settled() is emitted once, when that listing ends.
        busy_ = false;
        done(std::move(result));
        if (!busy_) emit settled(); // else a reload it started settles later
    });
}

void DeviceFilesView::message(const QString& text) {
    if (show_message) show_message(text);
}

void DeviceFilesView::set_device(const QString& serial) {
    serial_ = serial;
    folder_ = QString::fromLatin1(START);
    path_edit->setText(folder_);
    list->clear();
    // A hidden view doesn't contact the device; showEvent() does the first listing when the view
    // appears.
    if (isVisible()) reload();
}

void DeviceFilesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // An already filled list is kept when the view is shown again. A folder without entries has no
    // rows, so it is listed afresh on each show.
    if (!serial_.isEmpty() && list->topLevelItemCount() == 0 && !busy_) reload();
}

void DeviceFilesView::reload() {
    // The old rows go at once, so nothing from the previous folder can be opened or deleted while
    // the new listing is on its way.
    list->clear();
    if (serial_.isEmpty() || adb_.isEmpty() || busy_) return;
    // Local copies let the work callback capture plain values instead of reading members that may
    // change while it runs. The folder also goes to fill(), which compares it with the current
    // one.
    const QString folder = folder_, serial = serial_, adb = adb_;
    job(
        [=] {
            return adb_run(serial,
                           {QStringLiteral("shell"), QStringLiteral("ls -1ap ") + device_quote(folder)}, adb,
                           LIST_TIMEOUT);
        },
        [this, folder](std::optional<QString> out) { fill(folder, out); });
}

void DeviceFilesView::fill(const QString& folder, const std::optional<QString>& output) {
    list->clear();
    if (folder != folder_) return; // navigated away meanwhile
    if (!output) {
        // This row gets no path data, which is what keeps it from being activated, pulled or
        // deleted.
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("… cannot read this folder")}));
        return;
    }
    const QColor muted(colors().TEXT_MUTED);
    for (const DeviceFileEntry& e : parse_listing(folder, *output)) {
        auto* item = new QTreeWidgetItem(QStringList{e.name});
        item->setData(0, PATH_ROLE, e.path);
        item->setData(0, FOLDER_ROLE, e.folder);
        item->setIcon(
            0, QIcon(line_icon(e.folder ? QStringLiteral("folder") : QStringLiteral("file"), 14, muted)));
        list->addTopLevelItem(item);
    }
}

// Every change of folder from the path field, the Up button or a folder row comes through here,
// which keeps folder_ ending in a slash and the path field in step with it.
void DeviceFilesView::navigate(const QString& path) {
    if (path.isEmpty()) return;
    folder_ = folder_path(path);
    path_edit->setText(folder_);
    reload();
}

void DeviceFilesView::go_up() {
    navigate(parent_folder(folder_));
}

void DeviceFilesView::activate(QTreeWidgetItem* item) {
    if (!item || !item->data(0, PATH_ROLE).isValid()) return;
    const QString path = item->data(0, PATH_ROLE).toString();
    if (item->data(0, FOLDER_ROLE).toBool())
        navigate(path);
    else
        view_file(path);
}

void DeviceFilesView::view_file(const QString& remote) {
    if (serial_.isEmpty() || adb_.isEmpty() || busy_) return;
    // One temporary folder is created at the first view and reused. QTemporaryDir deletes it with
    // its contents when it is destroyed; until then, viewing a file of the same name replaces the
    // earlier copy.
    if (!scratch_) scratch_ = std::make_unique<QTemporaryDir>();
    if (!scratch_->isValid()) {
        message(QStringLiteral("Could not read that file."));
        return;
    }
    const QString local = scratch_->filePath(safe_name(base_name(remote)));
    const QString serial = serial_, adb = adb_;
    struct Read {
        int state = 0; // 0 failed, 1 too large, 2 read
        QByteArray bytes;
    };
    job(
        [=] {
            Read r;
            // The size first, so a large file is never copied just to be refused.
            const auto size = adb_run(
                serial, {QStringLiteral("shell"), QStringLiteral("stat -c %s ") + device_quote(remote)}, adb,
                LIST_TIMEOUT);
            bool ok = false;
            // When the size can't be read or isn't a number, ok stays false and the pull goes
            // ahead; the check on the local copy then enforces the limit. A file of exactly
            // VIEW_MAX_BYTES is still shown.
            const qint64 n = size ? size->trimmed().toLongLong(&ok) : 0;
            if (ok && n > VIEW_MAX_BYTES) {
                r.state = 1;
                return r;
            }
            if (!pull_complete(adb, serial, remote, local)) return r;
            QFile f(local);
            // Checked again on the copy, since the first size may have been unavailable or the
            // file may have grown before the pull.
            if (f.size() > VIEW_MAX_BYTES) {
                r.state = 1;
                return r;
            }
            if (!f.open(QIODevice::ReadOnly)) {
                r.state = 3;
                return r;
            }
            r.bytes = f.readAll();
            r.state = 2;
            return r;
        },
        [this, remote](Read r) {
            if (r.state == 0) return message(QStringLiteral("Could not read that file."));
            if (r.state == 1) return message(QStringLiteral("File is large — use Pull… to save it instead."));
            if (r.state == 3) return;
            // A zero byte in the first 4096 bytes marks the file as binary. UTF-16 text usually
            // contains such bytes and is turned away too, while an empty file passes and opens as
            // empty text.
            if (r.bytes.left(4096).contains('\0'))
                return message(QStringLiteral("Looks binary — use Pull… to save it instead."));
            if (show_text) show_text(remote, QString::fromUtf8(r.bytes));
        });
}

void DeviceFilesView::pull_selected() {
    QTreeWidgetItem* item = list->currentItem();
    // Folders are refused because pull_complete() accepts only a regular file as its result.
    if (!item || !item->data(0, PATH_ROLE).isValid() || item->data(0, FOLDER_ROLE).toBool())
        return message(QStringLiteral("Select a file to pull."));
    const QString remote = item->data(0, PATH_ROLE).toString();
    const QString local = ask_save_path ? ask_save_path(base_name(remote)) : QString();
    if (local.isEmpty()) return;
    pull_to(remote, local);
}

// Overwrites `local` if it exists, but only after a complete pull; on failure the earlier file
// stays. A call made while another job runs is dropped without a message.
void DeviceFilesView::pull_to(const QString& remote, const QString& local) {
    if (busy_) return;
    const QString serial = serial_, adb = adb_;
    job([=] { return pull_complete(adb, serial, remote, local); },
        [this](bool ok) {
            if (!ok) message(QStringLiteral("Pull failed."));
        });
}

void DeviceFilesView::push() {
    const QString local = ask_push_file ? ask_push_file() : QString();
    if (local.isEmpty()) return;
    push_file(local);
}

void DeviceFilesView::push_file(const QString& local) {
    if (busy_) return;
    // The folder is fixed when the push starts, so the upload lands there even if the user moves
    // on meanwhile. The reload afterwards lists whichever folder is current by then.
    const QString serial = serial_, adb = adb_, folder = folder_;
    job(
        [=] {
            return transfer(adb, serial, {QStringLiteral("push"), local, folder});
        },
        [this](bool ok) {
            if (!ok) return message(QStringLiteral("Push failed."));
            reload();
        });
}

void DeviceFilesView::delete_selected() {
    QTreeWidgetItem* item = list->currentItem();
    if (!item || !item->data(0, PATH_ROLE).isValid()) return;
    const QString path = item->data(0, PATH_ROLE).toString();
    if (!ask_delete || !ask_delete(QStringLiteral("Delete %1 from the device?").arg(path))) return;
    delete_path(path, item->data(0, FOLDER_ROLE).toBool());
}

// Deletes without asking; the question belongs to delete_selected(). `folder` selects the
// recursive form, and with -f a file that is already gone doesn't count as an error.
void DeviceFilesView::delete_path(const QString& remote, bool folder) {
    if (busy_) return;
    const QString serial = serial_, adb = adb_;
    job(
        [=] {
            const QString line =
                (folder ? QStringLiteral("rm -rf ") : QStringLiteral("rm -f ")) + device_quote(remote);
            return bool(adb_run(serial, {QStringLiteral("shell"), line}, adb, LIST_TIMEOUT));
        },
        [this](bool ok) {
            if (!ok) message(QStringLiteral("Delete failed."));
            // Reloads after a failure as well, because a recursive delete may have removed part of
            // the folder before it stopped.
            reload();
        });
}

void DeviceFilesView::restyle() {
    const Colors& c = colors();
    style_controls({up_btn, reload_btn, pull_btn, push_btn, delete_btn}, {path_edit});
    // %1 appears twice and both places take the text colour, so a selected row changes only its
    // background.
    list->setStyleSheet(
        QStringLiteral("QTreeWidget { color: %1; background: %2; border: none; font-size: 12px; }"
                       "QTreeWidget::item { padding: 2px; }"
                       "QTreeWidget::item:selected { background: %3; color: %1; }")
            .arg(c.TEXT, c.SURFACE_TERM, c.SURFACE_HOVER));
}

} // namespace hd
