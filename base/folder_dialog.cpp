#include "base/folder_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace hd {

FolderDialog::FolderDialog(QWidget* parent, const QString& title, const QString& start)
    : QFileDialog(parent, title, start) {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    // The dialog whose accept is ours: a desktop's own dialog would bypass it.
    setOption(QFileDialog::DontUseNativeDialog, true);
}

void FolderDialog::accept() {
    // The name in the box is one name, quotes and all (the base class would split it at them).
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = edit ? edit->text() : QString();
    const QString candidate = typed.isEmpty()               ? directory().absolutePath()
                              : QDir::isAbsolutePath(typed) ? typed
                                                            : directory().absoluteFilePath(typed);
    if (typed.contains(QLatin1Char('"')) && QFileInfo(candidate).isDir()) {
        folder_ = QDir::cleanPath(candidate);
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
    if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
        folder_ = QDir::cleanPath(selectedFiles().first());
}

QString ask_folder(QWidget* parent, const QString& title, const QString& start) {
    FolderDialog dialog(parent, title, start);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.folder();
}

} // namespace hd
