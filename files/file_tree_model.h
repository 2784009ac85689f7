#pragma once
// The item model of the workbench's file tree: a folder and what lies under it, in whatever file
// store holds it (this machine's disk or a host over SFTP). Read-only and lazy: each folder is
// listed off the UI thread when it is first expanded. A folder whose listing failed shows one
// failure row, so an unreachable folder never looks empty. Folders of a store that can watch are
// listed again whenever their entries change; a host announces nothing, so refresh lists again.
#include "files/remote_fs.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QSet>
#include <memory>
#include <vector>

namespace hd {

class FileStore;

class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    // `root`: a local absolute folder or an ssh location. Its listing starts at once.
    explicit FileTreeModel(const QString& root, const QString& colour = QStringLiteral("#9aa4b2"),
                           QObject* parent = nullptr);
    ~FileTreeModel() override;

    // Whether the rows are files of this machine (they can be dragged out as files).
    bool local() const;
    QString filePath(const QModelIndex& index) const; // the row's location; "" for the root
    bool isDir(const QModelIndex& index) const;
    // The row's path on its disk; the root's for the invalid index.
    QString path_of(const QModelIndex& index) const;
    // The folder a new entry at that row goes into: a folder row itself, else the folder holding
    // the row; the root for the invalid index.
    QString folder_of(const QModelIndex& index) const;
    bool is_placeholder(const QModelIndex& index) const;
    // Lists the row's folder again (the folder holding it, for a file or a failure row).
    void refresh(const QModelIndex& index = {});
    // Lists again every folder whose listing failed (once the host's secret is known).
    void retry_failed();
    // The row of a listed folder with that path, found depth-first; invalid for the root or none.
    QModelIndex find(const QString& path) const;
    QString state_of(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // The text before the first full stop that ends a sentence.
    static QString first_sentence(const QString& text);

  signals:
    void loadFailed(const QString& path, const QString& message);
    // A listing failed because the host wants a password or passphrase not typed yet (besides
    // loadFailed); retry_failed lists again once it is known.
    void secretNeeded(const QString& kind, const QString& label);

  private:
    struct Node {
        QString name, path, error;
        bool is_dir = false, placeholder = false, listed = false;
        bool again = false; // changed on its disk while being listed: list once more
        QString state = QStringLiteral("idle");
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* node(const QModelIndex& index) const;
    QModelIndex index_of(Node* n) const;
    Node* find_node(const QString& path) const;
    void fetch(Node* n, bool force);
    void listed(const QString& path, const std::vector<Entry>& entries);
    void failed(const QString& path, const QString& message);
    void replace_children(Node* n, std::vector<std::unique_ptr<Node>> kids);
    void merge_children(Node* n, const std::vector<Entry>& entries);
    void remove_rows(Node* n, int first, int last);
    void watch(const QString& path);
    void unwatch_below(const Node* n);
    void relist_changed(const QString& path);
    QIcon icon_of(const Node* n) const;

    std::shared_ptr<FileStore> store_;
    QIcon folder_, file_, code_;
    std::unique_ptr<Node> root_;
    QSet<QString> watched_; // folders whose changes list them again
};

} // namespace hd
