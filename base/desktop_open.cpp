/*
 * Opens a local path through a replaceable opener, or through Qt while none is set.
 */
#include "base/desktop_open.h"

#include <QDesktopServices>
#include <QUrl>

namespace hd {
namespace {

DesktopOpener& opener() {
    static DesktopOpener current;
    return current;
}

} // namespace

bool open_with_desktop(const QString& path) {
    if (opener()) return opener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// An empty replacement restores the Qt route.
void set_desktop_opener(DesktopOpener replacement) {
    opener() = std::move(replacement);
}

} // namespace hd
