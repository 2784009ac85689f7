#pragma once
// The item model of a folder on an SSH host: read-only and lazy, each folder listed off the UI
// thread when it is first expanded. A folder whose listing failed shows one failure row, so an
// unreachable folder never looks empty. It answers filePath and isDir as Qt's file-system model
// does, so one tree serves both kinds of root.
#include "files/remote_fs.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <vector>

namespace hd {

class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    FileTreeModel(const Remote& remote, const QString& colour = QStringLiteral("#9aa4b2"),
                  QObject* parent = nullptr);
    ~FileTreeModel() override;

    QString filePath(const QModelIndex& index) const; // the row's ssh location; "" for the root
    bool isDir(const QModelIndex& index) const;
    QString remote_path(const QModelIndex& index) const;
    bool is_placeholder(const QModelIndex& index) const;
    void refresh(const QModelIndex& index = {});
    const Remote& remote() const { return remote_; }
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

    // The text before the first full stop that ends a sentence.
    static QString first_sentence(const QString& text);

  signals:
    void loadFailed(const QString& path, const QString& message);

  private:
    struct Node {
        QString name, path, error;
        bool is_dir = false, placeholder = false, listed = false;
        QString state = QStringLiteral("idle");
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* node(const QModelIndex& index) const;
    QModelIndex index_of(Node* n) const;
    Node* find_node(const QString& path) const;
    void fetch(Node* n, bool force);
    void failed(const QString& path, const QString& message);
    void replace_children(Node* n, std::vector<std::unique_ptr<Node>> kids);

    Remote remote_;
    QIcon folder_, file_;
    std::unique_ptr<Node> root_;
};

} // namespace hd
