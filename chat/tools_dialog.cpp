/*
 * Builds a dialog with one check box per tool and turns the ticks back into a tool set. The
 * constructor settles `listed_` first, and the boxes, the preset buttons and selected() all work
 * from it. `boxes_` maps each listed name to its box, so a name in `listed_` must have an entry
 * there. The presets go through tick_only(), and selected() reads the boxes afterwards.
 */
#include "chat/tools_dialog.h"

#include "base/palette.h"
#include "chat/chat_options.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hd {

namespace {

// A name the table lacks gives an empty string, so a tool known only from `available` is listed
// without a description.
QString blurb_of(const QString& tool) {
    for (const auto& [name, blurb] : TOOL_INFO)
        if (name == tool) return blurb;
    return {};
}

} // namespace

ToolsDialog::ToolsDialog(const ToolSet& current, QWidget* parent, const std::optional<QStringList>& available)
    : QDialog(parent) {
    // An empty list counts as no list and falls back to the table. Duplicates must go because
    // `boxes_` holds one box per name: a repeated name would show two boxes, and only the later
    // one would be read.
    if (available && !available->isEmpty()) {
        listed_ = *available;
        listed_.removeDuplicates();
    } else {
        for (const auto& entry : TOOL_INFO)
            listed_ << entry.first;
    }
    setWindowTitle(QStringLiteral("Tools"));
    resize(440, 560);
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Which built-in tools this conversation may use. An unchecked tool isn't "
                       "refused when tried \u2014 it doesn't exist as far as the model knows, so it "
                       "can't reach for one anyway.\n\nApplies on the next message, restarting the "
                       "process to get there \u2014 the same as switching models."),
        this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* list = new QVBoxLayout(body);
    list->setSpacing(2);
    for (const QString& tool : listed_) {
        const QString blurb = blurb_of(tool);
        auto* box = new QCheckBox(tool, body);
        box->setObjectName(tool);
        // No current set means no restriction, so every box starts ticked.
        box->setChecked(!current || current->contains(tool));
        box->setToolTip(blurb);
        list->addWidget(box);
        auto* label = new QLabel(blurb, body);
        label->setWordWrap(true);
        label->setContentsMargins(22, 0, 0, 6);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colors().TEXT_MUTED));
        list->addWidget(label);
        boxes_.insert(tool, box);
    }
    list->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* sets = new QHBoxLayout();
    auto add_set = [&](const QString& caption, QStringList names) {
        auto* button = new QPushButton(caption, this);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // press a preset instead of OK.
        button->setAutoDefault(false);
        // `names` is captured by copy because the click comes long after the constructor's locals
        // are gone.
        connect(button, &QPushButton::clicked, this, [this, names] { tick_only(names); });
        sets->addWidget(button);
    };
    const QStringList all = listed_;
    QStringList defaults;
    for (const QString& name : DEFAULT_TOOLS)
        if (listed_.contains(name)) defaults << name;
    add_set(QStringLiteral("All"), all);
    add_set(QStringLiteral("Coding defaults"), defaults);
    add_set(QStringLiteral("None"), {});
    sets->addStretch(1);
    column->addLayout(sets);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// Boxes not named are unticked, so an empty list clears them all. Names without a box are ignored.
void ToolsDialog::tick_only(const QStringList& names) {
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
        it.value()->setChecked(names.contains(it.key()));
}

ToolSet ToolsDialog::selected() const {
    QStringList names;
    for (const QString& name : listed_)
        if (boxes_.value(name)->isChecked()) names << name;
    // With three tools listed, three ticks give no value (no restriction), two give a list of two,
    // and none gives an empty list, which is not the same as no value.
    if (names.size() == listed_.size()) return std::nullopt;
    names.sort(); // a tool set is kept sorted by character code
    return names;
}

} // namespace hd
