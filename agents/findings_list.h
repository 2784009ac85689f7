#pragma once
// A task's findings drawn on its card: one row per finding, a click puts it on the todo board,
// a chip (and a thumbnail for a picture) opens the file it names; "Add all" below.
#include "agents/findings.h"

#include <QFrame>
#include <QSet>
#include <QWidget>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace hd {

class FindingRow : public QFrame {
    Q_OBJECT
  public:
    FindingRow(const Finding& finding, bool on_board, const QString& accent, QWidget* parent = nullptr);
    void restyle(const QString& accent, bool on_board);
    const Finding& finding() const { return finding_; }

  signals:
    void add();
    void open();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Finding finding_;
    bool on_board_ = false;
    QString accent_;
    QLabel* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* chip_ = nullptr;
    QLabel* thumb_ = nullptr;
};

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
