// Opening libssh by its versioned name and binding the functions the SSH code calls.
#include "files/libssh_library.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace hd::ssh {

namespace {

// The library the headers belong to, by its versioned name (set by files/CMakeLists.txt).
constexpr const char* LIBSSH_FILE = HD_LIBSSH_SONAME;

std::once_flag once;
std::atomic<bool> loaded{false};
LibSsh table;
bool usable = false;
QString error;

template <typename F> bool bind(void* handle, F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot && error.isEmpty())
        error = QStringLiteral("libssh's %1 is missing").arg(QString::fromLatin1(name));
    return slot != nullptr;
}

// The library stays open for the life of the process: cached connections live until quit.
void open_library() {
    void* handle = dlopen(LIBSSH_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = QString::fromLocal8Bit(dlerror());
        return;
    }
    bool ok = true;
#define HD_LIBSSH_BIND(name) ok = bind(handle, table.name, #name) && ok;
    HD_LIBSSH_FUNCTIONS(HD_LIBSSH_BIND)
#undef HD_LIBSSH_BIND
    usable = ok;
}

} // namespace

const LibSsh* libssh() {
    std::call_once(once, [] {
        open_library();
        loaded.store(true, std::memory_order_release);
    });
    return usable ? &table : nullptr;
}

const LibSsh& ssh_api() {
    return table;
}

QString libssh_failure() {
    return loaded.load(std::memory_order_acquire) ? error : QString();
}

bool libssh_loaded() {
    return loaded.load(std::memory_order_acquire) && usable;
}

} // namespace hd::ssh
