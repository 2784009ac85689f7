#pragma once
// The chip of one pending attachment under the chat's message box: thumbnail, short name and a
// button that drops it (its parts are named chatChipThumb, chatChipName, chatChipDrop).
#include "chat/attachments.h"

#include <QFrame>
#include <QWidget>

class QLabel;
class QToolButton;

namespace hd {

class Chip : public QFrame {
    Q_OBJECT
  public:
    Chip(const Attachment& item, const QString& accent, QWidget* parent = nullptr);
    void restyle();
    void set_accent(const QString& accent);
    const Attachment& item() const { return item_; }

  signals:
    void removed(hd::Chip* chip);

  private:
    Attachment item_;
    QString accent_;
    QLabel* thumb_ = nullptr;
    QLabel* name_ = nullptr;
    QToolButton* drop_ = nullptr;
};

} // namespace hd
