/*
 * Locates a shared library and opens it with dlopen. open_module first asks for a copy already
 * loaded, then walks the list from module_candidates and stops at the first regular file. A set
 * environment variable skips the loaded-copy check and becomes the sole candidate.
 */
#include "base/module_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

// Where the build puts the modules and where an install puts them (set by base/CMakeLists.txt).
#ifndef HD_MODULE_BUILD_DIR
#define HD_MODULE_BUILD_DIR ""
#endif
#ifndef HD_MODULE_INSTALL_DIR
#define HD_MODULE_INSTALL_DIR ""
#endif
#ifndef HD_MODULE_INSTALL_RELATIVE
#define HD_MODULE_INSTALL_RELATIVE ""
#endif

namespace hd {

QStringList module_candidates(const QString& file_name, const char* variable) {
    // Set but empty counts as unset.
    if (!qEnvironmentVariableIsEmpty(variable)) return {qEnvironmentVariable(variable)};
    QStringList out;
    // Skips empty folders and paths already listed, so an earlier place keeps its rank. Cleaning
    // first makes different spellings of one path compare equal.
    auto add = [&out, &file_name](const QString& dir) {
        if (dir.isEmpty()) return;
        const QString clean = QDir::cleanPath(dir + QLatin1Char('/') + file_name);
        if (!out.contains(clean)) out << clean;
    };
    const QString exe_dir = QCoreApplication::applicationDirPath();
    if (!exe_dir.isEmpty()) {
        add(exe_dir);
        if (qstrlen(HD_MODULE_INSTALL_RELATIVE) > 0)
            add(exe_dir + QLatin1Char('/') + QLatin1String(HD_MODULE_INSTALL_RELATIVE));
    }
    add(QLatin1String(HD_MODULE_INSTALL_DIR));
    add(QString::fromLocal8Bit(HD_MODULE_BUILD_DIR));
    return out;
}

OpenedModule open_module(const QString& file_name, const char* variable) {
    OpenedModule out;
    if (qEnvironmentVariableIsEmpty(variable)) {
        // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the
        // process. The file reported is then the bare name, not a path.
        if (void* handle = dlopen(QFile::encodeName(file_name).constData(), RTLD_NOW | RTLD_NOLOAD)) {
            out.handle = handle;
            out.file = file_name;
            return out;
        }
    }
    const QStringList files = module_candidates(file_name, variable);
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) continue;
        out.file = file;
        out.handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!out.handle) out.error = QString::fromLocal8Bit(dlerror());
        // Returns even when dlopen failed: a file that exists but does not load ends the search,
        // and its error is kept.
        return out;
    }
    out.error =
        QStringLiteral("%1 was not found (looked for %2)").arg(file_name, files.join(QStringLiteral(", ")));
    return out;
}

} // namespace hd
