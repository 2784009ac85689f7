#include "files/file_tree_model.h"

#include "base/line_icons.h"
#include "files/file_store.h"

#include <QRegularExpression>
#include <functional>

namespace hd {

FileTreeModel::FileTreeModel(const Remote& remote, const QString& colour, QObject* parent)
    : QAbstractItemModel(parent), remote_(remote) {
    folder_ = QIcon(line_icon(QStringLiteral("folder"), 64, colour));
    file_ = QIcon(line_icon(QStringLiteral("file"), 64, colour));
    root_ = std::make_unique<Node>();
    root_->path = remote.path;
    root_->is_dir = true;
    fetch(root_.get(), false);
}

FileTreeModel::~FileTreeModel() = default;

QString FileTreeModel::first_sentence(const QString& text) {
    static const QRegularExpression end(QStringLiteral("\\.(?=\\s|$)"));
    const auto m = end.match(text);
    return m.hasMatch() ? text.left(m.capturedStart()) : text;
}

FileTreeModel::Node* FileTreeModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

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

bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
    Node* n = node(parent);
    if (!n->is_dir) return false;
    return !n->listed || !n->children.empty();
}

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
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    Node* n = node(index);
    switch (role) {
    case Qt::DisplayRole:
        return n->name;
    case Qt::DecorationRole:
        return n->is_dir ? folder_ : file_;
    case Qt::ToolTipRole:
        return n->error.isEmpty() ? n->path : n->error;
    default:
        return {};
    }
}

QString FileTreeModel::filePath(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return make_url(remote_, node(index)->path);
}

bool FileTreeModel::isDir(const QModelIndex& index) const {
    return node(index)->is_dir;
}

bool FileTreeModel::is_placeholder(const QModelIndex& index) const {
    return index.isValid() && node(index)->placeholder;
}

QString FileTreeModel::remote_path(const QModelIndex& index) const {
    return node(index)->path;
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

void FileTreeModel::fetch(Node* n, bool force) {
    if (!n->is_dir) return;
    if (!force && (n->state == QLatin1String("loading") || n->state == QLatin1String("ready"))) return;
    n->state = QStringLiteral("loading");
    n->error.clear();
    const QString path = n->path;
    store_for(make_url(remote_))
        ->list(this, make_url(remote_, path), [this, path](const FileResult<std::vector<Entry>>& r) {
            if (!r) return failed(path, r.error().message);
            {
                const std::vector<Entry>& entries = r.value();
                Node* target = find_node(path);
                if (!target) return; // the tree changed meanwhile
                target->state = QStringLiteral("ready");
                std::vector<std::unique_ptr<Node>> kids;
                for (const Entry& e : entries) {
                    auto k = std::make_unique<Node>();
                    k->name = e.name;
                    k->path = join(path, e.name);
                    k->is_dir = e.is_dir;
                    k->parent = target;
                    kids.push_back(std::move(k));
                }
                replace_children(target, std::move(kids));
            }
        });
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
    emit loadFailed(path, message);
}

void FileTreeModel::replace_children(Node* n, std::vector<std::unique_ptr<Node>> kids) {
    const QModelIndex at = index_of(n);
    if (!n->children.empty()) {
        beginRemoveRows(at, 0, int(n->children.size()) - 1);
        n->children.clear();
        endRemoveRows();
    }
    n->listed = true;
    if (!kids.empty()) {
        beginInsertRows(at, 0, int(kids.size()) - 1);
        n->children = std::move(kids);
        endInsertRows();
    }
    if (at.isValid()) emit dataChanged(at, at);
}

} // namespace hd
