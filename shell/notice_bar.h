#pragma once
// The strip across the top of the main window that says what went wrong with the program's own
// files (a state file that could not be read and was kept aside, a save that failed, a folder
// passed over). One line per notice, each closed on its own; hidden when there is nothing to say.
#include <QFrame>
#include <QStringList>

class QVBoxLayout;

namespace hd {

class NoticeBar : public QFrame {
    Q_OBJECT
  public:
    explicit NoticeBar(QWidget* parent = nullptr);
    // Adds a line (plain text, never markup) and shows the strip.
    void add(const QString& text);
    // The line kept under `key`: its text replaced when it is shown, else added as a new line
    // (also after the user closed the earlier one).
    void put(const QString& key, const QString& text);
    // The lines shown now, oldest first.
    QStringList messages() const;
    void restyle();

  signals:
    void changed(hd::NoticeBar* bar);

  private:
    void remove_row(QWidget* row);
    QVBoxLayout* rows_ = nullptr;
};

} // namespace hd
