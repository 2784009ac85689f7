#pragma once
// A task's findings drawn on its card: one row per finding, a click puts it on the todo board,
// a chip (and a thumbnail for a picture) opens the file it names; "Add all" below.
#include "agents/finding_row.h"
#include "agents/findings.h"

#include <QFrame>
#include <QSet>
#include <QWidget>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace hd {

class FindingsList : public QWidget {
    Q_OBJECT
  public:
    explicit FindingsList(const QString& accent, QWidget* parent = nullptr);

    void set_findings(const std::vector<Finding>& findings, const QSet<QString>& on_board);
    void mark_on_board(const QSet<QString>& titles);
    void said(const QString& text);
    void restyle(const QString& accent = {});

    const std::vector<Finding>& findings() const { return findings_; }
    QString note_text() const;
    QPushButton* add_all_button() const { return add_all_; }
    QListWidget* list() const { return list_; }

  signals:
    void todoRequested(const std::vector<hd::Finding>& findings);
    void openRequested(const QString& path, int line);

  private:
    void redraw();

    QString accent_;
    std::vector<Finding> findings_;
    QSet<QString> on_board_;
    QListWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* add_all_ = nullptr;
};

} // namespace hd
