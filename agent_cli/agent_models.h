#pragma once
// The models each agent CLI offers in a picker (the chat's, a task card's, a phone's), with a
// blurb for every choice but Default, and the short names of the model ids the CLIs report.
#include <QString>
#include <array>
#include <utility>

namespace hd {

using ModelChoice = std::pair<QString, QString>; // (alias or model id, label)
using Blurb = std::pair<QString, QString>;       // (alias or model id / tool name, text)

extern const std::array<ModelChoice, 5> MODEL_CHOICES;
extern const std::array<Blurb, 4> MODEL_BLURBS;
// The label of a Claude Code alias ("" for none outside the table).
QString model_label(const QString& alias);
QString model_blurb(const QString& alias);

extern const std::array<ModelChoice, 6> CODEX_MODEL_CHOICES;
extern const std::array<Blurb, 5> CODEX_MODEL_BLURBS;
QString codex_model_blurb(const QString& model_id);

// A short label for a Claude model id ("claude-sonnet-4-5-20250929" -> "Sonnet 4.5").
QString model_name(const QString& model_id);
// The picker label of a Codex model id; the id itself when unknown; "" for "".
QString codex_model_name(const QString& model_id);

} // namespace hd
