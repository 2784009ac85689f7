#pragma once
// The program's optional modules (the web engine, WebRTC) are shared libraries opened the first
// time they are needed, so a window that never uses them does not map them. This finds and opens
// one; what the module hands out is its loader's business.
#include <QString>
#include <QStringList>

namespace hd {

struct OpenedModule {
    void* handle = nullptr; // from dlopen, never closed; nullptr when it could not be opened
    QString file;           // the file opened
    QString error;          // why not, when handle is nullptr
};

// The files tried for the module `file_name`, in order: the file named by the environment
// variable alone when it is set (and not empty); else beside the executable, the install's
// library folder (relative to the executable, then as installed), and the build tree.
QStringList module_candidates(const QString& file_name, const char* variable);
// The first candidate that exists, opened with every symbol bound now (a module that does not fit
// this program fails here, with a reason, not at some later call). A copy already in the process
// (a program linked with it) is that copy, never a second one.
OpenedModule open_module(const QString& file_name, const char* variable);

} // namespace hd
