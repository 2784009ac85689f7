#include "shell/sidebar_text.h"

namespace hd {

MetaLine project_meta_line(const std::optional<Usage>& usage, bool missing) {
    if (missing) return {QStringLiteral("path missing"), true};
    // Counts below zero or beyond any real one come from a damaged file: not shown as numbers.
    auto plausible = [](long long n) { return n > 0 && n <= MAX_TOKEN_COUNT; };
    if (!usage || !plausible(usage->context)) return {QStringLiteral("no session"), false};
    QString text = QStringLiteral("ctx ") + fmt_tokens(usage->context);
    if (plausible(usage->output)) text += QStringLiteral(" · out ") + fmt_tokens(usage->output);
    return {text, false};
}

void Pulse::step() {
    // Small tolerances keep the float steps from missing an end by a hair.
    if (rising) {
        opacity += STEP;
        if (opacity >= HIGH - 1e-9) {
            opacity = HIGH;
            rising = false;
        }
    } else {
        opacity -= STEP;
        if (opacity <= LOW + 1e-9) {
            opacity = LOW;
            rising = true;
        }
    }
}

} // namespace hd
