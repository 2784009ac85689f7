/*
 * Runs the project inspection on the folder and returns its description as UTF-8 bytes.
 */
#include "shell/agent_context_app_settings.h"

#include "project_tools/project_info.h"

using namespace hd::props; // the project-properties records

namespace hd {

QByteArray describe_app_settings(const QString& root) {
    return describe(inspect(root)).toUtf8();
}

} // namespace hd
