/*
 * Builds a tick box that opens into its questions and a folder box, and gathers what was entered
 * into one Pick. The questions are laid out once, from the template's choices, and the answer
 * boxes are kept in that same order, which is how pick() matches them up again by index. Edits in
 * the row end in changed(), which carries no data, so a listener reads the state back through
 * ticked() and pick().
 */
#include "project_tools/template_row.h"

#include "base/palette.h"
#include "project_tools/form_parts.h"
#include "project_tools/new_project_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace hd {

using namespace form_parts;

// The row stores a reference to the template, not a copy, so the template must outlive the row.
TemplateRow::TemplateRow(const Template& t, QWidget* parent) : QWidget(parent), tmpl_(t) {
    setObjectName(QStringLiteral("template_") + t.key);
    const Colors& c = colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    tick_ = new QCheckBox(t.label, this);
    tick_->setObjectName(QStringLiteral("tick"));
    tick_->setToolTip(template_tooltip(t));
    tick_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(tick_);

    questions_ = new QWidget(this);
    auto* qcol = new QVBoxLayout(questions_);
    qcol->setContentsMargins(22, 0, 0, 0);
    qcol->setSpacing(2);
    for (const Choice& choice : t.choices) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        auto* label = small_label(choice.label, c.TEXT_DIM, 11, questions_);
        label->setFixedWidth(80);
        label->setToolTip(choice.tip);
        auto* box = new ArrowCombo(questions_);
        box->setFixedWidth(240);
        box->setToolTip(choice.tip);
        for (int i = 0; i < int(choice.options.size()); ++i) {
            box->addItem(choice.options[size_t(i)].label, choice.options[size_t(i)].key);
            box->setItemData(i, choice.options[size_t(i)].blurb, Qt::ToolTipRole);
        }
        row->addWidget(label);
        row->addWidget(box);
        row->addStretch(1);
        qcol->addLayout(row);
        // The first option is the one a filled combo box starts on, so its blurb is shown here by
        // hand. Each choice therefore needs at least one option.
        auto* blurb = small_label(choice.options.front().blurb, c.TEXT_MUTED, 11, questions_);
        blurb->setWordWrap(true);
        // The left margin of 86 is the label's 80 plus the row's spacing of 6, which lines the
        // blurb up under the combo box.
        blurb->setContentsMargins(86, 0, 0, 4);
        qcol->addWidget(blurb);
        box->setObjectName(QStringLiteral("answer%1").arg(answers_.size()));
        answers_.push_back(box);
        blurb->setObjectName(QStringLiteral("explanation%1").arg(explanations_.size()));
        explanations_.push_back(blurb);
        // Connected only after the items are in, because adding the first one already changes the
        // index and would emit changed() during construction. The captured choice is the
        // template's own element. An index of -1, for no selection, leaves the old blurb standing.
        connect(box, &QComboBox::currentIndexChanged, this, [this, blurb, box, &choice](int index) {
            if (index >= 0 && index < int(choice.options.size()))
                blurb->setText(choice.options[size_t(index)].blurb);
            Q_UNUSED(box);
            emit changed();
        });
    }
    column->addWidget(questions_);

    folder_line_ = new QWidget(this);
    auto* frow = new QHBoxLayout(folder_line_);
    frow->setContentsMargins(22, 0, 0, 0);
    frow->setSpacing(6);
    frow->addWidget(small_label(QStringLiteral("Folder"), c.TEXT_MUTED, 11, folder_line_));
    folder_ = new QLineEdit(t.folder, folder_line_);
    folder_->setObjectName(QStringLiteral("folder"));
    folder_->setFixedWidth(190);
    folder_->setPlaceholderText(QStringLiteral("the project folder"));
    folder_->setToolTip(folder_tooltip(t));
    effect_ = small_label(effect_line(t, t.folder), c.TEXT_MUTED, 11, folder_line_);
    effect_->setObjectName(QStringLiteral("effect"));
    frow->addWidget(folder_);
    frow->addWidget(effect_, 1);
    column->addWidget(folder_line_);

    // The parts are shown or hidden before changed() goes out, so a listener that measures the row
    // sees its new layout.
    connect(tick_, &QCheckBox::toggled, this, [this] {
        refresh();
        emit changed();
    });
    connect(folder_, &QLineEdit::textChanged, this, [this] {
        show_effect();
        emit changed();
    });
    refresh();
}

void TemplateRow::show_effect() {
    effect_->setText(effect_line(tmpl_, folder_->text()));
}

bool TemplateRow::ticked() const {
    return tick_->isChecked();
}

void TemplateRow::set_choose_folders(bool on) {
    choose_folders_ = on;
    refresh();
}

// Hiding keeps the values: a row unticked and ticked again still has its answers and folder.
void TemplateRow::refresh() {
    questions_->setVisible(ticked() && !tmpl_.choices.empty());
    folder_line_->setVisible(ticked() && choose_folders_);
}

// Does not look at the tick, so the caller checks ticked() first. The folder text counts even
// while its line is hidden. The Pick points at the template.
Pick TemplateRow::pick() const {
    Pick p(&tmpl_, clean_folder(folder_->text()));
    for (size_t i = 0; i < tmpl_.choices.size() && i < answers_.size(); ++i)
        p.choices[tmpl_.choices[i].key] = answers_[i]->currentData().toString();
    // The password is made once with the row, so repeated calls return the same one.
    p.database_password = password_;
    return p;
}

} // namespace hd
