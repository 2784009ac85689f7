// A task card on the flow canvas, with its ports and resize grip.
#include "agents/task_card.h"

#include "agents/findings_list.h"
#include "agents/prompt_edit.h"
#include "agents/task_launcher.h"
#include "base/palette.h"
#include "chat/chat_options.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace hd {

namespace {

// Shows one task as a card and writes the user's changes straight into the Task it points at, then
// raises edited or moved. The sync methods go the other way and refill the pickers, title and
// description from that Task. Running, stopping, copying and deleting are only asked for by
// signal; the owner reports back through set_busy, set_status and show_result. Colours are worked
// out in restyle from the present state, so a change of state ends there.
constexpr int ABOUT_CLAMP = 120;
// The same yellow that status_color gives for RUNNING; the Stop button and the dot match only
// while both are alike.
const char* const RUNNING_YELLOW = "#facc15";

QString collapse_ws(const QString& s) {
    return s.simplified();
}

} // namespace

// An unknown or empty status falls through to the muted colour.
QString status_color(const QString& status) {
    if (status == QLatin1String(RUNNING)) return QStringLiteral("#facc15");
    if (status == QLatin1String(OK)) return QStringLiteral("#4ade80");
    if (status == QLatin1String(FAILED)) return QStringLiteral("#f87171");
    if (status == QLatin1String(STOPPED)) return QStringLiteral("#a1a1aa");
    return colors().TEXT_MUTED;
}

// Rounds to the nearest multiple of GRID. floor keeps the remainder from 0 to GRID - 1 for
// negative values too, and doubling it avoids halves. An exact tie goes down when the lower line
// is a multiple of 16, otherwise up. With a grid of 8, for example, 4 goes to 0 and 12 goes to 16.
int snap(int v) {
    const int down = int(std::floor(v / double(GRID))) * GRID;
    const int rest = v - down;
    if (rest * 2 < GRID) return down;
    if (rest * 2 > GRID) return down + GRID;
    return (down % 16 == 0) ? down : down + GRID;
}

// The task pointer must be valid, as its prompt, position and size are read here. Every child is
// created before the sync calls at the end, because these write into the pickers, the description
// and the prompt.
TaskCard::TaskCard(TaskPtr t, const QString& accent_color, const QString& project, AgentProviders providers,
                   int font_px, QWidget* parent)
    : QFrame(parent), task_(std::move(t)), accent_(accent_color), project_path_(project),
      providers_(std::move(providers)), font_px_(font_px) {
    setObjectName(QStringLiteral("taskCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("cardStrip"));
    strip_->setFixedHeight(HDR_H);
    strip_->setCursor(Qt::OpenHandCursor);
    strip_->setToolTip(QStringLiteral("Drag to move this task"));
    strip_->installEventFilter(this);
    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(6);
    dot_ = new QLabel(QString::fromUtf8("●"), strip_);
    label_ = new QLabel(strip_);
    label_->setObjectName(QStringLiteral("cardLabel"));
    label_->setTextFormat(Qt::PlainText);
    // The label takes the stretching part of the strip, so it needs the filter too; otherwise a
    // drag or double-click on the title would not be handled like one beside it.
    label_->installEventFilter(this);
    view_chip_ = new QPushButton(strip_);
    view_chip_->setObjectName(QStringLiteral("cardViewChip"));
    view_chip_->setFixedHeight(16);
    view_chip_->setCursor(Qt::PointingHandCursor);
    view_chip_->setToolTip(QStringLiteral("Switch between the prompt and what this task came back with"));
    view_chip_->hide();
    connect(view_chip_, &QPushButton::clicked, this, &TaskCard::toggle_view);
    run_button_ = new QToolButton(strip_);
    run_button_->setObjectName(QStringLiteral("cardRun"));
    run_button_->setFixedSize(18, 18);
    run_button_->setAutoRaise(true);
    // One button serves both purposes, and busy() is asked at the click, not when the card is
    // built.
    connect(run_button_, &QToolButton::clicked, this, [this] {
        if (busy())
            emit stopRequested(this);
        else
            emit runRequested(this);
    });
    menu_button_ = new QToolButton(strip_);
    menu_button_->setObjectName(QStringLiteral("cardMenu"));
    menu_button_->setText(QString::fromUtf8("⋯"));
    menu_button_->setFixedSize(18, 18);
    menu_button_->setAutoRaise(true);
    connect(menu_button_, &QToolButton::clicked, this, &TaskCard::show_menu);
    row->addWidget(dot_);
    row->addWidget(label_, 1);
    row->addWidget(view_chip_);
    row->addWidget(run_button_);
    row->addWidget(menu_button_);
    column->addWidget(strip_);

    auto* pickers = new QHBoxLayout();
    pickers->setContentsMargins(14, 4, 14, 2);
    pickers->setSpacing(4);
    agent_picker_ = new QComboBox(this);
    agent_picker_->setObjectName(QStringLiteral("cardAgent"));
    agent_picker_->setFixedHeight(20);
    agent_picker_->setToolTip(QStringLiteral("Which agent runs this task"));
    model_picker_ = new QComboBox(this);
    model_picker_->setObjectName(QStringLiteral("cardModel"));
    model_picker_->setFixedHeight(20);
    model_picker_->setToolTip(
        QStringLiteral("Which model runs this task. The first entry leaves it to the agent, or to "
                       "whatever `claude` is set to."));
    pickers->addWidget(agent_picker_, 3);
    pickers->addWidget(model_picker_, 2);
    column->addLayout(pickers);

    auto* about_row = new QHBoxLayout();
    about_row->setContentsMargins(14, 3, 14, 6);
    about_ = new QLabel(this);
    about_->setObjectName(QStringLiteral("cardAbout"));
    about_->setWordWrap(true);
    about_->setTextFormat(Qt::RichText);
    about_->setOpenExternalLinks(false);
    // The link's target is ignored: "more" and "less" both just flip the flag, and draw_about
    // picks the matching text.
    connect(about_, &QLabel::linkActivated, this, [this](const QString&) {
        about_open_ = !about_open_;
        draw_about();
    });
    about_row->addWidget(about_);
    column->addLayout(about_row);

    auto* body_row = new QVBoxLayout();
    body_row->setContentsMargins(14, 0, 14, 7);
    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("cardBody"));
    prompt_ = new PromptEdit(task_->prompt, font_px_, body_);
    prompt_->setObjectName(QStringLiteral("cardPrompt"));
    result_ = new FindingsList(accent_, body_);
    result_->setObjectName(QStringLiteral("cardResult"));
    body_->addWidget(prompt_);
    body_->addWidget(result_);
    body_row->addWidget(body_, 1);
    column->addLayout(body_row, 1);

    // textChanged can also fire when only formatting changed, so the text is compared first and
    // edited is raised for real changes only.
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        if (prompt_->toPlainText() == task_->prompt) return;
        task_->prompt = prompt_->toPlainText();
        sync_title();
        emit edited();
    });
    // The editor raises this even when locked, so a running task is filtered out here.
    connect(prompt_, &PromptEdit::runRequested, this, [this] {
        if (!busy()) emit runRequested(this);
    });
    connect(result_, &FindingsList::todoRequested, this,
            [this](const std::vector<Finding>& f) { emit todoRequested(this, f); });
    connect(result_, &FindingsList::openRequested, this, &TaskCard::openRequested);
    // activated comes only from the user's choice, not from setCurrentIndex, so the sync methods
    // can refill the picker without coming back here.
    connect(agent_picker_, &QComboBox::activated, this, [this](int index) {
        const QString data = agent_picker_->itemData(index).toString();
        // This entry is a command, not an agent. Refilling puts the selection back on the task's
        // own agent before the library is asked for.
        if (data == MANAGE_AGENTS) {
            sync_agents();
            emit libraryRequested();
            return;
        }
        if (data == task_->agent) return;
        task_->agent = data;
        sync_title();
        sync_agents();
        // The unpinned model entry shows the agent's model, so the list depends on the agent just
        // chosen.
        sync_model();
        emit edited();
    });
    connect(model_picker_, &QComboBox::activated, this, [this](int index) {
        const QString data = model_picker_->itemData(index).toString();
        if (data == task_->model) return;
        task_->model = data;
        emit edited();
    });

    // Ports and grip are in no layout; place_handles positions them on each resize.
    in_port_ = new CardPort(QStringLiteral("in"), accent_, this);
    in_port_->setObjectName(QStringLiteral("cardIn"));
    out_port_ = new CardPort(QStringLiteral("out"), accent_, this);
    out_port_->setObjectName(QStringLiteral("cardOut"));
    grip_ = new CornerGrip(GRIP_SIZE, this);
    grip_->setObjectName(QStringLiteral("cardGrip"));
    // Only the out port's drags are passed on, so a link is drawn from an output; the in port
    // serves as the target, lit by set_drop_target.
    connect(out_port_, &CardPort::pressed, this, &TaskCard::linkStarted);
    connect(out_port_, &CardPort::dragged, this, &TaskCard::linkDragged);
    connect(out_port_, &CardPort::dropped, this, &TaskCard::linkDropped);
    // Each step is added to the present size and held at the minimum. The task's size is written
    // along with the widget's, since port_point works from the task alone.
    connect(grip_, &DragHandle::dragMoved, this, [this](QPoint, QPoint step) {
        const int w = std::max(TASK_MIN_W, width() + step.x());
        const int h = std::max(TASK_MIN_H, height() + step.y());
        task_->w = w;
        task_->h = h;
        resize(w, h);
        if (parentWidget()) parentWidget()->update();
        emit moved(); // the canvas refits
    });
    connect(grip_, &DragHandle::dragEnded, this, &TaskCard::moved);

    sync_agents();
    sync_model();
    sync_title();
    setGeometry(task_->x, task_->y, task_->w, task_->h);
    set_editable(true);
    restyle();
}

TaskCard::~TaskCard() = default;

// The list is built from scratch, in the order no agent, the listed agents, an unlisted one, the
// manage entry. It also refreshes the description, which depends on the same agent.
void TaskCard::sync_agents() {
    filling_ = true;
    agent_picker_->clear();
    // This entry holds empty data, so a task without an agent finds it by the same lookup as the
    // others.
    agent_picker_->addItem(QString::fromUtf8(NO_AGENT), QString());
    // The provider functions may be unset; no names function counts as an empty list.
    const QStringList names = providers_.names ? providers_.names() : QStringList();
    for (const QString& n : names)
        agent_picker_->addItem(n, n);
    // An agent that is not listed gets an entry of its own, so refilling the picker does not lose
    // the task's choice.
    const bool unlisted = !task_->agent.isEmpty() && !names.contains(task_->agent);
    // Until the agents have been read, a task's agent is shown as it is, not as missing.
    const bool missing = unlisted && (!providers_.known || providers_.known());
    // While known() says false the bare name is shown; once it says true, or when there is no such
    // function, the suffix is added.
    if (unlisted)
        agent_picker_->addItem(missing ? task_->agent + QString::fromUtf8(" — not installed") : task_->agent,
                               task_->agent);
    agent_picker_->addItem(QString::fromUtf8("Manage agents…"), MANAGE_AGENTS);
    const int at = agent_picker_->findData(task_->agent);
    agent_picker_->setCurrentIndex(at < 0 ? 0 : at);
    agent_picker_->setToolTip(
        missing ? QStringLiteral("`%1` is not installed in this project — install it from the agent "
                                 "library, or the task will run as plain Claude.")
                      .arg(task_->agent)
                : QStringLiteral("Which agent runs this task"));
    filling_ = false;
    sync_about();
}

void TaskCard::sync_about() {
    if (task_->agent.isEmpty()) {
        about_->clear();
        about_->hide();
        prompt_->setPlaceholderText(QStringLiteral(
            "What should this agent do?  Use {{input}} to place what the previous task found."));
        return;
    }
    // The description may now be another agent's, so it starts folded.
    about_open_ = false;
    about_->show();
    prompt_->setPlaceholderText(
        QStringLiteral("Anything to add for %1?  It already knows its job — this is where this "
                       "run's specifics go.  {{input}} places what the previous task found.")
            .arg(task_->agent));
    draw_about();
}

// Fills the description label from the agent's text, folded or whole. restyle calls it as well,
// because the accent is written into the link.
void TaskCard::draw_about() {
    const QStringList names = providers_.names ? providers_.names() : QStringList();
    QString text;
    if (!names.contains(task_->agent))
        text = QString::fromUtf8("Not installed here — this task would run as plain Claude.");
    else {
        text = collapse_ws(providers_.about ? providers_.about(task_->agent) : QString());
        if (text.isEmpty()) text = task_->agent + QString::fromUtf8(" · no description");
    }
    const QString link_style = QStringLiteral("color:%1; text-decoration:none;").arg(accent_);
    QString html;
    if (text.size() <= ABOUT_CLAMP) {
        html = text.toHtmlEscaped();
        // Lifts the height cap that the folded form may have left behind.
        about_->setMaximumHeight(QWIDGETSIZE_MAX);
        about_->setToolTip(QString());
    } else if (!about_open_) {
        const QString head = text.left(ABOUT_CLAMP);
        // The cut falls at the last blank if that lies beyond 60 characters. A blank at 115 gives
        // 115 characters; if the last one is at 40, the text is cut at 120 in mid-word so as not
        // to lose most of it.
        const qsizetype blank = head.lastIndexOf(QLatin1Char(' '));
        QString cut = blank > 60 ? head.left(blank) : head;
        // Trailing blanks and punctuation go, so the text does not end in something like a comma
        // before the ellipsis.
        while (!cut.isEmpty() && QStringLiteral(" ,;.").contains(cut.back()))
            cut.chop(1);
        html = cut.toHtmlEscaped() + QString::fromUtf8("…") +
               QStringLiteral("<a href=\"more\" style=\"%1\"> more</a>").arg(link_style);
        about_->setMaximumHeight(34);
        // The tooltip carries the full text. It is escaped because Qt shows a tooltip that looks
        // like markup as rich text.
        about_->setToolTip(text.toHtmlEscaped());
    } else {
        html =
            text.toHtmlEscaped() + QStringLiteral("<a href=\"less\" style=\"%1\"> less</a>").arg(link_style);
        about_->setMaximumHeight(QWIDGETSIZE_MAX);
        about_->setToolTip(QString());
    }
    about_->setText(QStringLiteral("<div style=\"line-height:130%\">") + html + QStringLiteral("</div>"));
}

void TaskCard::sync_model() {
    model_picker_->clear();
    // What the task would run on with nothing pinned; without a provider it is empty and the entry
    // keeps its stock name.
    const QString effective = providers_.model ? providers_.model(task_->agent) : QString();
    const QString short_name = model_name(effective);
    for (size_t i = 0; i < MODEL_CHOICES.size(); ++i) {
        const auto& [alias, name] = MODEL_CHOICES[i];
        // The choice with an empty alias stands for "not pinned". The code below addresses it as
        // row 0 and puts a separator at row 1, so it has to be the first of MODEL_CHOICES.
        if (alias.isEmpty()) {
            model_picker_->addItem(short_name.isEmpty() ? name : short_name, QString());
            model_picker_->setItemData(0, QStringLiteral("not pinned · from the agent or your settings"),
                                       Qt::UserRole + 1);
            model_picker_->setItemData(
                0,
                QStringLiteral("What this task runs on when nothing is pinned here — the "
                               "agent's own choice, or whatever `claude` is set to."),
                Qt::ToolTipRole);
            model_picker_->insertSeparator(1);
            continue;
        }
        model_picker_->addItem(name, alias);
        // The separator takes a row, so choice i is not row i: choice 1 lands on row 2. The row is
        // therefore taken from the count.
        const int at = model_picker_->count() - 1;
        // addItem keeps the alias in UserRole, so the blurb goes into the next role.
        model_picker_->setItemData(at, model_blurb(alias), Qt::UserRole + 1);
        model_picker_->setItemData(at, model_blurb(alias), Qt::ToolTipRole);
    }
    // A pinned model outside the known choices is added under its own name, so it stays selected
    // instead of showing as unpinned.
    if (!task_->model.isEmpty() && model_picker_->findData(task_->model) < 0)
        model_picker_->addItem(task_->model, task_->model);
    const int at = model_picker_->findData(task_->model);
    model_picker_->setCurrentIndex(at < 0 ? 0 : at);
}

void TaskCard::sync_title() {
    const QString l = task_->label();
    label_->setText(l);
    // The first call, made by the constructor, shows only the hint; later calls put the label
    // before it.
    label_->setToolTip(title_synced_ ? l + QString::fromUtf8(" — double-click to rename")
                                     : QStringLiteral("Double-click to rename"));
    title_synced_ = true;
}

void TaskCard::set_status(const QString& s) {
    // restyle sets many style sheets, so an unchanged status is left alone.
    if (s == status_) return;
    status_ = s;
    restyle();
}

void TaskCard::set_selected(bool on) {
    if (on == selected_) return;
    selected_ = on;
    restyle();
}

// Gives a port's centre from the task alone, without a card. It must use the same integer division
// as place_handles, or links would miss the ports. If HDR_H were 20, PORT_SIZE 10 and the height
// 200, that is (20 + 200 - 10) / 2 + 5 = 110 below the card's top, the middle of the part under
// the header.
QPoint port_point(const Task& task, const QString& kind) {
    const int y = task.y + (HDR_H + task.h - PORT_SIZE) / 2 + PORT_SIZE / 2;
    return QPoint(kind == QLatin1String("in") ? task.x + PORT_SIZE / 2 : task.x + task.w - PORT_SIZE / 2, y);
}

QPoint TaskCard::port_center(const QString& kind) const {
    // Any kind other than "in" means the out port, as in port_point. Adding pos() puts the result
    // in the parent's coordinates.
    const CardPort* p = kind == QLatin1String("in") ? in_port_ : out_port_;
    return pos() + p->pos() + QPoint(PORT_SIZE / 2, PORT_SIZE / 2);
}

void TaskCard::show_result(const std::vector<Finding>& findings, const QSet<QString>& on_board) {
    result_->set_findings(findings, on_board);
    // Without findings there is nothing to switch to, so the chip goes and the prompt is shown.
    view_chip_->setVisible(!findings.empty());
    if (findings.empty())
        show_prompt();
    else
        show_output();
}

void TaskCard::clear_result() {
    result_->set_findings({}, {});
    result_->said(QString());
    view_chip_->hide();
    show_prompt();
}

void TaskCard::mark_on_board(const QSet<QString>& titles) {
    result_->mark_on_board(titles);
}

void TaskCard::said(const QString& text) {
    result_->said(text);
}

void TaskCard::show_output() {
    body_->setCurrentWidget(result_);
    // The chip names the page a click leads to, not the one on show.
    view_chip_->setText(QStringLiteral("prompt"));
}

void TaskCard::show_prompt() {
    body_->setCurrentWidget(prompt_);
    view_chip_->setText(QStringLiteral("result"));
}

void TaskCard::toggle_view() {
    if (body_->currentWidget() == prompt_)
        show_output();
    else
        show_prompt();
}

// Locks only what defines the task. The run and menu buttons stay enabled, since a running task is
// stopped through them.
void TaskCard::set_editable(bool on) {
    prompt_->set_locked(!on);
    agent_picker_->setEnabled(on);
    model_picker_->setEnabled(on);
    prompt_->setToolTip(on ? QString() : QStringLiteral("Running — the prompt is locked until it finishes."));
}

void TaskCard::set_font_size(int px) {
    font_px_ = px;
    prompt_->set_font_px(px);
}

void TaskCard::set_drop_target(bool on) {
    in_port_->set_hot(on);
}

void TaskCard::restyle(const QString& accent) {
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    // The border takes the accent when the card is selected or its status is running.
    const bool lit = selected_ || status_ == QLatin1String(RUNNING);
    // All eight values go in through one call, so none is searched for placeholders. The accent is
    // passed twice, for the card's border and for the hovered picker.
    setStyleSheet(
        QStringLiteral(
            "QFrame#taskCard { background: %1; border: 1px solid %2; border-radius: 8px; }"
            "QFrame#cardStrip { background: %3; border: none; border-bottom: 1px solid %4; "
            "border-top-left-radius: 7px; border-top-right-radius: 7px; }"
            "QComboBox { background: %3; color: %5; font-size: 10px; border: 1px solid %4; "
            "border-radius: 3px; padding: 0 4px; }"
            "QComboBox:hover { border-color: %6; }"
            "QComboBox:disabled { color: %7; }"
            "QComboBox QAbstractItemView { background: %3; color: %5; selection-background-color: %8; }"
            "QToolButton { border: none; background: transparent; }")
            .arg(c.SURFACE_TERM, lit ? accent_ : c.BORDER, c.SURFACE_CHROME, c.BORDER, c.TEXT_DIM, accent_,
                 c.TEXT_MUTED, c.SURFACE_HOVER));
    dot_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 8px; background: transparent;").arg(status_color(status_)));
    dot_->setToolTip(status_);
    label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 600; background: transparent;")
            .arg(selected_ ? c.TEXT : c.TEXT_DIM));
    // The button goes by busy(), while the dot and border go by status_. The two are set
    // separately, so set_busy and set_status each restyle.
    const bool running = busy();
    run_button_->setText(QString::fromUtf8(running ? "■" : "▶"));
    run_button_->setToolTip(running ? QStringLiteral("Stop this task")
                                    : QString::fromUtf8("Run this task (%1 in the prompt)")
                                          .arg(QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key_Return))
                                                   .toString(QKeySequence::NativeText)));
    run_button_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
            .arg(running ? QString::fromLatin1(RUNNING_YELLOW) : accent_));
    menu_button_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }").arg(c.TEXT_DIM));
    view_chip_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                       "border-radius: 3px; font-size: 9px; padding: 0 4px; }")
            .arg(c.TEXT_DIM, c.BORDER));
    about_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 9px; background: transparent;").arg(c.TEXT_MUTED));
    // The ports, prompt and findings list style themselves and have to be told; the card's own
    // sheet is not enough.
    in_port_->set_accent(accent_);
    out_port_->set_accent(accent_);
    prompt_->restyle();
    result_->restyle(accent_);
    // The link colour is part of the label's text, so it is drawn again. Without an agent the
    // label is hidden and stays as it is.
    if (!task_->agent.isEmpty()) draw_about();
}

void TaskCard::set_busy(bool on) {
    if (on == busy_) return;
    // Set before the restyle below, which picks the button's symbol by it.
    busy_ = on;
    set_editable(!on);
    restyle();
}

void TaskCard::rename() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Rename task"), QStringLiteral("What does this task do?"),
                              QLineEdit::Normal, task_->title, &ok);
    // Cancel leaves the title alone, whereas an empty text that was confirmed clears it.
    if (!ok) return;
    task_->title = text.trimmed();
    sync_title();
    emit edited();
}

void TaskCard::ask_cwd() {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Working directory"),
        QStringLiteral(
            "Where should this agent work? Relative to the project, or an absolute path. Empty means the "
            "project root."),
        QLineEdit::Normal, task_->cwd, &ok);
    if (!ok) return;
    task_->cwd = text.trimmed();
    task_->cwd_from_user = true; // chosen here, so it may lie outside the project
    remember_chosen_folder(project_path_, task_->cwd);
    emit edited();
}

// The menu's entries as data, with whether each is enabled, leaving out the separators: seven when
// idle, six when busy. show_menu builds the real menu on its own, so a change to one has to be
// made in the other.
QList<QPair<QString, bool>> TaskCard::menu_entries() const {
    const bool b = busy();
    QList<QPair<QString, bool>> out;
    if (b)
        out << qMakePair(QStringLiteral("Stop this task"), true);
    else
        out << qMakePair(QStringLiteral("Run this task"), true)
            << qMakePair(QStringLiteral("Run from here"), true);
    out << qMakePair(QString::fromUtf8("Rename…"), !b)
        << qMakePair(QStringLiteral("Use what the previous task found"), !b)
        << qMakePair(QString::fromUtf8("Working directory…"), !b)
        << qMakePair(QStringLiteral("Duplicate"), true) << qMakePair(QStringLiteral("Delete task"), !b);
    return out;
}

void TaskCard::show_menu() {
    QMenu menu(this);
    // Asked once, so the entries and their enabled states agree with each other while the menu is
    // built.
    const bool b = busy();
    if (b) {
        menu.addAction(QStringLiteral("Stop this task"), this, [this] { emit stopRequested(this); });
    } else {
        menu.addAction(QStringLiteral("Run this task"), this, [this] { emit runRequested(this); });
        menu.addAction(QStringLiteral("Run from here"), this, [this] { emit runFromRequested(this); });
    }
    menu.addSeparator();
    menu.addAction(QString::fromUtf8("Rename…"), this, &TaskCard::rename)->setEnabled(!b);
    QAction* context = menu.addAction(QStringLiteral("Use what the previous task found"));
    context->setCheckable(true);
    // The tick is set before toggled is connected, so opening the menu does not count as an edit.
    context->setChecked(task_->context);
    context->setEnabled(!b);
    context->setToolTip(
        QStringLiteral("On: this task is told what the tasks feeding into it produced. Off: it only "
                       "waits for them to finish."));
    connect(context, &QAction::toggled, this, [this](bool on) {
        task_->context = on;
        emit edited();
    });
    menu.addAction(QString::fromUtf8("Working directory…"), this, &TaskCard::ask_cwd)->setEnabled(!b);
    menu.addAction(QStringLiteral("Duplicate"), this, [this] { emit duplicateRequested(this); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Delete task"), this, [this] { emit deleteRequested(this); })
        ->setEnabled(!b);
    // A QMenu does not show its actions' tooltips unless told to.
    menu.setToolTipsVisible(true);
    // exec returns only when the menu has closed, which is why it can live on the stack.
    menu.exec(menu_button_->mapToGlobal(QPoint(0, menu_button_->height())));
}

// Centres the ports between the header and the bottom edge, one at each side, by the formula
// port_point uses. They overlap the laid-out children, so they are raised to stay visible and take
// the mouse.
void TaskCard::place_handles() {
    const int y = (HDR_H + height() - PORT_SIZE) / 2;
    in_port_->move(0, y);
    out_port_->move(width() - PORT_SIZE, y);
    grip_->move(width() - GRIP_SIZE, height() - GRIP_SIZE);
    in_port_->raise();
    out_port_->raise();
    grip_->raise();
}

void TaskCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    place_handles();
}

void TaskCard::mousePressEvent(QMouseEvent* event) {
    // Presses on the strip or the title are taken by the event filter, which therefore raises
    // picked itself.
    emit picked(this);
    QFrame::mousePressEvent(event);
}

// Turns mouse events on the strip and title into renaming and dragging the card. Returning true
// ends an event here; false lets the widget have it.
bool TaskCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != strip_ && watched != label_) return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    // Qt sends a press and a release before the double-click, so the drag begun by the first press
    // is already over when the dialog opens.
    case QEvent::MouseButtonDblClick:
        rename();
        return true;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        emit picked(this);
        // Other buttons select the card but start no drag.
        if (e->button() != Qt::LeftButton) return false;
        dragging_ = true;
        // The grabbed point is kept in the card's coordinates. It is worked out from the global
        // position because the event may come from the strip or the label, each with its own
        // origin.
        grab_ = mapFromGlobal(e->globalPosition().toPoint());
        strip_->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_ || !parentWidget()) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        // Taking the grabbed point off the pointer's place in the parent gives the card's new
        // corner. Grabbed at (30, 10) with the pointer at (230, 110), the corner would be (200,
        // 100) before snapping.
        const QPoint at = parentWidget()->mapFromGlobal(e->globalPosition().toPoint()) - grab_;
        // Negative positions are held at 0, so the card cannot be dragged past the canvas's left
        // or top edge.
        const int x = std::max(0, snap(at.x()));
        const int y = std::max(0, snap(at.y()));
        // Most small movements snap to the same place, and nothing is written or repainted for
        // them.
        if (x != task_->x || y != task_->y) {
            task_->x = x;
            task_->y = y;
            move(x, y);
            parentWidget()->update();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A release without a drag, such as the one after a double-click, is passed on.
        if (!dragging_) return false;
        dragging_ = false;
        strip_->setCursor(Qt::OpenHandCursor);
        // Raised once at the end and not for each step; a press and release without movement
        // raises it too.
        emit moved();
        return true;
    default:
        return false;
    }
}

} // namespace hd
