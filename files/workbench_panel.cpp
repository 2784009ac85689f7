/*
 * Joins a file tree, on the local disk or on a host, to a tabbed editor and carries the user's
 * actions between them. root_ and remote_ say what is on show; show_root() and
 * show_remote_folder() set them first and then run rebuild_model() and restyle(), which read them.
 * A host is reached through open_remote(), whose answer comes back later as a folder, a failure or
 * the want of a secret; ask_secret() then asks and runs the held-up operations again. While
 * waiting_ is set there is no model, only a connect button, so code that uses model_ tests it
 * first.
 */
#include "files/workbench_panel.h"

#include "base/docking_style.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "files/file_store.h"
#include "files/file_tree_model.h"
#include "files/remote_async.h"
#include "files/ssh_connect_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace hd {
namespace {

const CodeColors& wb() {
    return workbench_code_colors();
}

// Whether `inner` is `outer` or lies inside it, compared by whole path components.
bool within(const QString& inner, const QString& outer) {
    // The slash added to the outer path keeps "/a/bc" from counting as inside "/a/b". For "/" it
    // is there already, and a second one would match nothing.
    const QString a = QDir::cleanPath(inner), b = QDir::cleanPath(outer);
    return a == b || a.startsWith(b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/'));
}

// Copies a file keeping its times and permissions, a folder with its content, a link as a link
// (never followed, so a link to a parent cannot make the copy loop). False when anything failed.
bool copy_entry(const QString& from, const QString& to) {
    const QFileInfo info(from);
    // isDir() follows links, so the link test has to come before it.
    if (info.isSymLink()) return QFile::link(info.symLinkTarget(), to);
    if (info.isDir()) {
        // mkdir() fails on a folder that already exists, so a copy is not merged into one.
        if (!QDir().mkdir(to)) return false;
        bool ok = true;
        // The copy stands before "&& ok" so that, after one entry fails, the remaining ones are
        // still copied and only the result turns false.
        for (const QString& name :
             QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            ok = copy_entry(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name) && ok;
        return ok;
    }
    if (!QFile::copy(from, to)) return false;
    QFile copy(to);
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
    QFile::setPermissions(to, info.permissions());
    return true;
}

} // namespace

QString clean_new_name(const QString& typed) {
    QString name = typed.trimmed();
    // Slashes at the ends are dropped while inner ones stay: "/src/new.cpp/" becomes
    // "src/new.cpp". Something like "a//b" is refused below, because splitting it leaves an empty
    // part.
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty()) return {};
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return {};
    return name;
}

QString root_title(const QString& root) {
    // A root on host "web" with path "/srv/www" gives "web:www". A URL that does not parse falls
    // through and is titled like a local path.
    if (is_remote(root)) {
        const auto r = parse_url(root);
        if (r)
            return QStringLiteral("%1:%2").arg(r.value().host, r.value().path == QLatin1String("/")
                                                                   ? QStringLiteral("/")
                                                                   : file_name_of(r.value().path));
    }
    return file_name_of(root);
}

std::optional<Profile> ask_remote_location(QWidget* parent, const QString& accent) {
    return choose_connection(parent, accent);
}

WorkbenchPanel::WorkbenchPanel(const QString& accent_color, const QString& root, int font_size,
                               bool connect_now, QWidget* parent)
    : DockPanel(QString(), accent_color, parent), font_size_(std::max(1, font_size)),
      editor_(new EditorPane) {
    auto strip_button = [this](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text);
        b->setToolTip(tip);
        b->setCursor(Qt::PointingHandCursor);
        // The object name is what the stylesheet built in restyle() selects on; a button without
        // it would miss the panel's look.
        b->setObjectName(QStringLiteral("wbButton"));
        add_to_strip(b);
        return b;
    };
    new_file_ = strip_button(QStringLiteral("+ File"), QStringLiteral("New file in the selected folder"));
    new_folder_ =
        strip_button(QStringLiteral("+ Folder"), QStringLiteral("New folder in the selected folder"));
    host_ = strip_button(QStringLiteral("SSH"), QStringLiteral("Browse a host over SSH"));
    readout_ = new QLabel;
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents);
    add_to_strip(readout_);
    save_ = strip_button(QStringLiteral("Save"),
                         QStringLiteral("Save current file (%1)")
                             .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    save_->setEnabled(false);

    auto* side = new QWidget;
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    side_layout->setSpacing(0);
    auto* crumb_row = new QWidget;
    crumb_row->setObjectName(QStringLiteral("crumbRow"));
    auto* crumb_layout = new QHBoxLayout(crumb_row);
    crumb_layout->setContentsMargins(8, 4, 4, 4);
    crumb_layout->setSpacing(6);
    crumb_ = new QLabel;
    crumb_->setMinimumWidth(40);
    up_ = new QPushButton(QStringLiteral("↑"));
    up_->setObjectName(QStringLiteral("wbButton"));
    crumb_layout->addWidget(crumb_, 1);
    crumb_layout->addWidget(up_);
    side_layout->addWidget(crumb_row);
    tree_side_ = new QStackedWidget;
    tree_ = new QTreeView;
    tree_->setHeaderHidden(true);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setUniformRowHeights(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // DragOnly leaves the view itself taking no drops, so the viewport is opened to them here and
    // eventFilter() decides what becomes of each one.
    tree_->viewport()->setAcceptDrops(true);
    tree_->viewport()->installEventFilter(this);
    // Page 0 is the tree and page 1, added below, the connect button. rebuild_model() switches
    // between them by these numbers, so the order of the two addWidget() calls matters.
    tree_side_->addWidget(tree_);
    connect_ = new QPushButton;
    connect_->setObjectName(QStringLiteral("wbButton"));
    auto* waiting = new QWidget;
    auto* waiting_layout = new QVBoxLayout(waiting);
    waiting_layout->addStretch(1);
    waiting_layout->addWidget(connect_, 0, Qt::AlignCenter);
    waiting_layout->addStretch(1);
    tree_side_->addWidget(waiting);
    side_layout->addWidget(tree_side_, 1);

    split_ = new QSplitter(Qt::Horizontal);
    split_->addWidget(side);
    // editor_ was created without a parent; adding it to the splitter gives it one and so settles
    // who deletes it.
    split_->addWidget(editor_);
    split_->setHandleWidth(1);
    // Extra width goes to the editor while the tree keeps its own; the sizes set below hold until
    // set_split() or the user changes them.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setChildrenCollapsible(false);
    split_->setSizes({230, 620});
    set_content(split_);

    connect(split_, &QSplitter::splitterMoved, this, [this] { emit changed(); });
    connect(editor_, &EditorPane::opened, this, [this] { emit changed(); });
    connect(editor_, &EditorPane::dirtyChanged, this, [this] {
        save_->setEnabled(editor_->has_unsaved());
        render_title();
    });
    connect(editor_, &EditorPane::cursorMoved, this, [this](int line, int column) {
        // A line of 0 or less means there is no caret to report, and the editor's caption takes
        // its place.
        caret_text_ =
            line > 0 ? QStringLiteral("Ln %1, Col %2").arg(line).arg(column) : editor_->current_caption();
        readout_->setText(caret_text_);
        readout_->setToolTip(QString());
        render_title();
    });
    connect(editor_, &EditorPane::loadFailed, this, &WorkbenchPanel::failure);
    connect(editor_, &EditorPane::secretNeeded, this, [this](const QString& kind, const QString& label) {
        // Once the secret is given, the editor reads the tabs that are still waiting, not just the
        // one that raised the signal.
        ask_secret(kind, label, [this] { editor_->load_waiting(); });
    });
    connect(editor_, &EditorPane::saveFailed, this, &WorkbenchPanel::failure);
    connect(save_, &QPushButton::clicked, editor_, &EditorPane::save_current);
    connect(new_file_, &QPushButton::clicked, this, [this] { ask_new(false); });
    connect(new_folder_, &QPushButton::clicked, this, [this] { ask_new(true); });
    connect(host_, &QPushButton::clicked, this, [this] {
        if (const auto p = ask_remote_location(this, accent())) open_profile(*p);
    });
    connect(up_, &QPushButton::clicked, this, &WorkbenchPanel::go_up);
    connect(connect_, &QPushButton::clicked, this, [this] {
        // While the connect button shows, remote_ holds the host and folder the panel was restored
        // with; it goes through open_remote() like any other connect.
        if (remote_) open_remote(*remote_);
    });
    connect(tree_, &QTreeView::customContextMenuRequested, this, &WorkbenchPanel::context_menu);
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // Folders are left to the tree's own expanding, and placeholder rows stand for no file
        // that could be opened.
        if (!model_ || model_->isDir(index) || model_->is_placeholder(index)) return;
        if (!model_->local()) note(QStringLiteral("Opening…"));
        open_file(model_->filePath(index));
    });

    if (is_remote(root)) {
        const auto r = parse_url(root);
        remote_ = r ? std::optional<Remote>(r.value()) : std::nullopt;
        if (remote_ && connect_now) connected_at_ = QDateTime::currentSecsSinceEpoch();
        // A restored host panel is set up by hand here, not through show_remote_folder(), because
        // that would clear waiting_ and list the folder at once.
        waiting_ = remote_ && !connect_now;
        root_ = root;
        rebuild_model();
        render_title();
        restyle();
    } else {
        show_root(root);
    }
}

FileTreeModel* WorkbenchPanel::model() const {
    return model_.data();
}

// Replaces the tree's model to match root_ and waiting_, so both must be set before the call. The
// old model is deleted only after the view has let go of it, and then by the event loop, so that
// any call of it still on the stack can finish.
void WorkbenchPanel::rebuild_model() {
    FileTreeModel* old = model_.data();
    if (waiting_) {
        // waiting_ is set only together with a remote_, which is why it can be read here without a
        // test.
        connect_->setText(QStringLiteral("Connect to %1").arg(remote_->target()));
        connect_->setToolTip(QStringLiteral("Log in to %1 and list %2").arg(remote_->label(), remote_->path));
        tree_side_->setCurrentIndex(1);
        tree_->setModel(nullptr);
        model_ = nullptr;
    } else {
        auto* m = new FileTreeModel(root_, wb().MUTED, this);
        connect(m, &FileTreeModel::loadFailed, this,
                [this](const QString&, const QString& message) { failure(root_, message); });
        // A host that wants a secret to list the folder: asked here, then listed again.
        connect(m, &FileTreeModel::secretNeeded, this, [this](const QString& kind, const QString& label) {
            // The retry goes to the model on show when the secret arrives. That need not be m,
            // since the user may have moved to another folder in the meantime.
            ask_secret(kind, label, [this] {
                if (model_) model_->retry_failed();
            });
        });
        tree_->setModel(m);
        model_ = m;
        tree_side_->setCurrentIndex(0);
    }
    if (old) old->deleteLater();
}

// Shows a local folder. remote_ is cleared before anything is redrawn, because the path line, the
// icon and the SSH button all take their text or look from it.
void WorkbenchPanel::show_root(const QString& root) {
    root_ = QDir::cleanPath(root);
    remote_.reset();
    rebuild_model();
    readout_->clear();
    render_title();
    restyle();
    emit changed();
}

void WorkbenchPanel::show_remote_folder(const Remote& r) {
    remote_ = r;
    root_ = make_url(r);
    // Must be cleared before rebuild_model(), which would otherwise put up the connect button
    // again instead of the listing.
    waiting_ = false;
    rebuild_model();
    readout_->clear();
    render_title();
    restyle();
    emit changed();
}

void WorkbenchPanel::open_profile(const Profile& profile) {
    // The label is kept before the connect has succeeded; serialize() writes it only while remote_
    // is set, so a local panel's layout entry does not carry it.
    connection_ = profile.label();
    use_connection(profile);
    open_remote(remote_for(profile));
}

// Makes the profile current again without connecting; the connect button or a later open_remote()
// does that.
void WorkbenchPanel::use_saved_connection(const QString& label) {
    const auto saved = find_profile(label);
    if (!saved) return; // deleted since: the first saved connection of the host serves
    connection_ = label;
    use_connection(*saved);
}

// Resolves the path on the host first and shows the folder under the resolved path. Until that
// answer comes the panel keeps its present folder, and a failure leaves it in place. When a secret
// is wanted, the whole call is repeated with the same r after it has been given.
void WorkbenchPanel::open_remote(const Remote& r) {
    note(QStringLiteral("Connecting to %1…").arg(r.target()));
    // The work gets its own copy of r and touches nothing of the panel; the callbacks are what
    // change it.
    run_async<QString>(
        this, [r] { return resolve_path(r); },
        [this, r](const QString& path) {
            connected_at_ = QDateTime::currentSecsSinceEpoch();
            show_remote_folder(r.at(path));
            editor_->load_waiting(); // tabs of a restored layout, read now that the host answers
        },
        [this, r](const QString& message) { failure(r.label(), message); },
        [this, r](const QString& kind, const QString& label) {
            ask_secret(kind, label, [this, r] { open_remote(r); });
        });
}

// Gets a secret and then runs `then`, in one of three ways: queued behind a box already open, at
// once with a secret already known, or after asking. `then` may come back here if the secret turns
// out wrong, so the bookkeeping is done before it is called.
void WorkbenchPanel::ask_secret(const QString& kind, const QString& label,
                                const std::function<void()>& then) {
    // One box at a time: the tree, the tabs and a connect may all find the secret missing at
    // once, and each is tried again once it is given.
    if (asking_) {
        after_secret_.push_back(then);
        return;
    }
    // Label and kind together, so that two kinds of secret for one connection are counted apart.
    const QString key = label + QLatin1Char('\n') + kind;
    // A known secret gets one silent try. If that fails too, the key is found in retried_ and the
    // box opens; without this mark a wrong secret would be tried over and over.
    if (secret_known(label, kind) && !retried_.contains(key)) {
        // Typed while this operation was under way: tried again with it before asking.
        retried_.insert(key);
        then();
        return;
    }
    // Clears the mark, so that the secret typed next gets its own silent try for operations that
    // failed before it was known.
    retried_.remove(key);
    const QString Kind = kind.left(1).toUpper() + kind.mid(1);
    QString text = QStringLiteral("Enter the %1. Kept in memory for this session only.").arg(kind);
    // The key is in asked_ once a secret has been entered for it, so coming back to the box is
    // taken to mean that one was refused.
    if (asked_.contains(key)) text.prepend(QStringLiteral("That %1 was not accepted. ").arg(kind));
    bool ok = false;
    // getText() runs an event loop of its own, so other operations can report a missing secret
    // while the box is open; the flag sends them to the queue.
    asking_ = true;
    const QString secret = QInputDialog::getText(this, QStringLiteral("%1 for %2").arg(Kind, label), text,
                                                 QLineEdit::Password, {}, &ok);
    asking_ = false;
    std::vector<std::function<void()>> waiting;
    // The queue is emptied before anything runs. A queued operation may call ask_secret() again
    // and add to after_secret_, which must not happen to the list being walked below.
    waiting.swap(after_secret_);
    // Cancelling, or an empty entry, also drops the operations that were queued; they are not
    // asked for one by one.
    if (!ok || secret.isEmpty()) {
        note(QStringLiteral("No %1 given — not connected.").arg(kind));
        return;
    }
    asked_.insert(key);
    // Stored before the operations run again, since they look the secret up and are not handed it.
    remember_secret(label, kind, secret);
    then();
    for (const auto& next : waiting)
        next();
}

void WorkbenchPanel::open_file(const QString& path, int line) {
    editor_->open_file(path, line);
    emit changed();
}

void WorkbenchPanel::restore_tab(const QString& path) {
    // A tab on a host this panel waits to connect to is read once it is connected.
    editor_->restore_file(path, !(waiting_ && is_remote(path)));
}

void WorkbenchPanel::set_font_size(int size) {
    // Kept at 1 or more and stored first, because restyle() writes it into the tree's stylesheet.
    font_size_ = std::max(1, size);
    editor_->set_font_px(font_size_);
    restyle();
}

void WorkbenchPanel::apply_theme() {
    editor_->apply_theme();
    restyle();
}

void WorkbenchPanel::set_split(const QList<int>& sizes) {
    // The splitter has two parts, tree and editor; a saved list of another length is ignored and
    // the present widths stay.
    if (sizes.size() == 2) split_->setSizes(sizes);
}

// Builds the layout entry. For a host root_ is the full URL, so the root alone tells a remote
// panel from a local one when it is restored; the connection label is added only if a saved
// connection was picked.
Json WorkbenchPanel::serialize() const {
    Json tabs = Json::array();
    for (const QString& p : editor_->open_paths())
        tabs.push_back(to_json(p));
    Json sizes = Json::array();
    for (int s : split_->sizes())
        sizes.push_back(s);
    Json entry{{"kind", KIND}, {"root", to_json(root_)}, {"tabs", tabs}, {"split", sizes}};
    if (remote_ && !connection_.isEmpty()) entry["connection"] = to_json(connection_);
    return entry;
}

Json WorkbenchPanel::session_host() const {
    if (!remote_) return Json::object();
    Json h = Json::object();
    h["url"] = to_json(root_);
    h["host"] = to_json(remote_->host);
    h["path"] = to_json(remote_->path);
    h["connected_at"] = connected_at_;
    if (!remote_->user.isEmpty()) h["user"] = to_json(remote_->user);
    // The port is written only when it is set and differs from the default, just as an empty user
    // is left out.
    if (remote_->port != 0 && remote_->port != DEFAULT_PORT) h["port"] = remote_->port;
    h["ssh"] = to_json(remote_->target());
    return h;
}

QString WorkbenchPanel::readout_text() const {
    return readout_->text();
}

void WorkbenchPanel::render_title() {
    const QString base = root_title(root_);
    set_title(editor_->has_unsaved() ? QStringLiteral("• ") + base : base);
    const QString shown = shown_path();
    crumb_->setToolTip(shown);
    // Elided on the left, so the last folders of a long path stay readable. The floor of 40
    // matches the label's minimum width.
    crumb_->setText(crumb_->fontMetrics().elidedText(shown, Qt::ElideLeft, std::max(40, crumb_->width())));
    // Stays empty at the top of the filesystem, and that alone decides both the tooltip and,
    // together with waiting_, whether the up button works.
    QString parent_path;
    if (remote_)
        parent_path = remote_->path == QLatin1String("/") ? QString() : hd::parent(remote_->path);
    else if (root_ != QLatin1String("/"))
        parent_path = QFileInfo(root_).absolutePath();
    up_->setEnabled(!parent_path.isEmpty() && !waiting_);
    up_->setToolTip(parent_path.isEmpty() ? QStringLiteral("Already at the top of this filesystem")
                                          : QStringLiteral("Up to %1").arg(parent_path));
    host_->setText(remote_ ? remote_->host : QStringLiteral("SSH"));
    host_->setToolTip(remote_ ? remote_->label() : QStringLiteral("Browse a host over SSH"));
}

void WorkbenchPanel::go_up() {
    if (remote_) {
        if (remote_->path == QLatin1String("/")) return;
        // The parent of a path already shown needs no resolving, so this skips open_remote() and
        // leaves connected_at_ as it was.
        show_remote_folder(remote_->at(hd::parent(remote_->path)));
        return;
    }
    if (root_ == QLatin1String("/")) return;
    show_root(QFileInfo(root_).absolutePath());
}

void WorkbenchPanel::note(const QString& text, const QString& tooltip) {
    readout_->setText(text);
    // With no tooltip given this clears the old one, so the details of an earlier failure do not
    // linger under a new message.
    readout_->setToolTip(tooltip);
}

void WorkbenchPanel::failure(const QString& path, const QString& message) {
    // The strip has room for one line only: the first line of the message, cut to 90 characters.
    // The tooltip carries the path and the whole text.
    note(message.section(QLatin1Char('\n'), 0, 0).left(90), QStringLiteral("%1\n\n%2").arg(path, message));
}

QString WorkbenchPanel::shown_path() const {
    // For a host this is the path on its disk, without the URL that root_ holds.
    return remote_ ? remote_->path : root_;
}

QString WorkbenchPanel::folder_of(const QModelIndex& index) const {
    return model_ ? model_->folder_of(index) : shown_path();
}

void WorkbenchPanel::ask_new(bool is_folder) {
    // Taken before the box opens, so the entry goes into the folder named in the prompt even if
    // the selection changes meanwhile.
    const QString folder = folder_of(tree_->currentIndex());
    bool ok = false;
    const QString kind = is_folder ? QStringLiteral("folder") : QStringLiteral("file");
    const QString typed = QInputDialog::getText(
        this, is_folder ? QStringLiteral("New folder") : QStringLiteral("New file"),
        QStringLiteral("Name of the new %1 in %2:").arg(kind, folder), QLineEdit::Normal, {}, &ok);
    if (!ok) return;
    new_entry(folder, is_folder, typed);
}

void WorkbenchPanel::new_entry(const QString& folder_in, bool is_folder, const QString& typed) {
    const QString folder = folder_in.isEmpty() ? shown_path() : folder_in;
    // A blank name is let go without a word, while one that clean_new_name() refuses gets a note.
    if (typed.trimmed().isEmpty()) return;
    const QString name = clean_new_name(typed);
    if (name.isEmpty()) {
        note(QStringLiteral("'%1' is not a usable name.").arg(typed.trimmed()));
        return;
    }
    const std::shared_ptr<FileStore> store = store_for(root_);
    // Two forms of one place: path is what the tree looks up and failures show, target what the
    // store creates and the editor opens.
    const QString path = join(folder, name);
    const QString target = store->location_of(path);
    store->create(this, target, is_folder, [this, path, target, is_folder](const FileResult<FileInfo>& made) {
        if (!made) {
            const QString message = made.error().message;
            // Told apart by the wording of the store's message, so the two texts have to change
            // together. A name already taken is only noted, not reported as a failure with its
            // path.
            if (message.startsWith(QLatin1String("Already exists"))) return note(message);
            return failure(path, message);
        }
        readout_->clear();
        // Listed again at once: a host tells nothing of it, and this machine's watch comes later.
        if (model_) model_->refresh(model_->find(hd::parent(path)));
        if (!is_folder) open_file(target);
    });
}

void WorkbenchPanel::terminal_here(const QString& folder_in) {
    const QString folder = folder_in.isEmpty() ? shown_path() : folder_in;
    if (remote_) {
        const QString command = ssh_command(*remote_, folder);
        // An empty command means no terminal login can be made for this host, so no terminal is
        // requested.
        if (command.isEmpty()) {
            note(QStringLiteral("%1 cannot be logged in to from a terminal.").arg(remote_->target()));
            return;
        }
        const QString name = file_name_of(folder);
        emit terminalRequested(
            QStringLiteral("%1 %2").arg(remote_->host, name.isEmpty() ? QStringLiteral("/") : name), command);
        return;
    }
    // Quoted, so that a folder name with spaces or shell characters stays one argument of cd.
    emit terminalRequested(file_name_of(folder), QStringLiteral("cd ") + shell_quote(folder));
}

int WorkbenchPanel::drop_paths(const QStringList& sources, const QString& target_in) {
    if (remote_) return 0;
    // Cleaned so that it can be compared as text with the cleaned source folder below: "/a/b/" and
    // "/a/b" must be equal.
    const QString target = QDir::cleanPath(target_in.isEmpty() ? root_ : target_in);
    int made = 0, failed = 0;
    for (const QString& source_raw : sources) {
        const QString source = QDir::cleanPath(source_raw);
        const QFileInfo info(source);
        // exists() follows links and is false for one whose target is gone; the second test lets
        // such a link be copied as well.
        if (!info.exists() && !info.isSymLink()) continue;
        if (QDir::cleanPath(info.absolutePath()) == target) continue; // onto its own folder
        const QString dest = target + QLatin1Char('/') + info.fileName();
        if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink()) continue;    // nothing is overwritten
        // Dropping /a onto /a/b would give /a/b/a, which lies inside /a, and the copy would run
        // into its own output. A link is exempt because it is not descended into.
        if (info.isDir() && !info.isSymLink() && within(dest, source)) continue; // into itself
        if (copy_entry(source, dest))
            ++made;
        else
            ++failed;
    }
    // Only copies that were tried and failed are counted; items skipped above are neither made nor
    // failed.
    if (failed) note(QStringLiteral("%1 of the dropped items could not be copied.").arg(failed));
    return made;
}

bool WorkbenchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (tree_ && watched == tree_->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag-enter and drag-move events both derive from QDropEvent, so this one cast serves
            // the two.
            auto* e = static_cast<QDropEvent*>(event);
            // Drags that start in this tree are turned away, so moving a row about does not copy
            // files. A host panel takes none, as drop_paths() copies only to a local root.
            if (!remote_ && e->mimeData()->hasUrls() && e->source() != tree_) {
                e->acceptProposedAction();
                return true;
            }
            e->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            QStringList sources;
            // hasUrls() is also true for web addresses; only URLs of local files are passed on.
            for (const QUrl& u : e->mimeData()->urls())
                if (u.isLocalFile()) sources << u.toLocalFile();
            const QModelIndex at = tree_->indexAt(e->position().toPoint());
            // A drop below the last row hits no index and passes an empty folder, which
            // drop_paths() takes as the root. The drop counts as accepted if at least one copy was
            // made.
            if (drop_paths(sources, at.isValid() ? folder_of(at) : QString()) > 0)
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
    }
    return DockPanel::eventFilter(watched, event);
}

void WorkbenchPanel::context_menu(const QPoint& at) {
    const QModelIndex index = tree_->indexAt(at);
    // Worked out once for the whole menu, so the actions all act on the folder that was clicked,
    // whatever is selected later.
    const QString here = folder_of(index);
    QMenu menu(this);
    menu.addAction(QStringLiteral("New file…"), this, [this, here] {
        bool ok = false;
        const QString typed = QInputDialog::getText(this, QStringLiteral("New file"),
                                                    QStringLiteral("Name of the new file in %1:").arg(here),
                                                    QLineEdit::Normal, {}, &ok);
        if (ok) new_entry(here, false, typed);
    });
    menu.addAction(QStringLiteral("New folder…"), this, [this, here] {
        bool ok = false;
        const QString typed = QInputDialog::getText(this, QStringLiteral("New folder"),
                                                    QStringLiteral("Name of the new folder in %1:").arg(here),
                                                    QLineEdit::Normal, {}, &ok);
        if (ok) new_entry(here, true, typed);
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Open terminal here"), this, [this, here] { terminal_here(here); });
    // m is a guarded copy of the pointer: it turns null if that model is deleted while the menu is
    // open, and the action then does nothing.
    if (model_ && !model_->local()) // this machine's folders are watched
        menu.addAction(QStringLiteral("Refresh"), this, [m = model_, index] {
            if (m) m->refresh(index);
        });
    menu.addAction(QStringLiteral("Copy path"), this, [this, index, here] {
        // On a row this is the row's own path, a file's included; on empty space it is the folder
        // on show.
        QApplication::clipboard()->setText(index.isValid() && model_ ? model_->filePath(index) : here);
    });
    menu.exec(tree_->viewport()->mapToGlobal(at));
}

void WorkbenchPanel::restyle() {
    DockPanel::restyle();
    const Colors& c = colors();
    const CodeColors& k = wb();
    icon_label()->setPixmap(
        line_icon(remote_ ? QStringLiteral("server") : QStringLiteral("folder"), 12, accent()));
    const QString button =
        QStringLiteral(
            "QPushButton#wbButton { color: %1; background: transparent; border: 1px solid %2; border-radius: "
            "3px; padding: 1px 7px; "
            "font-size: 10px; } QPushButton#wbButton:hover { background: %3; color: %4; border-color: %5; } "
            "QPushButton#wbButton:disabled { color: %6; border-color: %2; }")
            .arg(c.TEXT_DIM, c.BORDER, c.SURFACE_HOVER, c.TEXT, accent(), c.TEXT_MUTED);
    setStyleSheet(
        QStringLiteral("WorkbenchPanel { background: %1; border: none; }").arg(k.BG) + button +
        QStringLiteral("#crumbRow { background: %1; border-bottom: 1px solid %2; }").arg(k.CHROME, k.BORDER));
    crumb_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(k.MUTED));
    readout_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(c.TEXT_MUTED));
    tree_->setIconSize(QSize(15, 15));
    tree_->setIndentation(14);
    // The first arg() call fills %1 to %3 in one go and the second fills the %4 left over, the
    // font size. Adding a colour here means renumbering that last place.
    tree_->setStyleSheet(
        QStringLiteral(
            "QTreeView { background: %1; color: %2; border: none; outline: none; font-size: %4px; }"
            "QTreeView::item { padding: 2px; } QTreeView::item:hover, QTreeView::item:selected "
            "{ background: %3; color: %2; }")
            .arg(k.CHROME, k.FG, k.BG)
            .arg(font_size_) +
        scrollbar_qss(k.CHROME, QStringLiteral("#33333a"), QStringLiteral("#45454e")));
    tree_side_->setStyleSheet(QStringLiteral("background: %1;").arg(k.CHROME));
    split_->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }").arg(k.BORDER));
    // Comes last because it cuts the path to fit using the label's font metrics, and the
    // stylesheets above set that font.
    render_title();
}

} // namespace hd
