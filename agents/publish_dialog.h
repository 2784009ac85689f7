#pragma once
// The confirmation before an agent goes to the catalog: the exact file, its tools, an icon.
#include "agents/catalog.h"
#include "agents/library_common.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace hd::agents {

class PublishDialog : public QDialog {
    Q_OBJECT
  public:
    PublishDialog(const Agent& agent, const QString& accent, QWidget* parent = nullptr);
    // The icon chosen ("" for none).
    const QString& icon_path() const { return icon_path_; }
    // Asks for an icon file; checks its size.
    void choose_icon();
    void clear_icon();

    FileChooser chooser;
    DialogRunner runner;

  private:
    // Its parts, named for tests: publishIcon, publishFile and publishTools.
    QString icon_path_;
    QLabel* icon_label_ = nullptr;
    QPlainTextEdit* file_view_ = nullptr;
    QLabel* tools_label_ = nullptr;
};

} // namespace hd::agents
