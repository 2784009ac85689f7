/*
 * Builds a tree of nodes from a file store's listings and serves it to Qt's views, one folder at a
 * time. Each index carries a pointer to its node, and the invalid index stands for the root. fetch
 * asks the store, whose answer comes back to listed, which merges the entries into the rows, or to
 * failed, which puts one failure row in their place; both then watch the folder, and a change
 * there leads through relist_changed to fetch again. Answers carry a path instead of a node, since
 * the node may be gone by then.
 */
#include "files/file_tree_model.h"

#include "base/line_icons.h"
#include "files/file_store.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <functional>

namespace hd {
namespace {

// Extensions whose rows on this machine get the code-file icon.
const QStringList& code_ext() {
    static const QStringList e =
        QString::fromLatin1("c h cc go js kt md py rb rs sh ts cpp css hpp jsx php sql tsx vue xml "
                            "yml zsh dart html java json scss toml yaml swift gradle svelte")
            .split(QLatin1Char(' '));
    return e;
}

QString suffix_of(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

FileTreeModel::FileTreeModel(const QString& root, const QString& colour, QObject* parent)
    : QAbstractItemModel(parent), store_(store_for(root)) {
    folder_ = QIcon(line_icon(QStringLiteral("folder"), 64, colour));
    file_ = QIcon(line_icon(QStringLiteral("file"), 64, colour));
    // On a host this is the plain file icon again, so icon_of needs no case of its own for remote
    // rows.
    code_ = store_->local() ? QIcon(line_icon(QStringLiteral("file-code"), 64, colour)) : file_;
    root_ = std::make_unique<Node>();
    root_->path = store_->path_of(root);
    root_->is_dir = true;
    fetch(root_.get(), false);
}

// The watch callbacks hold a bare pointer to this model and the store is shared, so it may live
// on; each watch still set is taken back here.
FileTreeModel::~FileTreeModel() {
    for (const QString& path : watched_)
        store_->unwatch(store_->location_of(path), this);
}

bool FileTreeModel::local() const {
    return store_->local();
}

// "Cannot read a.txt. Try later." gives "Cannot read a.txt": the dot inside the name has no space
// or end after it. The closing dot is dropped, and text without such a dot comes back whole.
QString FileTreeModel::first_sentence(const QString& text) {
    static const QRegularExpression end(QStringLiteral("\\.(?=\\s|$)"));
    const auto m = end.match(text);
    return m.hasMatch() ? text.left(m.capturedStart()) : text;
}

FileTreeModel::Node* FileTreeModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

// A node doesn't store its row, because rows shift as siblings come and go; the row is searched
// for among the parent's children. The root gives the invalid index, which is how Qt names the
// parent of top-level rows.
QModelIndex FileTreeModel::index_of(Node* n) const {
    if (!n || n == root_.get() || !n->parent) return {};
    const auto& siblings = n->parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == n) return createIndex(int(i), 0, n);
    return {};
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    Node* p = node(parent);
    if (column != 0 || row < 0 || row >= int(p->children.size())) return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return index_of(node(child)->parent);
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    Node* n = node(parent);
    return n->is_dir ? int(n->children.size()) : 0;
}

// A folder not listed yet claims to have children, so that a view offers to expand it and then
// calls fetchMore; once listed, the rows themselves decide.
bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
    Node* n = node(parent);
    if (!n->is_dir) return false;
    return !n->listed || !n->children.empty();
}

// Only an untouched folder is listed by expanding it. One that failed waits for refresh,
// retry_failed or a change seen by its watch, so a view can't keep asking for it.
bool FileTreeModel::canFetchMore(const QModelIndex& parent) const {
    Node* n = node(parent);
    return n->is_dir && n->state == QLatin1String("idle");
}

void FileTreeModel::fetchMore(const QModelIndex& parent) {
    fetch(node(parent), false);
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (node(index)->placeholder) return Qt::NoItemFlags;
    const Qt::ItemFlags row = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Files of this machine can be dragged out (into a terminal, another program).
    return store_->local() ? row | Qt::ItemIsDragEnabled : row;
}

QIcon FileTreeModel::icon_of(const Node* n) const {
    if (n->is_dir) return folder_;
    if (n->placeholder) return file_;
    return code_ext().contains(suffix_of(n->name)) ? code_ : file_;
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    Node* n = node(index);
    switch (role) {
    case Qt::DisplayRole:
        return n->name;
    case Qt::DecorationRole:
        return icon_of(n);
    case Qt::ToolTipRole:
        return n->error.isEmpty() ? n->path : n->error;
    default:
        return {};
    }
}

QStringList FileTreeModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* FileTreeModel::mimeData(const QModelIndexList& indexes) const {
    if (!store_->local()) return nullptr;
    QList<QUrl> urls;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && !node(i)->placeholder) urls << QUrl::fromLocalFile(node(i)->path);
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QString FileTreeModel::filePath(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return store_->location_of(node(index)->path);
}

bool FileTreeModel::isDir(const QModelIndex& index) const {
    return node(index)->is_dir;
}

bool FileTreeModel::is_placeholder(const QModelIndex& index) const {
    return index.isValid() && node(index)->placeholder;
}

QString FileTreeModel::path_of(const QModelIndex& index) const {
    return node(index)->path;
}

QString FileTreeModel::folder_of(const QModelIndex& index) const {
    const Node* n = node(index);
    return n->is_dir && !n->placeholder ? n->path : hd::parent(n->path);
}

QString FileTreeModel::state_of(const QModelIndex& index) const {
    return node(index)->state;
}

FileTreeModel::Node* FileTreeModel::find_node(const QString& path) const {
    // The root first, then depth-first, a folder before its children: a failure row (which has
    // its folder's path) never shadows the folder.
    std::function<Node*(Node*)> walk = [&](Node* n) -> Node* {
        if (n->path == path && !n->placeholder) return n;
        for (auto& c : n->children)
            if (Node* found = walk(c.get())) return found;
        return nullptr;
    };
    return walk(root_.get());
}

QModelIndex FileTreeModel::find(const QString& path) const {
    return index_of(find_node(path));
}

void FileTreeModel::refresh(const QModelIndex& index) {
    Node* n = node(index);
    if (!n->is_dir || n->placeholder) n = n->parent ? n->parent : root_.get();
    fetch(n, true);
}

void FileTreeModel::retry_failed() {
    std::vector<Node*> failed;
    std::function<void(Node*)> walk = [&](Node* n) {
        if (n->state == QLatin1String("error")) failed.push_back(n);
        for (auto& c : n->children)
            walk(c.get());
    };
    walk(root_.get());
    for (Node* n : failed)
        fetch(n, true);
}

// Moves a folder to "loading"; the answer makes it "ready" or "error". Without force only an idle
// or failed folder is listed. Its old rows stay in place until the answer comes, so a refresh
// doesn't blank the tree.
void FileTreeModel::fetch(Node* n, bool force) {
    if (!n->is_dir) return;
    if (!force && (n->state == QLatin1String("loading") || n->state == QLatin1String("ready"))) return;
    n->state = QStringLiteral("loading");
    n->again = false;
    n->error.clear();
    const QString path = n->path;
    store_->list(this, store_->location_of(path), [this, path](const FileResult<std::vector<Entry>>& r) {
        if (r) return listed(path, r.value());
        // The state is already "error" when secretNeeded goes out, so a receiver that calls
        // retry_failed at once finds this folder.
        failed(path, r.error().message);
        if (r.error().needs_secret()) emit secretNeeded(r.error().secret_kind, r.error().secret_label);
    });
}

void FileTreeModel::listed(const QString& path, const std::vector<Entry>& entries) {
    Node* target = find_node(path);
    if (!target) return; // the tree changed meanwhile
    target->state = QStringLiteral("ready");
    merge_children(target, entries);
    watch(path);
    // Forced, because the folder is "ready" by now and a plain fetch would return at once.
    if (target->again) fetch(target, true);
}

void FileTreeModel::failed(const QString& path, const QString& message) {
    Node* target = find_node(path);
    if (!target) return;
    target->state = QStringLiteral("error");
    target->error = message;
    auto row = std::make_unique<Node>();
    row->name = first_sentence(message);
    row->path = path;
    row->error = message;
    row->placeholder = true;
    row->parent = target;
    std::vector<std::unique_ptr<Node>> kids;
    kids.push_back(std::move(row));
    replace_children(target, std::move(kids));
    // A folder that cannot be listed now may be once it is made again or its rights change.
    watch(path);
    emit loadFailed(path, message);
}

// Both ends count. Watches go first, while the nodes still exist to give their paths; erasing then
// frees the nodes with all below them.
void FileTreeModel::remove_rows(Node* n, int first, int last) {
    beginRemoveRows(index_of(n), first, last);
    for (int i = first; i <= last; ++i)
        unwatch_below(n->children[size_t(i)].get());
    n->children.erase(n->children.begin() + first, n->children.begin() + last + 1);
    endRemoveRows();
}

// The index at stays good throughout, since only rows below n change, not n's own. Setting listed
// even for no kids lets hasChildren stop claiming children. An empty insertion isn't announced, as
// its last row would be -1.
void FileTreeModel::replace_children(Node* n, std::vector<std::unique_ptr<Node>> kids) {
    const QModelIndex at = index_of(n);
    if (!n->children.empty()) remove_rows(n, 0, int(n->children.size()) - 1);
    n->listed = true;
    if (!kids.empty()) {
        beginInsertRows(at, 0, int(kids.size()) - 1);
        n->children = std::move(kids);
        endInsertRows();
    }
    if (at.isValid()) emit dataChanged(at, at);
}

// With rows a, b, d and the listing a, c, d: b is removed, a and d are found in order, a is
// passed, c goes in at row 1, and d is passed as row 2.
void FileTreeModel::merge_children(Node* n, const std::vector<Entry>& entries) {
    // Rows still listed stay as they are, with what was listed below them, so a folder listed
    // again (on a change on its disk, a refresh) keeps the folders open in it open.
    const QModelIndex at = index_of(n);
    auto same = [](const Node& k, const Entry& e) {
        return !k.placeholder && k.name == e.name && k.is_dir == e.is_dir;
    };
    // The last character tells the kinds apart: a folder lib is "lib/", a file lib is "lib ". A
    // file replaced by a folder of the same name is thus a new row.
    QSet<QString> wanted;
    for (const Entry& e : entries)
        wanted.insert(e.name + (e.is_dir ? QLatin1Char('/') : QLatin1Char(' ')));
    auto kept = [&](const Node& k) {
        return !k.placeholder && wanted.contains(k.name + (k.is_dir ? QLatin1Char('/') : QLatin1Char(' ')));
    };
    auto& kids = n->children;
    for (int last = int(kids.size()) - 1; last >= 0;) { // from the end: earlier rows keep their numbers
        if (kept(*kids[size_t(last)])) {
            --last;
            continue;
        }
        // Neighbouring rows go in one call: with rows 1 and 2 of four gone, last is 2, first
        // becomes 1, and the search goes on at row 0.
        int first = last;
        while (first > 0 && !kept(*kids[size_t(first - 1)]))
            --first;
        remove_rows(n, first, last);
        last = first - 1;
    }
    // The rows kept stand in the listing's order; should names that sort alike have swapped,
    // the rows are made anew.
    size_t in_order = 0;
    // Counts the kept rows met in the listing's order. Rows x, y against a listing y, x match only
    // x, so 1 is not 2 and both are removed, to be inserted afresh below.
    for (const Entry& e : entries)
        if (in_order < kids.size() && same(*kids[in_order], e)) ++in_order;
    if (in_order != kids.size()) remove_rows(n, 0, int(kids.size()) - 1);
    n->listed = true;
    size_t row = 0;
    for (size_t i = 0; i < entries.size();) {
        if (row < kids.size() && same(*kids[row], entries[i])) {
            ++row;
            ++i;
            continue;
        }
        size_t end = i; // new entries up to the next row kept
        while (end < entries.size() && !(row < kids.size() && same(*kids[row], entries[end])))
            ++end;
        std::vector<std::unique_ptr<Node>> made;
        for (size_t e = i; e < end; ++e) {
            auto k = std::make_unique<Node>();
            k->name = entries[e].name;
            k->path = join(n->path, entries[e].name);
            k->is_dir = entries[e].is_dir;
            k->parent = n;
            made.push_back(std::move(k));
        }
        beginInsertRows(at, int(row), int(row + made.size()) - 1);
        kids.insert(kids.begin() + std::ptrdiff_t(row), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
        endInsertRows();
        row += end - i;
        i = end;
    }
    if (at.isValid()) emit dataChanged(at, at);
}

// Runs after each listing, so a folder already watched is left alone. When the store declines, the
// path stays out of watched_ and the next listing tries again.
void FileTreeModel::watch(const QString& path) {
    if (watched_.contains(path)) return;
    if (store_->watch(store_->location_of(path), this, [this, path] { relist_changed(path); }))
        watched_.insert(path);
}

// Takes in n itself, not just what is below. Failure rows must be passed over: they carry their
// folder's path, so removing one would otherwise end the watch on the folder that still stands.
void FileTreeModel::unwatch_below(const Node* n) {
    if (!n->is_dir || n->placeholder) return;
    if (watched_.remove(n->path)) store_->unwatch(store_->location_of(n->path), this);
    for (const auto& child : n->children)
        unwatch_below(child.get());
}

void FileTreeModel::relist_changed(const QString& path) {
    Node* n = find_node(path);
    if (!n || n->state == QLatin1String("idle")) return;
    if (n->state == QLatin1String("loading")) {
        n->again = true; // the listing under way may have been made before the change
        return;
    }
    fetch(n, true);
}

} // namespace hd
