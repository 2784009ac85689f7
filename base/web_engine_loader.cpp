#include "base/web_engine_loader.h"

#include "base/module_files.h"

#include <QCoreApplication>
#include <cstdio>
#include <dlfcn.h>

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
    const OpenedModule module = open_module(QString::fromLatin1(WEB_ENGINE_FILE), WEB_ENGINE_VARIABLE);
    if (!module.handle) {
        *error = module.error;
        return nullptr;
    }
    return table_of(module.handle, module.file, error);
}

const WebEngineTable* open_quietly(QString* error) {
    previous_handler() = qInstallMessageHandler(&drop_late_start_warnings);
    const WebEngineTable* table = find_module(error);
    qInstallMessageHandler(previous_handler());
    return table;
}

} // namespace

QStringList web_engine_candidates() {
    return module_candidates(QString::fromLatin1(WEB_ENGINE_FILE), WEB_ENGINE_VARIABLE);
}

const WebEngineTable* web_engine() {
    Loaded& state = loaded();
    if (state.tried) return state.table;
    state.tried = true;
    state.table = open_quietly(&state.error);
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
