/*
 * Holds the model tables behind the pickers and turns reported model ids into short labels. Table
 * reads share one linear lookup that gives an empty string on a miss, and callers build on that.
 * Claude ids are taken apart by pattern, so an id outside the table can still get a name, while
 * Codex ids are matched whole against the picker rows.
 */
#include "agent_cli/agent_models.h"

#include <QRegularExpression>
#include <algorithm>

namespace hd {

namespace {

// Lowercase, because model_name() compares them with a lowercased id. A family needs no picker row
// to be recognised: mythos has none.
const std::array<QString, 5> FAMILIES = {QStringLiteral("opus"), QStringLiteral("sonnet"),
                                         QStringLiteral("haiku"), QStringLiteral("fable"),
                                         QStringLiteral("mythos")};

template <typename Table> QString lookup(const Table& table, const QString& key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return {};
}

} // namespace

const std::array<ModelChoice, 5> MODEL_CHOICES = {{
    {QString(), QStringLiteral("Default")},
    {QStringLiteral("opus"), QStringLiteral("Opus")},
    {QStringLiteral("sonnet"), QStringLiteral("Sonnet")},
    {QStringLiteral("haiku"), QStringLiteral("Haiku")},
    {QStringLiteral("fable"), QStringLiteral("Fable")},
}};

const std::array<Blurb, 4> MODEL_BLURBS = {{
    {QStringLiteral("opus"), QStringLiteral("most capable · heaviest usage")},
    {QStringLiteral("sonnet"), QStringLiteral("most work, far less usage than Opus")},
    {QStringLiteral("haiku"), QStringLiteral("quickest and cheapest · narrow steps")},
    {QStringLiteral("fable"), QStringLiteral("1M-token window")},
}};

QString model_label(const QString& alias) {
    return lookup(MODEL_CHOICES, alias);
}
QString model_blurb(const QString& alias) {
    return lookup(MODEL_BLURBS, alias);
}

const std::array<ModelChoice, 6> CODEX_MODEL_CHOICES = {{
    {QString(), QStringLiteral("Default")},
    {QStringLiteral("gpt-5.6-terra"), QStringLiteral("Terra")},
    {QStringLiteral("gpt-5.6-luna"), QStringLiteral("Luna")},
    {QStringLiteral("gpt-5.5"), QStringLiteral("5.5")},
    {QStringLiteral("gpt-5.4"), QStringLiteral("5.4")},
    {QStringLiteral("gpt-5.4-mini"), QStringLiteral("5.4 Mini")},
}};

const std::array<Blurb, 5> CODEX_MODEL_BLURBS = {{
    {QStringLiteral("gpt-5.6-terra"), QStringLiteral("balanced agentic coding model for everyday work")},
    {QStringLiteral("gpt-5.6-luna"), QStringLiteral("fast and affordable agentic coding model")},
    {QStringLiteral("gpt-5.5"),
     QStringLiteral("frontier model for complex coding, research, and real-world work")},
    {QStringLiteral("gpt-5.4"), QStringLiteral("strong model for everyday coding")},
    {QStringLiteral("gpt-5.4-mini"),
     QStringLiteral("small, fast, and cost-efficient for simpler coding tasks")},
}};

QString codex_model_blurb(const QString& model_id) {
    return lookup(CODEX_MODEL_BLURBS, model_id);
}
QString model_name(const QString& model_id) {
    const QString stripped = model_id.trimmed();
    if (stripped.isEmpty()) return {};
    QString id = stripped.toLower();
    if (id.startsWith(QLatin1String("claude-"))) id = id.mid(7);
    QStringList parts = id.split(QLatin1Char('-'));
    static const QRegularExpression date(QStringLiteral("^[0-9]{8}$"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The date has to go before the version is gathered, or "claude-sonnet-4-5-20250929" would
    // become "Sonnet 4.5.20250929".
    if (!parts.isEmpty() && date.match(parts.last()).hasMatch()) parts.removeLast();
    QString family;
    for (const QString& part : parts) {
        if (std::find(FAMILIES.begin(), FAMILIES.end(), part) != FAMILIES.end()) {
            family = part;
            break;
        }
    }
    // Returns the trimmed input rather than `id`, so an unknown model keeps its capitals and its
    // "claude-" prefix.
    if (family.isEmpty()) return stripped;
    // Takes all-digit parts from either side of the family: "claude-3-5-haiku-20241022" leaves 3,
    // 5 and haiku, which gives "Haiku 3.5".
    QStringList version;
    for (const QString& part : parts)
        if (digits.match(part).hasMatch()) version << part;
    const QString label =
        family.left(1).toUpper() + family.mid(1) + QLatin1Char(' ') + version.join(QLatin1Char('.'));
    // Without version digits the label ends in a blank: "opus" gives "Opus " here, and the loop
    // trims it.
    QString out = label;
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

QString codex_model_name(const QString& model_id) {
    const QString id = model_id.trimmed();
    // Has to come before the lookup: the empty key is the Default row, so an empty id would be
    // named "Default".
    if (id.isEmpty()) return {};
    const QString label = lookup(CODEX_MODEL_CHOICES, id);
    return label.isEmpty() ? id : label;
}

} // namespace hd
