#pragma once
#include <QString>

namespace hd {

// `text` as one word for a POSIX shell: bare when made only of safe characters, else in single
// quotes with each inner quote written as '"'"'.
QString shell_quote(const QString& text);

} // namespace hd
