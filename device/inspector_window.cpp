/*
 * Shows a still of a device's screen, lets the user step through its view hierarchy and hands the
 * chosen element to a chat. The slow work (listing devices, capturing, searching the project) is
 * given copies of what it needs, and a callback brings its result back to the window. A capture
 * fills root_ and shot_; a pick then sets chain_ and index_, and update_selection() shows the node
 * and starts the search that fills hits_. token_ moves on with each change of selection, so that
 * late search results can be told apart. send() takes chain_, index_ and hits_ as they stand at
 * that moment.
 */
#include "device/inspector_window.h"

#include "base/background_work.h"
#include "base/palette.h"
#include "device/adb.h"
#include "device/device_jobs.h"
#include "device/shot_view.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace hd {
namespace {

// Buttons take no focus, so a click on one leaves the keyboard with the window and the arrow keys
// go on working. A width of 0 leaves the size to the layout.
QPushButton* button(const QString& text, const QString& tip, QWidget* parent, int width = 0) {
    auto* b = new QPushButton(text, parent);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    if (width) b->setFixedWidth(width);
    return b;
}

} // namespace

// An adb of "?" asks for a lookup here; another value is used as given, and if it is empty
// refresh_devices() looks again later. The order of the body matters: restyle() and
// refresh_devices() use the labels, shot_ and the buttons without null checks, so they run after
// all widgets are made.
InspectorWindow::InspectorWindow(QWidget* parent, const QString& adb)
    : FloatingPanel(parent), adb_(adb == QLatin1String("?") ? adb_path() : adb) {
    setObjectName(QStringLiteral("InspectorWindow"));
    resize(420, 620);
    setMinimumSize(320, 380);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);

    auto* head = new QWidget(this);
    head->setObjectName(QStringLiteral("InspectorHeader"));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(12, 9, 10, 9);
    row->setSpacing(6);
    dot_ = new QLabel(QStringLiteral("●"), head);
    dot_->setObjectName(QStringLiteral("inspectorDot"));
    title_ = new QLabel(QStringLiteral("Inspect element"), head);
    title_->setObjectName(QStringLiteral("inspectorTitle"));
    devices_ = new QComboBox(head);
    devices_->setObjectName(QStringLiteral("inspectorDevices"));
    devices_->setMinimumWidth(110);
    devices_->setToolTip(QStringLiteral("Which device to capture"));
    devices_->setFocusPolicy(Qt::NoFocus);
    rescan_btn_ = button(QStringLiteral("↻"), QStringLiteral("Rescan for devices"), head, 26);
    rescan_btn_->setObjectName(QStringLiteral("inspectorRescan"));
    close_btn_ = button(QStringLiteral("✕"), QStringLiteral("Close"), head, 26);
    close_btn_->setObjectName(QStringLiteral("inspectorClose"));
    row->addWidget(dot_);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(devices_);
    row->addWidget(rescan_btn_);
    row->addWidget(close_btn_);
    column->addWidget(head);
    set_header(head);

    shot_ = new ShotView(this);
    shot_->setObjectName(QStringLiteral("inspectorShot"));
    column->addWidget(shot_, 1);
    selection_ = new QLabel(this);
    selection_->setObjectName(QStringLiteral("inspectorSelection"));
    // Node labels come from whatever app is on the screen. Plain text keeps a label that looks
    // like HTML from being rendered as markup.
    selection_->setTextFormat(Qt::PlainText);
    selection_->setWordWrap(true);
    selection_->setMinimumHeight(34);
    column->addWidget(selection_);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(10, 4, 10, 6);
    controls->setSpacing(6);
    capture_btn_ =
        button(QStringLiteral("Capture"), QStringLiteral("Take a fresh screenshot and view hierarchy"), this);
    capture_btn_->setObjectName(QStringLiteral("inspectorCapture"));
    outer_btn_ =
        button(QStringLiteral("▲"), QStringLiteral("Select the element around this one (↑)"), this, 26);
    outer_btn_->setObjectName(QStringLiteral("inspectorOuter"));
    inner_btn_ =
        button(QStringLiteral("▼"), QStringLiteral("Select the element inside this one (↓)"), this, 26);
    inner_btn_->setObjectName(QStringLiteral("inspectorInner"));
    send_btn_ = button(
        QStringLiteral("Send to chat"),
        QStringLiteral("Put this element, its source locations and a crop of it into the chat composer"),
        this);
    send_btn_->setObjectName(QStringLiteral("inspectorSend"));
    controls->addWidget(capture_btn_);
    controls->addWidget(outer_btn_);
    controls->addWidget(inner_btn_);
    controls->addStretch(1);
    controls->addWidget(send_btn_);
    column->addLayout(controls);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("inspectorStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    column->addWidget(status_);

    connect(rescan_btn_, &QPushButton::clicked, this, &InspectorWindow::refresh_devices);
    connect(close_btn_, &QPushButton::clicked, this, &QWidget::hide);
    connect(capture_btn_, &QPushButton::clicked, this, &InspectorWindow::capture);
    connect(outer_btn_, &QPushButton::clicked, this, &InspectorWindow::select_outer);
    connect(inner_btn_, &QPushButton::clicked, this, &InspectorWindow::select_inner);
    connect(send_btn_, &QPushButton::clicked, this, &InspectorWindow::send);
    connect(shot_, &ShotView::picked, this, &InspectorWindow::on_picked);
    // Hovering previews a label only while nothing is selected; after a pick the label belongs to
    // the selection. Leaving a node (null) keeps the last text.
    connect(shot_, &ShotView::hovered, this, [this](const Node* node) {
        if (index_ < 0 && node) selection_->setText(node->label());
    });
    hide();
    restyle();
    refresh_devices();
}

// Runs stop() while the members still exist, since it goes through the cancel handles and thread
// pointers.
InspectorWindow::~InspectorWindow() {
    stop();
}

void InspectorWindow::set_status(const QString& text) {
    status_->setText(text);
}

// A selection holds hits found in the old project, so a change of path drops it. Loading the same
// path again keeps the selection and only renews the title and accent.
void InspectorWindow::load(const QString& project_path, const QString& accent, const QString& name) {
    if (project_path != root_path_) clear_selection();
    root_path_ = project_path;
    title_->setText(name.isEmpty() ? QStringLiteral("Inspect element")
                                   : QStringLiteral("Inspect element — ") + name);
    restyle(accent);
}

// Devices may have come or gone while the panel was hidden, so each show asks for the list again.
void InspectorWindow::show_panel() {
    show_with_keyboard(this); // Escape gives the keyboard back
    refresh_devices();
}

// The serial travels as the item's data, apart from the label the user reads. With no item chosen
// the data is invalid and gives an empty string, which the callers take as "no device".
QString InspectorWindow::current_serial() const {
    return devices_->currentData().toString();
}

// Starts a listing whose answer goes to listed(). listing_ does three jobs: it marks a listing as
// running, lets stop() cancel it, and identifies it to its own callback. An empty adb_ is looked
// up again on each call, so adb installed later is found without a restart.
void InspectorWindow::refresh_devices() {
    if (adb_.isEmpty()) adb_ = adb_path();
    if (adb_.isEmpty()) {
        set_status(QStringLiteral("adb is not installed — the inspector needs it to read the screen."));
        devices_->clear();
        update_buttons();
        return;
    }
    if (listing_) return; // the listing under way answers for this one too
    // adb may hang (a stuck server): it is asked on the device pool, with a deadline.
    listing_ = std::make_shared<AdbCancel>();
    if (devices_->count() == 0) set_status(QStringLiteral("Looking for devices…"));
    const QString adb = adb_;
    const std::shared_ptr<AdbCancel> cancel = listing_;
    run_device_job(
        this, [adb, cancel] { return list_devices(adb, INSPECTOR_LIST_TIMEOUT, cancel.get()); },
        [this, cancel](DeviceListing listing) {
            // stop() resets listing_, and a refresh after that makes a new one. The lambda holds
            // its own handle, so the comparison tells a stale answer from the current one, and the
            // stale one must not reset the newer listing.
            if (cancel != listing_) return; // stopped meanwhile
            listing_.reset();
            listed(listing);
        });
    update_buttons();
}

// Rebuilds the list from the rows in state "device"; others, such as "unauthorized" or "offline",
// are left out because they cannot be captured. The status is emptied only if it still shows the
// "Looking for devices…" text, so a message about a capture or a search survives a rescan.
void InspectorWindow::listed(const DeviceListing& listing) {
    // Read before clear(), which would lose the current serial.
    const QString remembered = current_serial();
    devices_->clear();
    for (const DeviceRow& row : listing.rows)
        if (row.state == QLatin1String("device")) devices_->addItem(row.label, row.serial);
    const int again = devices_->findData(remembered);
    // Keeps the user's device if it is still attached, else takes the first one, else none. With B
    // chosen and a new list of A, C, findData gives -1 and index 0 (A) is taken.
    devices_->setCurrentIndex(again >= 0 ? again : (devices_->count() ? 0 : -1));
    if (listing.timed_out)
        set_status(
            QStringLiteral("adb did not list the devices within %1 s — is its server stuck? Try ↻ again.")
                .arg(INSPECTOR_LIST_TIMEOUT));
    else if (devices_->count() == 0)
        set_status(QStringLiteral("No device — plug one in with USB debugging on."));
    else if (status_->text() == QLatin1String("Looking for devices…"))
        set_status(QString());
    update_buttons();
    emit devicesListed();
}

// Takes a screenshot and a view hierarchy on a thread of their own and passes them to captured().
// Without a device or adb it asks for the list instead, and one capture runs at a time.
void InspectorWindow::capture() {
    if (current_serial().isEmpty() || adb_.isEmpty()) return refresh_devices();
    if (capture_thread_) return;
    clear_selection();
    set_status(QStringLiteral("Capturing…"));
    device_label_ = devices_->currentText();
    const QString serial = current_serial(), adb = adb_;
    capture_cancel_ = std::make_shared<AdbCancel>();
    // The worker shares ownership of the handle, so it stays valid even after capture_cancel_ is
    // reset or the window is gone.
    const std::shared_ptr<AdbCancel> cancel = capture_cancel_;
    struct Result {
        QImage frame;
        std::shared_ptr<Node> root;
    };
    capture_thread_ = run_on_own_thread(
        this,
        [serial, adb, cancel] {
            Result r;
            // The dump first: uiautomator answers once the screen is idle, so the screenshot taken
            // right after shows the screen the dump describes.
            r.root = parse_hierarchy(
                dump_hierarchy(serial, adb, INSPECTOR_ADB_TIMEOUT, cancel.get()).value_or(QString()));
            // A failed screencap and bytes that do not decode as PNG both leave the frame null,
            // and the callback treats them alike.
            if (const auto png = screencap(serial, adb, INSPECTOR_ADB_TIMEOUT, cancel.get()))
                r.frame = QImage::fromData(*png, "PNG");
            return r;
        },
        [this](Result r) {
            // Cleared before captured() runs, because its update_buttons() enables Capture only
            // when no capture thread is set.
            capture_thread_ = nullptr;
            capture_cancel_.reset();
            if (r.frame.isNull()) {
                captured(
                    {}, nullptr,
                    QStringLiteral("Could not read the screen — is the device unlocked and still attached?"));
                return;
            }
            captured(r.frame, r.root,
                     r.root ? QString()
                            : QStringLiteral(
                                  "No view hierarchy — uiautomator would not dump this screen (it refuses "
                                  "while the UI is still moving, and on some secure screens)."));
        });
    // clear_selection() above updated the buttons before the thread existed; this call is the one
    // that disables Capture.
    update_buttons();
}

// Takes over a new frame and tree. A null frame leaves the old picture and root_ in place, so the
// user can still pick in them. A frame without a tree is shown too, with the failure text as
// status.
void InspectorWindow::captured(const QImage& frame, std::shared_ptr<Node> root, const QString& failure) {
    if (!frame.isNull()) {
        clear_selection(); // a pick made meanwhile points into the old tree
        // chain_ holds plain pointers into the tree that root_ owns. Replacing root_ may free that
        // tree, so the selection has to be emptied first.
        root_ = root;
        shot_->set_capture(frame, root);
        if (root) set_status(QStringLiteral("Click the element you want to ask about."));
    }
    if (!failure.isEmpty()) set_status(failure);
    update_buttons();
}

// The chain runs from the outermost node to the innermost, and best_index() chooses where in it
// the selection starts.
void InspectorWindow::on_picked(const NodeChain& chain) {
    chain_ = chain;
    index_ = best_index(chain_);
    update_selection();
}

// Index 0 is the outermost node, so there is nothing around it. Going outward keeps chain_ whole,
// which lets select_inner() come back the same way.
void InspectorWindow::select_outer() {
    if (index_ <= 0) return;
    --index_;
    update_selection();
}

void InspectorWindow::select_inner() {
    if (index_ < 0 || index_ + 1 >= int(chain_.size())) return;
    ++index_;
    update_selection();
}

// Raising token_ first makes a search still running for the old selection count as outdated, so
// found() drops its hits instead of filling the emptied list.
void InspectorWindow::clear_selection() {
    ++token_;
    chain_.clear();
    index_ = -1;
    hits_.clear();
    selection_->clear();
    shot_->set_selected(nullptr);
    update_buttons();
}

// Brings the picture, label, buttons and source search in line with index_; whoever changes index_
// to a new node calls this afterwards. The search covers the terms of this node only, and its
// result reaches found() with the token of this selection.
void InspectorWindow::update_selection() {
    ++token_;
    const Node* node = index_ >= 0 ? chain_[size_t(index_)] : nullptr;
    shot_->set_selected(node);
    if (!node) return update_buttons();
    selection_->setText(node->label());
    // The old hits belong to another node. A send before the new search ends therefore goes out
    // without source places rather than with wrong ones.
    hits_.clear();
    update_buttons();
    const std::vector<SearchTerm> terms = search_terms(*node);
    if (terms.empty()) {
        return set_status(QStringLiteral(
            "Nothing to search for — this node has no id, text or description. Try the element around it."));
    }
    if (root_path_.isEmpty()) return set_status(QStringLiteral("No project open to search."));
    set_status(QStringLiteral("Looking for %1 in the project…").arg(terms.front().term));
    // Copies are taken for the search thread. Example: a pick makes the token 5 and a step outward
    // makes it 6; the first search then reports with 5, and found() ignores it.
    const int token = token_;
    const QString root = root_path_;
    ++searches_;
    QThread* thread = run_on_own_thread(
        this, [root, terms] { return find_sources(root, terms); },
        [this, token](std::vector<Hit> hits) {
            // Counted down even for outdated results, since searching() is about threads under way
            // and not about the current selection.
            --searches_;
            found(token, hits);
        });
    // Finished threads delete themselves and their QPointer turns null. Dropping those here keeps
    // the list from growing with each selection.
    search_threads_.erase(std::remove_if(search_threads_.begin(), search_threads_.end(),
                                         [](const QPointer<QThread>& t) { return t.isNull(); }),
                          search_threads_.end());
    search_threads_.push_back(thread);
}

void InspectorWindow::found(int token, const std::vector<Hit>& hits) {
    if (token != token_) return; // a search for an earlier selection
    hits_ = hits;
    if (hits.empty()) return set_status(QStringLiteral("No match in this project."));
    // The arg() with several strings fills all places in one pass, so a "%1" inside a path is not
    // replaced by mistake. Three hits read as "3 matches — path:line", with the first hit's place.
    set_status(QStringLiteral("%1 %2 — %3:%4")
                   .arg(QString::number(hits.size()),
                        hits.size() == 1 ? QStringLiteral("match") : QStringLiteral("matches"),
                        hits.front().path, QString::number(hits.front().line)));
}

// Derives the enabled states from the device, capture_thread_, index_ and chain_, so it must
// follow a change to one of them. In a chain of 4 with index 3, ▲ is on and ▼ is off, as 3 + 1 < 4
// fails.
void InspectorWindow::update_buttons() {
    capture_btn_->setEnabled(!current_serial().isEmpty() && !capture_thread_);
    send_btn_->setEnabled(index_ >= 0);
    outer_btn_->setEnabled(index_ > 0);
    inner_btn_->setEnabled(index_ >= 0 && index_ + 1 < int(chain_.size()));
}

// Saves the node's part of the screenshot as a PNG and returns its path, or an empty string on
// failure. The folder is made at the first crop and QTemporaryDir removes it along with this
// window, so a path handed out lasts no longer than that.
QString InspectorWindow::write_crop(const Node& node) {
    const QImage image = shot_->crop(node);
    if (image.isNull()) return {};
    // A private folder of this run, so nobody else can plant a file where the crop goes.
    if (!crops_)
        crops_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/harrowdeck-XXXXXX"));
    if (!crops_->isValid()) return {};
    const QString base = QStringLiteral("harrowdeck-element-%1").arg(QDateTime::currentMSecsSinceEpoch());
    // O_EXCL refuses a name that already exists, so no earlier crop is overwritten. Two crops in
    // the same millisecond get the plain name and then "-1"; after 100 failed tries the crop is
    // given up.
    for (int n = 0; n < 100; ++n) {
        const QString path = crops_->filePath(base + (n ? QStringLiteral("-%1").arg(n) : QString()) + ".png");
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        // A half-written image is removed, so a path that is returned belongs to a complete save.
        // On success the file closes when the QFile goes out of scope, as it owns the descriptor.
        if (!image.save(&file, "PNG")) {
            file.close();
            QFile::remove(path);
            return {};
        }
        return path;
    }
    return {};
}

// The description goes out even if the crop failed; the image path is then empty, and receivers of
// sendRequested have to allow for that.
void InspectorWindow::send() {
    if (index_ < 0) return;
    const Node& node = *chain_[size_t(index_)];
    const QString block = describe(node, chain_, hits_, device_label_);
    emit sendRequested(block, write_crop(node));
    set_status(QStringLiteral("Sent to the chat panel."));
}

void InspectorWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        return select_outer();
    case Qt::Key_Down:
        return select_inner();
    case Qt::Key_Escape:
        return close_panel();
    default:
        FloatingPanel::keyPressEvent(event);
    }
}

void InspectorWindow::stop() {
    // The adb calls under way give up at once; a thread that still outlives the wait finishes on
    // its own and deletes itself, and its result finds no receiver.
    if (listing_) listing_->cancel();
    // Without this handle the callback of the cancelled listing sees a mismatch and returns, and a
    // later refresh_devices() can start afresh.
    listing_.reset();
    if (capture_cancel_) capture_cancel_->cancel();
    // The waits block the caller one after another, up to 3 s for each thread. Searches have no
    // cancel handle, so they are only waited for.
    if (capture_thread_) capture_thread_->wait(3000);
    for (const QPointer<QThread>& t : search_threads_)
        if (t) t->wait(3000);
}

// An empty accent keeps the one set before, so a change of palette alone can call this without
// arguments.
void InspectorWindow::restyle(const QString& accent) {
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    shot_->set_accent(accent_);
    dot_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(accent_));
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(c.TEXT));
    selection_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; padding: 4px 12px 0 12px;").arg(c.TEXT_DIM));
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; padding: 0 12px;").arg(c.TEXT_MUTED));
    // Each numbered place may occur several times and gets the same colour throughout: %2, the
    // border colour, also serves as the text colour of disabled buttons.
    setStyleSheet(
        QStringLiteral(
            "#InspectorWindow { background: %1; border: 1px solid %2; }"
            "#InspectorHeader { background: %3; border-bottom: 1px solid %2; }"
            "QPushButton { color: %4; background: %5; border: 1px solid %2; border-radius: 3px;"
            " padding: 3px 8px; font-size: 11px; }"
            "QPushButton:hover { background: %6; } QPushButton:disabled { color: %2; }"
            "QComboBox { color: %4; background: %1; border: 1px solid %2; border-radius: 3px; padding: 2px "
            "6px;"
            " font-size: 11px; }"
            "QComboBox QAbstractItemView { background: %5; color: %4; selection-background-color: %6; }")
            .arg(c.SURFACE_TERM, c.BORDER, c.SURFACE_SIDEBAR, c.TEXT, c.SURFACE_CHROME, c.SURFACE_HOVER));
}

} // namespace hd
