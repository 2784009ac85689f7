/*
 * Shows one device folder as a list and turns buttons and row activations into adb commands that
 * run on a background pool, with their answers handled back on the UI thread. A listing goes from
 * reload through a job to fill, and a token drops answers that a newer request has overtaken. A
 * view, pull or push first passes may_start, then calls begin_transfer, hands its work to
 * operation and closes its progress with end_transfer; a delete takes the same path without the
 * progress row. Jobs work on copies of the serial, adb path and folder, so changing device or
 * folder midway does not redirect them.
 */
#include "device/device_files_view.h"

#include "base/line_icons.h"
#include "base/palette.h"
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
#include <QProgressBar>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace hd {
namespace {

// Also bounds the size query, the final mv and the rm commands, not only listings.
constexpr double LIST_TIMEOUT = 15;
// Rows that only carry a notice, such as "… reading this folder", have neither role set; an
// invalid path value is how the actions tell them from real entries.
constexpr int PATH_ROLE = Qt::UserRole;
constexpr int FOLDER_ROLE = Qt::UserRole + 1;

// Cancelled is kept apart from Failed so that a cancel ends in a short note instead of an error
// message.
enum class Outcome { Done, Failed, Cancelled };
using CancelFlag = std::shared_ptr<std::atomic_bool>;

// A transfer runs as long as it takes (only the listing and small commands have a time-out),
// unless it is cancelled: then the adb client is killed, which ends the transfer on both sides.
Outcome transfer(const QString& adb, const QString& serial, const QStringList& args,
                 const std::atomic_bool& cancel) {
    if (adb.isEmpty() || serial.isEmpty()) return Outcome::Failed;
    QProcess process;
    // Nobody reads adb's output here, so it is discarded instead of piling up in QProcess buffers;
    // only the exit status decides the outcome.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(adb, QStringList{QStringLiteral("-s"), serial} + args, QIODevice::ReadOnly);
    if (!process.waitForStarted()) return Outcome::Failed;
    // waitForFinished gives false both on its 50 ms time-out and when the process has already
    // ended, so the state is tested too. The flag is looked at once per round, so a cancel is
    // noticed after about 50 ms.
    while (!process.waitForFinished(50) && process.state() != QProcess::NotRunning) {
        if (cancel.load()) {
            process.kill();
            // Gives the killed client up to 5 s to go, so that it is not still writing when the
            // caller removes the partial copy.
            process.waitForFinished(5000);
            return Outcome::Cancelled;
        }
    }
    // A cancel raised just as adb finishes still counts: the complete copy is then thrown away
    // instead of moved into place.
    if (cancel.load()) return Outcome::Cancelled;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? Outcome::Done
                                                                                   : Outcome::Failed;
}

// A hidden sibling name for a copy in the making: ".<name>.<random>.part".
QString part_name(const QString& name) {
    // "a.txt" becomes something like ".a.txt.0f3c9a1b2d4e.part", 19 characters longer. Id128 gives
    // 32 hex digits without braces or dashes, and the first 12 keep two copies of the same name
    // apart.
    return QStringLiteral(".") + name + QStringLiteral(".") +
           QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
}

// Pulls into a hidden sibling of the destination and moves it into place only when complete,
// so a failed or cancelled pull neither leaves a partial file nor destroys the one already there.
Outcome pull_complete(const QString& adb, const QString& serial, const QString& remote, const QString& local,
                      const std::atomic_bool& cancel) {
    const QFileInfo dest(local);
    // The partial file shares the destination's directory, because a rename works only within one
    // file system.
    const QString part = dest.absolutePath() + QLatin1Char('/') + part_name(dest.fileName());
    Outcome outcome = transfer(adb, serial, {QStringLiteral("pull"), remote, part}, cancel);
    // A zero exit code alone is not enough: the copy must exist and be a regular file before it
    // may replace the destination.
    if (outcome == Outcome::Done && !QFileInfo(part).isFile()) outcome = Outcome::Failed;
    // On POSIX systems std::rename replaces an existing destination in one step, whereas
    // QFile::rename refuses a name already taken.
    if (outcome == Outcome::Done &&
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(local).constData()) != 0)
        outcome = Outcome::Failed;
    // After a failure at any step the destination has not been touched, so only the partial copy
    // has to go.
    if (outcome != Outcome::Done) QFile::remove(part);
    return outcome;
}

// Pushes into a hidden sibling in the device folder and moves it over the name there only when
// complete, the same way: a cut push leaves the device's file as it was and no partial copy.
Outcome push_complete(const QString& adb, const QString& serial, const QString& local, const QString& folder,
                      const std::atomic_bool& cancel) {
    const QString name = QFileInfo(local).fileName();
    // Placed in the target folder itself, so the later mv is a rename there and not a second copy.
    const QString part = folder_path(folder) + part_name(name);
    Outcome outcome = transfer(adb, serial, {QStringLiteral("push"), local, part}, cancel);
    if (outcome == Outcome::Done) {
        // The device's shell parses this as one line, so both paths are quoted; a space in a file
        // name would otherwise split it into two arguments.
        const QString move = QStringLiteral("mv -f ") + device_quote(part) + QLatin1Char(' ') +
                             device_quote(folder_path(folder) + name);
        // The push counts as done only once the move has succeeded; a failed move falls through to
        // the cleanup.
        if (adb_run(serial, {QStringLiteral("shell"), move}, adb, LIST_TIMEOUT)) return Outcome::Done;
        outcome = Outcome::Failed;
    }
    // Reached after a failed or cancelled push and after a failed move. Killing the local client
    // deletes nothing on the device, hence a command of its own; its result is ignored because the
    // outcome is already settled.
    adb_run(serial, {QStringLiteral("shell"), QStringLiteral("rm -f ") + device_quote(part)}, adb,
            LIST_TIMEOUT);
    return outcome;
}

// Takes what follows the last slash: "/sdcard/a.txt" gives "a.txt", while a path ending in a slash
// gives an empty string.
QString base_name(const QString& remote) {
    QString name = remote.section(QLatin1Char('/'), -1);
    return name;
}

// A file name safe to create in a private folder: no separators, not "." or "..".
QString safe_name(const QString& name) {
    // "a/b" becomes "a_b". The null characters go before the test for an empty name, so a name
    // made only of them also ends up as "file".
    QString out = name;
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    out.remove(QChar(0));
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("file");
    return out;
}

} // namespace

// A path that already ends in a slash comes back unchanged, so calling this twice does no harm; an
// empty path becomes "/".
QString folder_path(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString parent_folder(const QString& folder) {
    QString p = folder;
    // Closing slashes must go first, or the search below would find the one at the end and return
    // the same folder.
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // For "/sdcard/DCIM/" the last slash of the trimmed path is at 7, which gives "/sdcard/". For
    // "/sdcard/" it is at 0 and for "/" there is none (-1); both give "/".
    const qsizetype cut = p.lastIndexOf(QLatin1Char('/'));
    p = cut > 0 ? p.left(cut) : QString();
    return p.isEmpty() ? QStringLiteral("/") : folder_path(p);
}

// The default "?" asks adb_path() for the program; any other value, even an empty one, is taken as
// given, and with an empty one listings and views do nothing. The widgets come first, then the
// default dialogs, and restyle last because it touches those widgets.
DeviceFilesView::DeviceFilesView(QWidget* parent, const QString& adb)
    : QWidget(parent), adb_(adb == QLatin1String("?") ? adb_path() : adb) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(6, 4, 6, 4);
    nav->setSpacing(6);
    up_btn_ = flat_button(QStringLiteral("↑ Up"), QStringLiteral("Parent folder"), this);
    up_btn_->setObjectName(QStringLiteral("filesUp"));
    path_edit_ = new QLineEdit(folder_, this);
    path_edit_->setObjectName(QStringLiteral("filesPath"));
    reload_btn_ = flat_button(QStringLiteral("↻"), QStringLiteral("Reload this folder"), this);
    reload_btn_->setObjectName(QStringLiteral("filesReload"));
    nav->addWidget(up_btn_);
    nav->addWidget(path_edit_, 1);
    nav->addWidget(reload_btn_);
    column->addLayout(nav);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(6, 0, 6, 4);
    actions->setSpacing(6);
    pull_btn_ =
        flat_button(QStringLiteral("Pull…"), QStringLiteral("Save the selected file to this computer"), this);
    pull_btn_->setObjectName(QStringLiteral("filesPull"));
    push_btn_ = flat_button(QStringLiteral("Push…"), QStringLiteral("Upload a file into this folder"), this);
    push_btn_->setObjectName(QStringLiteral("filesPush"));
    delete_btn_ = flat_button(QStringLiteral("Delete"), QStringLiteral("Delete the selected item"), this);
    delete_btn_->setObjectName(QStringLiteral("filesDelete"));
    actions->addWidget(pull_btn_);
    actions->addWidget(push_btn_);
    actions->addWidget(delete_btn_);
    actions->addStretch(1);
    column->addLayout(actions);
    transfer_row_ = new QWidget(this);
    transfer_row_->setObjectName(QStringLiteral("filesTransfer"));
    auto* progress = new QHBoxLayout(transfer_row_);
    progress->setContentsMargins(6, 0, 6, 4);
    progress->setSpacing(6);
    transfer_label_ = new QLabel(transfer_row_);
    transfer_label_->setObjectName(QStringLiteral("filesTransferLabel"));
    transfer_bar_ = new QProgressBar(transfer_row_);
    transfer_bar_->setObjectName(QStringLiteral("filesTransferBar"));
    transfer_bar_->setRange(0, 0); // how far a pull or push is, adb does not say
    transfer_bar_->setTextVisible(false);
    transfer_bar_->setFixedSize(90, 6);
    cancel_btn_ = flat_button(QStringLiteral("Cancel"), QStringLiteral("Stop this transfer"), transfer_row_);
    cancel_btn_->setObjectName(QStringLiteral("filesCancel"));
    progress->addWidget(transfer_label_, 1);
    progress->addWidget(transfer_bar_);
    progress->addWidget(cancel_btn_);
    transfer_row_->hide();
    column->addWidget(transfer_row_);
    hide_note_.setSingleShot(true);
    hide_note_.setInterval(5000);
    connect(&hide_note_, &QTimer::timeout, transfer_row_, &QWidget::hide);
    connect(cancel_btn_, &QPushButton::clicked, this, &DeviceFilesView::cancel_transfer);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("filesList"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setColumnCount(1);
    column->addWidget(list_, 1);

    connect(up_btn_, &QPushButton::clicked, this, &DeviceFilesView::go_up);
    connect(reload_btn_, &QPushButton::clicked, this, &DeviceFilesView::reload);
    connect(path_edit_, &QLineEdit::returnPressed, this, [this] { navigate(path_edit_->text().trimmed()); });
    connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { activate(item); });
    connect(pull_btn_, &QPushButton::clicked, this, &DeviceFilesView::pull_selected);
    connect(push_btn_, &QPushButton::clicked, this, &DeviceFilesView::push);
    connect(delete_btn_, &QPushButton::clicked, this, &DeviceFilesView::delete_selected);

    show_message = [this](const QString& text) {
        QMessageBox::information(this, QStringLiteral("Files"), text);
    };
    // exec blocks until the dialog is closed; the layout and the viewer belong to the dialog on
    // the stack and go with it.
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
        dialog.exec();
    };
    // A dismissed file dialog returns an empty string, which the callers take as "do nothing".
    ask_save_path = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save to"), proposed);
    };
    ask_push_file = [this] { return QFileDialog::getOpenFileName(this, QStringLiteral("File to push")); };
    ask_delete = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Delete"), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    restyle();
}

DeviceFilesView::~DeviceFilesView() {
    // Does not wait for the job, which holds its own share of the flag and copies of its strings
    // and so can wind down after the view is gone.
    stop();
}

void DeviceFilesView::stop() {
    // Listings and deletions have no flag, so they run on to their end or time-out.
    if (cancel_) cancel_->store(true); // the job kills adb and removes the partial copy
}

// Makes a new flag for each transfer instead of clearing the old one, so a job that still holds an
// earlier flag stays cancelled. Call it only after may_start has agreed, since it replaces
// cancel_, and pair it with end_transfer.
std::shared_ptr<std::atomic_bool> DeviceFilesView::begin_transfer(const QString& text) {
    cancel_ = std::make_shared<std::atomic_bool>(false);
    // The note of an earlier cancel may still be counting down; its timer would otherwise hide the
    // row of this new transfer.
    hide_note_.stop();
    transfer_label_->setText(text);
    transfer_bar_->show();
    cancel_btn_->setEnabled(true);
    cancel_btn_->show();
    transfer_row_->show();
    return cancel_;
}

// A cancelled transfer leaves its row up with a note until hide_note_ fires 5 s later; any other
// end hides it at once. The bar and button hidden here are shown again by begin_transfer.
void DeviceFilesView::end_transfer(bool cancelled) {
    cancel_.reset();
    if (!cancelled) {
        transfer_row_->hide();
        return;
    }
    transfer_label_->setText(QStringLiteral("Transfer cancelled"));
    transfer_bar_->hide();
    cancel_btn_->hide();
    transfer_row_->show();
    hide_note_.start();
}

// Only raises the flag and shows that the request was taken. The job notices it in its own time,
// and end_transfer then sets the final state of the row.
void DeviceFilesView::cancel_transfer() {
    if (!cancel_) return;
    cancel_->store(true);
    cancel_btn_->setEnabled(false);
    transfer_label_->setText(QStringLiteral("Cancelling…"));
}

bool DeviceFilesView::may_start() {
    // operating_ is set and cleared on the UI thread, so this test needs no lock. Its text is
    // worded to fit the sentence: "Still pulling a.txt — wait…".
    if (operating_.isEmpty()) return true;
    message(QStringLiteral("Still %1 — wait for it to finish, or cancel it.").arg(operating_));
    return false;
}

// Does not check for another operation itself, so callers must pass may_start first. The name is
// set before the job is queued, so a second request is refused from that moment on.
template <class Work, class Done> void DeviceFilesView::operation(const QString& what, Work work, Done done) {
    operating_ = what;
    run_device_job(this, std::move(work), [this, done = std::move(done)](auto result) mutable {
        // Cleared before done runs, because done may open a modal message whose event loop lets
        // the user start something new. done_one comes last, so that a reload started by done
        // already counts as busy.
        operating_.clear();
        done(std::move(result));
        done_one();
    });
}

void DeviceFilesView::done_one() {
    // After a push, for example, the reload has raised listings_ to 1, so the signal waits for
    // that listing's answer.
    if (!busy()) emit settled(); // else what is still under way settles later
}

void DeviceFilesView::message(const QString& text) {
    if (show_message) show_message(text);
}

// Goes back to the start folder for the new device. A transfer under way is not cancelled; it
// keeps the serial it was started with.
void DeviceFilesView::set_device(const QString& serial) {
    serial_ = serial;
    folder_ = QString::fromLatin1(START);
    path_edit_->setText(folder_);
    ++list_token_; // a listing of the device before lands nowhere
    list_->clear();
    // A hidden view asks the device nothing; showEvent does the listing once the view appears.
    if (isVisible()) reload();
}

void DeviceFilesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reads only when there are no rows and no listing is under way, so returning to a filled list
    // costs no adb call. A folder that is really empty is read again each time the view is shown.
    if (!serial_.isEmpty() && list_->topLevelItemCount() == 0 && listings_ == 0) reload();
}

void DeviceFilesView::reload() {
    list_->clear();
    if (serial_.isEmpty() || adb_.isEmpty()) return;
    // Shown until the answer replaces it, so the list is never left empty without a word.
    list_->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("… reading this folder")}));
    // Copied into locals because the job's [=] would otherwise capture this and read the members
    // off the UI thread.
    const QString folder = folder_, serial = serial_, adb = adb_;
    // If a second reload comes before the first answer, the first still holds the lower number and
    // its rows are dropped, whichever job ends first.
    const int token = ++list_token_;
    ++listings_;
    run_device_job(
        this,
        [=] {
            const auto out =
                adb_run(serial, {QStringLiteral("shell"), listing_command(folder)}, adb, LIST_TIMEOUT);
            // A failed command gives nullopt, not an empty vector, so fill can tell a folder it
            // cannot read from one with nothing in it.
            return out ? parse_listing_answer(folder, *out) : std::nullopt;
        },
        [this, folder, token](std::optional<std::vector<DeviceFileEntry>> rows) {
            // Counted down for overtaken answers too, because listings_ counts running jobs;
            // skipping it would leave busy() true for good.
            --listings_;
            if (token == list_token_) fill(folder, rows);
            done_one();
        });
}

void DeviceFilesView::fill(const QString& folder, const std::optional<std::vector<DeviceFileEntry>>& rows) {
    list_->clear();
    if (folder != folder_) return; // navigated away meanwhile
    if (!rows) {
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("… cannot read this folder")}));
        return;
    }
    const QColor muted(colors().TEXT_MUTED);
    for (const DeviceFileEntry& e : *rows) {
        auto* item = new QTreeWidgetItem(QStringList{e.name});
        item->setData(0, PATH_ROLE, e.path);
        item->setData(0, FOLDER_ROLE, e.folder);
        item->setIcon(
            0, QIcon(line_icon(e.folder ? QStringLiteral("folder") : QStringLiteral("file"), 14, muted)));
        list_->addTopLevelItem(item);
    }
}

// An empty path keeps the present folder. Any other is taken as typed, without a check here, so a
// wrong one shows itself only through its listing.
void DeviceFilesView::navigate(const QString& path) {
    if (path.isEmpty()) return;
    folder_ = folder_path(path);
    path_edit_->setText(folder_);
    reload();
}

void DeviceFilesView::go_up() {
    navigate(parent_folder(folder_));
}

void DeviceFilesView::activate(QTreeWidgetItem* item) {
    if (!item || !item->data(0, PATH_ROLE).isValid()) return;
    // Copied out of the row before navigate, which clears the list and thereby deletes the item.
    const QString path = item->data(0, PATH_ROLE).toString();
    if (item->data(0, FOLDER_ROLE).toBool())
        navigate(path);
    else
        view_file(path);
}

// Pulls the file into a private temporary folder, reads it there on the job's thread and hands the
// bytes back for display. The result carries a state number, so every message is shown from the UI
// thread.
void DeviceFilesView::view_file(const QString& remote) {
    if (serial_.isEmpty() || adb_.isEmpty() || !may_start()) return;
    // Made on the first view and kept, with the copies in it, as long as the view lives;
    // QTemporaryDir then deletes both.
    if (!scratch_) scratch_ = std::make_unique<QTemporaryDir>();
    if (!scratch_->isValid()) {
        message(QStringLiteral("Could not read that file."));
        return;
    }
    const QString local = scratch_->filePath(safe_name(base_name(remote)));
    const QString serial = serial_, adb = adb_;
    struct Read {
        // Starting at 0 means that a pull which simply failed is reported as such without setting
        // anything.
        int state = 0; // 0 failed, 1 too large, 2 read, 3 unreadable copy, 4 cancelled
        QByteArray bytes;
    };
    const CancelFlag cancel = begin_transfer(QStringLiteral("Reading %1…").arg(base_name(remote)));
    operation(
        QStringLiteral("reading %1").arg(base_name(remote)),
        [=] {
            Read r;
            // The size first, so a large file is never copied just to be refused.
            const auto answer =
                adb_run(serial, {QStringLiteral("shell"), size_command(remote)}, adb, LIST_TIMEOUT);
            const std::optional<qint64> size = answer ? parse_size_answer(*answer) : std::nullopt;
            // Exactly 2000000 bytes is still shown, 2000001 is refused. When the size could not be
            // learned the pull goes ahead, and the copy is measured instead.
            if (size && *size > VIEW_MAX_BYTES) {
                r.state = 1;
                return r;
            }
            const Outcome pulled = pull_complete(adb, serial, remote, local, *cancel);
            if (pulled == Outcome::Cancelled) r.state = 4;
            if (pulled != Outcome::Done) return r;
            QFile f(local);
            // Measured again on the copy, since the size query may have failed or the file may
            // have grown since.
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
            // Comes before the messages, which block while open and would leave the busy bar
            // running behind them.
            end_transfer(r.state == 4);
            if (r.state == 4) return;
            if (r.state == 0) return message(QStringLiteral("Could not read that file."));
            if (r.state == 1) return message(QStringLiteral("File is large — use Pull… to save it instead."));
            if (r.state == 3) return;
            // A zero byte among the first 4096 marks the file as binary. UTF-16 text with plain
            // Latin letters is caught as well, since every second byte of those is zero.
            if (r.bytes.left(4096).contains('\0'))
                return message(QStringLiteral("Looks binary — use Pull… to save it instead."));
            // Bytes that are not valid UTF-8 become replacement characters, so a text in another
            // encoding still opens.
            if (show_text) show_text(remote, QString::fromUtf8(r.bytes));
        });
}

void DeviceFilesView::pull_selected() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->data(0, PATH_ROLE).isValid() || item->data(0, FOLDER_ROLE).toBool())
        return message(QStringLiteral("Select a file to pull."));
    // Asked before the dialog, so the user does not choose a destination only to be refused.
    if (!may_start()) return;
    const QString remote = item->data(0, PATH_ROLE).toString();
    const QString local = ask_save_path ? ask_save_path(base_name(remote)) : QString();
    if (local.isEmpty()) return;
    pull_to(remote, local);
}

void DeviceFilesView::pull_to(const QString& remote, const QString& local) {
    // Checked again because the save dialog runs its own event loop, in which another operation
    // may have started, and because this step can be called directly.
    if (!may_start()) return;
    const QString serial = serial_, adb = adb_;
    const CancelFlag cancel = begin_transfer(QStringLiteral("Pulling %1…").arg(base_name(remote)));
    operation(
        QStringLiteral("pulling %1").arg(base_name(remote)),
        [=] { return pull_complete(adb, serial, remote, local, *cancel); },
        [this](Outcome outcome) {
            end_transfer(outcome == Outcome::Cancelled);
            if (outcome == Outcome::Failed) message(QStringLiteral("Pull failed."));
        });
}

void DeviceFilesView::push() {
    if (!may_start()) return;
    const QString local = ask_push_file ? ask_push_file() : QString();
    if (local.isEmpty()) return;
    push_file(local);
}

void DeviceFilesView::push_file(const QString& local) {
    if (!may_start()) return;
    // The folder is fixed here, so browsing elsewhere during the upload does not change where the
    // file lands.
    const QString serial = serial_, adb = adb_, folder = folder_;
    const QString name = QFileInfo(local).fileName();
    const CancelFlag cancel = begin_transfer(QStringLiteral("Pushing %1…").arg(name));
    operation(
        QStringLiteral("pushing %1").arg(name),
        [=] { return push_complete(adb, serial, local, folder, *cancel); },
        [this](Outcome outcome) {
            end_transfer(outcome == Outcome::Cancelled);
            if (outcome == Outcome::Failed) return message(QStringLiteral("Push failed."));
            // Lists the folder now on show, which may no longer be the one pushed to. A failed or
            // cancelled push skips this, since the folder's visible files have not changed.
            if (outcome == Outcome::Done) reload();
        });
}

void DeviceFilesView::delete_selected() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->data(0, PATH_ROLE).isValid()) return;
    if (!may_start()) return;
    const QString path = item->data(0, PATH_ROLE).toString();
    // Without a dialog hook the answer counts as no, so nothing is deleted unasked.
    if (!ask_delete || !ask_delete(QStringLiteral("Delete %1 from the device?").arg(path))) return;
    delete_path(path, item->data(0, FOLDER_ROLE).toBool());
}

// Has no cancel flag and no progress row, so neither stop nor Cancel reaches it; until it ends,
// may_start refuses other file operations.
void DeviceFilesView::delete_path(const QString& remote, bool folder) {
    if (!may_start()) return;
    const QString serial = serial_, adb = adb_;
    operation(
        QStringLiteral("deleting %1").arg(base_name(remote)),
        [=] {
            // The recursive form is used only for rows listed as folders; plain rm -f will not
            // take a directory tree. The path is quoted for the device's shell, so a space cannot
            // split it into two targets.
            const QString line =
                (folder ? QStringLiteral("rm -rf ") : QStringLiteral("rm -f ")) + device_quote(remote);
            return bool(adb_run(serial, {QStringLiteral("shell"), line}, adb, LIST_TIMEOUT));
        },
        [this](bool ok) {
            if (!ok) message(QStringLiteral("Delete failed."));
            // Runs after a failure too, because a recursive delete that broke off may already have
            // removed some entries.
            reload();
        });
}

// Reads the palette afresh on each call. Icons of rows already listed keep the colour they were
// drawn in until the next fill.
void DeviceFilesView::restyle() {
    const Colors& c = colors();
    style_controls({up_btn_, reload_btn_, pull_btn_, push_btn_, delete_btn_, cancel_btn_}, {path_edit_});
    transfer_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c.TEXT_MUTED));
    transfer_bar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(c.SURFACE_HOVER, c.TEXT_MUTED));
    list_->setStyleSheet(
        QStringLiteral("QTreeWidget { color: %1; background: %2; border: none; font-size: 12px; }"
                       "QTreeWidget::item { padding: 2px; }"
                       "QTreeWidget::item:selected { background: %3; color: %1; }")
            .arg(c.TEXT, c.SURFACE_TERM, c.SURFACE_HOVER));
}

} // namespace hd
