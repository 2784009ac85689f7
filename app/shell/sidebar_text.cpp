/*
 * Builds the short status line for a project from its token usage, and moves an opacity value up
 * and down between two limits for a pulse.
 */
#include "app/shell/sidebar_text.h"

namespace hd {

// A missing path wins over usage, and an output of zero leaves out the second part.
MetaLine project_meta_line(const std::optional<Usage>& usage, bool missing) {
    if (missing) return {QStringLiteral("path missing"), true};
    if (!usage || usage->context == 0) return {QStringLiteral("no session"), false};
    QString text = QStringLiteral("ctx ") + fmt_tokens(usage->context);
    if (usage->output != 0) text += QStringLiteral(" · out ") + fmt_tokens(usage->output);
    return {text, false};
}

void Pulse::step() {
    // Small tolerances keep the float steps from missing an end by a hair.
    if (rising) {
        opacity += STEP;
        if (opacity >= HIGH - 1e-9) {
            // Clamped to the exact limit before turning round, so rounding errors do not build up
            // from one pulse to the next.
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
