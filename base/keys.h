#pragma once
// The modifier that stands for the Command key of other desktops: Meta on Linux, so that
// Control stays free for the terminals.
#include <QKeySequence>
#include <QString>
#include <Qt>

namespace hd {

inline constexpr Qt::KeyboardModifier CMD = Qt::MetaModifier;

// A shortcut the way this desktop writes it, for menus and tooltips.
inline QString shortcut_text(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

} // namespace hd
