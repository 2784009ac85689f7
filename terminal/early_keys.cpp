/*
 * Encodes each key press at once against a private 24 by 80 ScreenModel that gets no output here,
 * and appends the bytes to one buffer, which release() hands over and empties.
 */
#include "terminal/early_keys.h"

#include "terminal/screen_model.h"
#include "terminal/terminal_keys.h"

namespace hd {

EarlyKeys::EarlyKeys() : modes_(std::make_unique<ScreenModel>(24, 80, 0)) {}

EarlyKeys::~EarlyKeys() = default;

bool EarlyKeys::take(int key, Qt::KeyboardModifiers mods, const QString& text) {
    const KeyAction action = encode_key_press(*modes_, key, mods & ~Qt::KeypadModifier, text);
    if (action.kind != KeyAction::Send || action.bytes.empty()) return false;
    bytes_ += action.bytes;
    return true;
}

QString EarlyKeys::release() {
    const QString out = QString::fromUtf8(bytes_.data(), qsizetype(bytes_.size()));
    bytes_.clear();
    return out;
}

} // namespace hd
