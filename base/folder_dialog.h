#pragma once
// Asking for a folder. Qt's own file dialog reads a name typed or picked with a double quote in it
// as a list of quoted names and refuses the folder; this one takes the name as it stands.
#include <QFileDialog>

namespace hd {

class FolderDialog : public QFileDialog {
    Q_OBJECT
  public:
    FolderDialog(QWidget* parent, const QString& title, const QString& start);
    // The folder chosen, once accepted.
    QString folder() const { return folder_; }
    void accept() override;

  private:
    QString folder_;
};

// The folder the user picks, or "" when cancelled.
QString ask_folder(QWidget* parent, const QString& title, const QString& start);

} // namespace hd
