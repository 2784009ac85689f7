#pragma once
// A terminal's visible rows, from either renderer: the painted one answers at once, the web one
// once its page does.
#include "terminal/terminal.h"

#include <QString>
#include <QTest>
#include <memory>
#include <utility>

namespace hd::test {

// "" when the page does not answer within `wait_ms`.
inline QString screen_of(Terminal* t, int wait_ms = 30000) {
    auto state = std::make_shared<std::pair<bool, QString>>(false, QString());
    t->read_screen([state](const QString& s) {
        state->first = true;
        state->second = s;
    });
    if (!QTest::qWaitFor([&] { return state->first; }, wait_ms)) return {};
    return state->second;
}
inline QString screen_of(Terminal& t, int wait_ms = 30000) {
    return screen_of(&t, wait_ms);
}

} // namespace hd::test
