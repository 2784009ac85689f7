#pragma once
// The notice a file that is not shown as text gets: its name, "Binary file · <size>" and why.
#include <QWidget>

class QLabel;

namespace hd {

class BinaryView : public QWidget {
    Q_OBJECT
  public:
    BinaryView(const QString& path, qint64 size, QWidget* parent = nullptr);
    QString path() const { return path_; }
    void restyle();

  private:
    QString path_;
    QLabel *name_, *note_;
};

} // namespace hd
