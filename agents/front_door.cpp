// The front door and the flow build request.
#include "agents/front_door.h"

#include "agents/prompt_edit.h"
#include "base/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd {

// Builds the request purely as text and sends nothing. Each entry in `lines` becomes one line of
// the result, and an empty QString() entry becomes the blank line that parts two sections. Only
// the sentence is trimmed; the title and the agent names go in exactly as given.
QString flow_build_request(const QString& sentence, const QString& title, const QStringList& agent_names,
                           const Json& flow_dict) {
    QStringList lines;
    lines << QStringLiteral("Build a harrowdeck agent flow.");
    lines << QString() << QStringLiteral("What it should do:") << sentence.trimmed();
    // The + joins bind tighter than <<, so this whole paragraph is a single entry and stays on one
    // line. Because the title is concatenated and not filled in through arg(), a title holding
    // something like "%1" comes through unchanged.
    lines
        << QString()
        << QStringLiteral(
               "Read the `harrowdeck` skill's *agents* panel kind, then edit the panel titled \"") +
               title +
               QStringLiteral(
                   "\" in .harrowdeck/workspace.json: one task per job, each naming an agent and the prompt "
                   "to give it, wired with links, laid out left to right. A task is told what the tasks "
                   "feeding into it produced, and can place that with {{input}}. Keep the ids of tasks "
                   "that are already there. The panel is open and adopts the file as soon as you save it, "
                   "so there is nothing to restart.");
    // With agents "a" and "b" this reads "Agents installed in this project: a, b. Agents live
    // in…"; an empty list reads "none", so the sentence stays whole.
    lines << QString()
          << QStringLiteral("Agents installed in this project: ") +
                 (agent_names.isEmpty() ? QStringLiteral("none") : agent_names.join(QStringLiteral(", "))) +
                 QString::fromUtf8(
                     ". Agents live in .claude/agents/*.md — write a new one there if the flow needs one "
                     "that does not exist yet.");
    // The flow goes in as it stands because the request asks for existing task ids to be kept, and
    // these are the ids meant. The fence marks where the JSON starts and ends.
    lines << QString() << QStringLiteral("It currently holds:") << QStringLiteral("```json")
          << QString::fromStdString(dump_json(flow_dict)) << QStringLiteral("```");
    return lines.join(QLatin1Char('\n'));
}

FrontDoor::FrontDoor(const QString& accent, int font_px, QWidget* parent) : QWidget(parent), accent_(accent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column_box = new QWidget(this);
    column_box->setMinimumWidth(240);
    column_box->setMaximumWidth(460);
    auto* column = new QVBoxLayout(column_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Stretches of 1, 3 and 1 centre the column and aim to give it three fifths of the width,
    // within its limits: of 1000 px it would get 600, but the maximum holds it at 460.
    outer->addStretch(1);
    outer->addWidget(column_box, 3);
    outer->addStretch(1);

    heading_ = new QLabel(QStringLiteral("What do you want done?"), column_box);
    explanation_ = new QLabel(
        QString::fromUtf8("Describe it the way you would to a colleague. Claude Code turns it into "
                          "steps — each one an agent you can rename, re-word or re-wire afterwards."),
        column_box);
    explanation_->setWordWrap(true);
    box_ = new PromptEdit(QString(), font_px, column_box, true);
    box_->setObjectName(QStringLiteral("frontDoorBox"));
    box_->setFixedHeight(88);
    box_->setPlaceholderText(
        QStringLiteral("e.g. look over my last commit for bugs, then write tests for whatever it changed"));
    build_button_ = new QPushButton(QStringLiteral("Build it"), column_box);
    build_button_->setObjectName(QStringLiteral("frontDoorBuild"));
    build_button_->setFixedHeight(26);
    build_button_->setCursor(Qt::PointingHandCursor);
    blank_button_ = new QPushButton(QStringLiteral("or start with a blank task"), column_box);
    blank_button_->setObjectName(QStringLiteral("frontDoorBlank"));
    blank_button_->setFlat(true);
    blank_button_->setCursor(Qt::PointingHandCursor);
    blank_button_->setToolTip(QStringLiteral("Place an empty task and write the prompt yourself"));
    note_ = new QLabel(column_box);
    note_->setObjectName(QStringLiteral("frontDoorNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->hide();

    // Spare height is split 2 to 3, so the content sits a little above the middle: of 100 spare
    // pixels, 40 go above and 60 below.
    column->addStretch(2);
    column->addWidget(heading_);
    column->addWidget(explanation_);
    column->addWidget(box_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addWidget(build_button_);
    buttons->addWidget(blank_button_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(note_);
    column->addStretch(3);

    // The button and the box's own run request share one slot, so the check for empty text covers
    // both.
    connect(build_button_, &QPushButton::clicked, this, &FrontDoor::press_build);
    connect(box_, &PromptEdit::runRequested, this, &FrontDoor::press_build);
    connect(blank_button_, &QPushButton::clicked, this, &FrontDoor::blank);
    // Editing clears a leftover hint, such as the one press_build shows for an empty box. While
    // waiting, the note describes the running job and has to survive edits.
    connect(box_, &QPlainTextEdit::textChanged, this, [this] {
        if (!waiting_) show_note(QString());
    });
    // Must come last: restyle uses the labels, both buttons, the note and the box, so all of them
    // have to exist by now.
    restyle(accent);
}

// Hands the trimmed text to whoever listens to build(). It doesn't enter the waiting state itself;
// that takes a separate call to waiting(true).
void FrontDoor::press_build() {
    const QString text = box_->toPlainText().trimmed();
    // Text of only spaces or newlines is empty after trimming, so it gets the hint and no signal
    // is emitted.
    if (text.isEmpty()) {
        focus_input();
        show_note(QString::fromUtf8("Say what you want done first — one sentence is enough."));
        return;
    }
    emit build(text);
}

void FrontDoor::show_note(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

void FrontDoor::focus_input() {
    box_->setFocus();
}

// Switches the button and the note together; the text in the box is left alone. Either way the
// note is replaced, and waiting(false) clears it, so a message meant to stay after the wait must
// be shown after this call, not before.
void FrontDoor::waiting(bool on) {
    waiting_ = on;
    build_button_->setEnabled(!on);
    build_button_->setText(on ? QString::fromUtf8("Claude is writing it…") : QStringLiteral("Build it"));
    show_note(on ? QString::fromUtf8(
                       "Claude Code has the job — it's working in the terminal beside this panel. The "
                       "tasks appear here the moment it saves them.")
                 : QString());
}

// Reaches only the prompt box; the other texts have fixed pixel sizes written in restyle.
void FrontDoor::set_font_size(int px) {
    box_->set_font_px(px);
}

// An empty accent keeps the last one, so calling this without an argument just applies the current
// palette again. The colours are fetched on each call and not stored.
void FrontDoor::restyle(const QString& accent) {
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    heading_->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 600;").arg(c.TEXT));
    explanation_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c.TEXT_DIM));
    // The accent fills %1 in both the normal and the hover rule, so hovering doesn't change the
    // background. The disabled rule gives the look seen during waiting(true).
    build_button_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 3px 18px; "
                       "border-radius: 5px; font-size: 11px; font-weight: 600; }"
                       "QPushButton:hover { background: %1; }"
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(accent_, c.SURFACE_CANVAS_BOTTOM, c.SURFACE_HOVER, c.TEXT_MUTED));
    blank_button_->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                       "font-size: 11px; text-align: left; } QPushButton:hover { color: %2; }")
            .arg(c.TEXT_MUTED, c.TEXT_DIM));
    note_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
    box_->restyle();
}

} // namespace hd
