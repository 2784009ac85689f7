// Writing one property back into its file: only the characters of the old value change.
#include "base/atomic_file.h"
#include "base/state_read.h"
#include "base/utf8_text.h"
#include "project_tools/project_info_read.h"

#include <QFileInfo>

using namespace hd::props; // the project-properties records

namespace hd {
namespace stack {
namespace {

// The TOML table a position of the text lies in: the name of the last table header before it,
// its parts joined by dots without quotes or blanks; "" above the first header.
class TableIndex {
  public:
    explicit TableIndex(const QString& text) {
        static const QRegularExpression header(QStringLiteral(R"(^[ \t]*\[\[?([^\]\r\n]+)\]\]?)"),
                                               QRegularExpression::MultilineOption);
        auto it = header.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            headers_.push_back({m.capturedStart(0), normalise(m.captured(1))});
        }
    }
    QString table_at(qsizetype pos) const {
        QString name;
        for (const auto& [start, table] : headers_) {
            if (start > pos) break;
            name = table;
        }
        return name;
    }

  private:
    static QString normalise(const QString& raw) {
        QStringList parts;
        for (QString part : raw.split(QLatin1Char('.'))) {
            part = part.trimmed();
            parts << unquote(part);
        }
        return parts.join(QLatin1Char('.'));
    }
    std::vector<std::pair<qsizetype, QString>> headers_;
};

} // namespace

Splice splice(const QByteArray& bytes, const Field& field, const QString& replacement) {
    Splice out;
    std::vector<qsizetype> offsets;
    const QString text = decode_utf8(bytes, &offsets);
    const QRegularExpression re = regex(field.pattern, field.flags);
    if (!re.isValid() || re.captureCount() < 1) {
        out.bytes = bytes;
        return out;
    }
    std::optional<TableIndex> tables;
    QRegularExpression skip;
    if (!field.skip_tables.isEmpty()) {
        tables.emplace(text);
        skip = regex(field.skip_tables);
    }
    const bool all_equal = field.mode == QLatin1String("all_equal");
    const QByteArray value = replacement.toUtf8();
    qsizetype kept_from = 0; // the first byte not yet copied
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(1) < 0) continue;
        if (all_equal && unquote(m.captured(1).trimmed()) != field.value) continue;
        if (tables && skip.isValid() && skip.match(tables->table_at(m.capturedStart(1))).hasMatch()) continue;
        const qsizetype from = offsets[size_t(m.capturedStart(1))];
        const qsizetype to = offsets[size_t(m.capturedEnd(1))];
        out.bytes += bytes.mid(kept_from, from - kept_from);
        out.bytes += value;
        kept_from = to;
        ++out.replaced;
        if (!all_equal) break;
    }
    out.bytes += bytes.mid(kept_from);
    return out;
}

} // namespace stack

QString write_field(const Field& field, const QString& value) {
    const QString v = value.trimmed();
    if (!field.editable()) return QStringLiteral("this value can't be edited from here");
    if (!field.validate.isEmpty() && !stack::full_match(v, field.validate))
        return field.hint.isEmpty() ? QStringLiteral("%1 is not in the expected form").arg(field.label)
                                    : field.hint;
    if (v == field.value) return {};
    const QString name = QFileInfo(field.path).fileName();
    // The file as it is now, not as it was when the folder was inspected.
    const FileRead file = read_regular_file(field.path);
    if (file.status != ReadStatus::Ok || file.bytes.isEmpty())
        return QStringLiteral("could not read %1").arg(name);
    QString encoded = stack::encode_value(v, field.encode);
    if (field.encode == QLatin1String("env")) {
        // A value the file keeps between quotes stays between them.
        const QString old = stack::first_match(decode_utf8(file.bytes), field.pattern, field.flags);
        encoded = stack::env_form(v, stack::env_quote(old));
    }
    const stack::Splice result = stack::splice(file.bytes, field, encoded);
    if (result.replaced == 0)
        return QStringLiteral("%1 is no longer where it was in %2").arg(field.label, name);
    const WriteResult written = write_user_file(field.path, result.bytes, QStringLiteral(".harrowdeck.tmp"));
    if (!written) return QStringLiteral("could not write %1: %2").arg(name, written.reason);
    return {};
}

} // namespace hd
