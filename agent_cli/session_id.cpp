/*
 * Accepts only 8-4-4-4-12 hex digits, either case; \z, unlike $, also refuses a trailing line
 * break.
 */
#include "agent_cli/session_id.h"

#include <QRegularExpression>

namespace hd {

bool is_session_id(const QString& id) {
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\z"));
    return uuid.match(id).hasMatch();
}

} // namespace hd
