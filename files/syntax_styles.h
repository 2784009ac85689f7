#pragma once
// The named colour styles of the highlighter: a colour, bold and italic per token type. A type a
// style does not name takes its nearest named ancestor's look ("" at worst).
#include <QString>
#include <QStringList>
#include <map>

namespace hd::syntax {

struct TokenStyle {
    QString color; // "#rrggbb", empty for none
    bool bold = false;
    bool italic = false;
};

using Style = std::map<QString, TokenStyle>;

// The style of that name, or none.
const Style* style_by_name(const QString& name);
QStringList style_names();
// The look a token type gets in a style, walking up the type's ancestors.
TokenStyle style_for(const Style& style, const QString& type);

} // namespace hd::syntax
