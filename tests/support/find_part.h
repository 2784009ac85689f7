#pragma once
// A widget's part found by its object name, the way a style sheet or a user's eye finds it. The
// folders' parts helpers name each part once on top of this.
#include <QObject>
#include <QString>

namespace hd::test {

template <typename T> T* find_part(const QObject& owner, const char* name) {
    return owner.findChild<T*>(QString::fromLatin1(name));
}

} // namespace hd::test
