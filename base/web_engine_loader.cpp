#include "base/web_engine_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <dlfcn.h>

// Where the build puts the module and where an install puts it (set by base/CMakeLists.txt).
#ifndef HD_WEB_ENGINE_BUILD_FILE
#define HD_WEB_ENGINE_BUILD_FILE ""
#endif
#ifndef HD_WEB_ENGINE_INSTALL_DIR
#define HD_WEB_ENGINE_INSTALL_DIR ""
#endif
#ifndef HD_WEB_ENGINE_INSTALL_RELATIVE
#define HD_WEB_ENGINE_INSTALL_RELATIVE ""
#endif

namespace hd {
namespace {

struct Loaded {
    bool tried = false;
    const WebEngineTable* table = nullptr;
    QString error;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

using Entry = const WebEngineTable* (*)();

// Opened after the application exists, Qt WebEngine warns that the shared GL context should have
// been asked for before the application (and Qt, that the attribute saying so comes late): the
// module sets that context up itself (see its entry point), so those two warnings are not passed
// on while the module opens.
QtMessageHandler& previous_handler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

void drop_late_start_warnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
         message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set before"))))
        return;
    if (QtMessageHandler previous = previous_handler())
        previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// The table behind an opened module, or nullptr with `error` set.
const WebEngineTable* table_of(void* handle, const QString& file, QString* error) {
    auto entry = reinterpret_cast<Entry>(dlsym(handle, WEB_ENGINE_ENTRY));
    if (!entry) {
        *error = QStringLiteral("%1 has no entry point %2").arg(file, QLatin1String(WEB_ENGINE_ENTRY));
        return nullptr;
    }
    const WebEngineTable* table = entry();
    if (!table || table->version != WEB_ENGINE_TABLE_VERSION) {
        *error = QStringLiteral("%1 belongs to another build of Harrowdeck").arg(file);
        return nullptr;
    }
    return table;
}

const WebEngineTable* find_module(QString* error) {
    const QStringList files = web_engine_candidates();
    if (qEnvironmentVariableIsEmpty(WEB_ENGINE_VARIABLE)) {
        // Already in the process (a program linked with it): that copy, never a second one.
        if (void* handle = dlopen(WEB_ENGINE_FILE, RTLD_NOW | RTLD_NOLOAD))
            return table_of(handle, QString::fromLatin1(WEB_ENGINE_FILE), error);
    }
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) continue;
        // Every symbol bound now: a module that does not fit this program fails here, with a
        // reason, instead of at some later call.
        void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *error = QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        return table_of(handle, file, error);
    }
    *error = QStringLiteral("%1 was not found (looked for %2)")
                 .arg(QLatin1String(WEB_ENGINE_FILE), files.join(QStringLiteral(", ")));
    return nullptr;
}

const WebEngineTable* open_module(QString* error) {
    previous_handler() = qInstallMessageHandler(&drop_late_start_warnings);
    const WebEngineTable* table = find_module(error);
    qInstallMessageHandler(previous_handler());
    return table;
}

} // namespace

QStringList web_engine_candidates() {
    // Set but empty counts as unset.
    if (!qEnvironmentVariableIsEmpty(WEB_ENGINE_VARIABLE)) return {qEnvironmentVariable(WEB_ENGINE_VARIABLE)};
    const QString file = QString::fromLatin1(WEB_ENGINE_FILE);
    QStringList out;
    auto add = [&out](const QString& path) {
        if (path.isEmpty()) return;
        const QString clean = QDir::cleanPath(path);
        if (!out.contains(clean)) out << clean;
    };
    const QString exe_dir = QCoreApplication::applicationDirPath();
    if (!exe_dir.isEmpty()) {
        add(exe_dir + QLatin1Char('/') + file);
        if (qstrlen(HD_WEB_ENGINE_INSTALL_RELATIVE) > 0)
            add(exe_dir + QLatin1Char('/') + QLatin1String(HD_WEB_ENGINE_INSTALL_RELATIVE) +
                QLatin1Char('/') + file);
    }
    if (qstrlen(HD_WEB_ENGINE_INSTALL_DIR) > 0)
        add(QLatin1String(HD_WEB_ENGINE_INSTALL_DIR) + QLatin1Char('/') + file);
    add(QString::fromLocal8Bit(HD_WEB_ENGINE_BUILD_FILE));
    return out;
}

const WebEngineTable* web_engine() {
    Loaded& state = loaded();
    if (state.tried) return state.table;
    state.tried = true;
    state.table = open_module(&state.error);
    if (!state.table)
        std::fprintf(stderr, "Harrowdeck: the web engine could not be loaded: %s\n",
                     state.error.toLocal8Bit().constData());
    return state.table;
}

QString web_engine_error() {
    return loaded().error;
}

bool web_engine_loaded() {
    return loaded().table != nullptr;
}

} // namespace hd
