#include "project_tools/new_project_dialog.h"

#include "base/config.h"
#include "base/palette.h"
#include "project_tools/new_project_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hd {

namespace {

QLabel* small_label(const QString& text, const QString& color, int px, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(color).arg(px));
    return label;
}

// A label (12 px, semi-bold) above its control, with an optional button to the control's right;
// the tooltip sits on both.
QWidget* field(const QString& title, const QString& tip, QWidget* control, QWidget* button, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(title, box);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setToolTip(tip);
    control->setToolTip(tip);
    column->addWidget(label);
    if (button) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(control, 1);
        row->addWidget(button);
        column->addLayout(row);
    } else {
        column->addWidget(control);
    }
    return box;
}

// A section heading: its title and an "ⓘ" mark, both carrying the section's tooltip.
QWidget* heading(const QString& title, const QString& tip, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(5);
    auto* label = new QLabel(title, box);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setToolTip(tip);
    auto* mark = small_label(QStringLiteral("ⓘ"), colors().TEXT_MUTED, 11, box);
    mark->setToolTip(tip);
    mark->setCursor(Qt::WhatsThisCursor);
    row->addWidget(label);
    row->addWidget(mark);
    row->addStretch(1);
    return box;
}

// A drop-down whose arrow is a small downward triangle in the dim text colour.
class ArrowCombo : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(colors().TEXT_DIM));
        const QPointF c(width() - 11.0, height() / 2.0 + 1.0);
        p.drawPolygon(QPolygonF({c + QPointF(-4, -2.5), c + QPointF(4, -2.5), c + QPointF(0, 2.5)}));
    }
};

QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colors().BORDER));
    return line;
}

} // namespace

TemplateRow::TemplateRow(const Template& t, QWidget* parent) : QWidget(parent), tmpl(t) {
    const Colors& c = colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    tick = new QCheckBox(t.label, this);
    tick->setToolTip(template_tooltip(t));
    tick->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(tick);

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
        auto* blurb = small_label(choice.options.front().blurb, c.TEXT_MUTED, 11, questions_);
        blurb->setWordWrap(true);
        blurb->setContentsMargins(86, 0, 0, 4);
        qcol->addWidget(blurb);
        answers.push_back(box);
        explanations.push_back(blurb);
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
    folder = new QLineEdit(t.folder, folder_line_);
    folder->setFixedWidth(190);
    folder->setPlaceholderText(QStringLiteral("the project folder"));
    folder->setToolTip(folder_tooltip(t));
    effect = small_label(effect_line(t, t.folder), c.TEXT_MUTED, 11, folder_line_);
    frow->addWidget(folder);
    frow->addWidget(effect, 1);
    column->addWidget(folder_line_);

    connect(tick, &QCheckBox::toggled, this, [this] {
        refresh();
        emit changed();
    });
    connect(folder, &QLineEdit::textChanged, this, [this] {
        effect->setText(effect_line(tmpl, folder->text()));
        emit changed();
    });
    refresh();
}

bool TemplateRow::ticked() const {
    return tick->isChecked();
}

void TemplateRow::set_choose_folders(bool on) {
    choose_folders_ = on;
    refresh();
}

void TemplateRow::refresh() {
    questions_->setVisible(ticked() && !tmpl.choices.empty());
    folder_line_->setVisible(ticked() && choose_folders_);
}

Pick TemplateRow::pick() const {
    Pick p(&tmpl, clean_folder(folder->text()));
    for (size_t i = 0; i < tmpl.choices.size() && i < answers.size(); ++i)
        p.choices[tmpl.choices[i].key] = answers[i]->currentData().toString();
    p.database_password = password_;
    return p;
}

NewProjectDialog::NewProjectDialog(const QString& accent, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("New project"));
    resize(680, 700);
    const Colors& c = colors();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 18, 20, 18);
    page->setSpacing(10);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("newProjectForm"));
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(2, 2, 14, 2);
    col->setSpacing(8);
    scroll->setWidget(form);
    page->addWidget(scroll, 1);

    auto* title = new QLabel(QStringLiteral("New project"), form);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(c.TEXT));
    col->addWidget(title);

    name_edit = new QLineEdit(form);
    name_edit->setPlaceholderText(QStringLiteral("Acme Delivery"));
    col->addWidget(
        field(QStringLiteral("Project name"),
              QStringLiteral("What this project is called. It appears in the project list on the left."),
              name_edit, nullptr, form));

    location_edit =
        new QLineEdit(default_location(load_setting_string(LAST_NEW_PROJECT_DIR), config().home), form);
    browse_button = new QPushButton(QStringLiteral("Browse…"), form);
    col->addWidget(
        field(QStringLiteral("Where to put it"),
              QStringLiteral("The folder that will hold your new project folder. Press Browse to pick "
                             "one."),
              location_edit, browse_button, form));

    folder_edit = new QLineEdit(form);
    folder_edit->setPlaceholderText(QStringLiteral("acme-delivery"));
    folder_field =
        field(QStringLiteral("Folder name"),
              QStringLiteral("The folder created inside the location above. It follows the project name "
                             "until you type your own."),
              folder_edit, nullptr, form);
    col->addWidget(folder_field);

    path_label = small_label(QString(), c.TEXT_DIM, 11, form);
    path_label->setWordWrap(true);
    col->addWidget(path_label);
    col->addWidget(rule(form));

    col->addWidget(
        heading(QStringLiteral("What's in it"),
                QStringLiteral("Tick everything this project contains. Each one gets its own folder and "
                               "its own tab in the window, ready to work in.\n\nNot sure? Tick nothing — "
                               "you can add things later."),
                form));
    for (const Template& t : templates()) {
        auto* row = new TemplateRow(t, form);
        rows.push_back(row);
        col->addWidget(row);
        connect(row, &TemplateRow::changed, this, &NewProjectDialog::validate);
    }

    preview = new QLabel(form);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setTextFormat(Qt::PlainText);
    preview->setToolTip(QStringLiteral("What will be created when you press Create."));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    preview->setFont(mono);
    col->addWidget(preview);

    git_box = new QCheckBox(QStringLiteral("Keep a history of changes"), form);
    git_box->setChecked(true);
    git_box->setToolTip(
        QStringLiteral("Starts a git repository, which records every change so you can look back "
                       "or undo. Leave this on if you are not sure."));
    col->addWidget(git_box);
    choose_box = new QCheckBox(QStringLiteral("Choose folders myself"), form);
    choose_box->setToolTip(
        QStringLiteral("Shows the folder name and lets you say which subfolder each part goes in. "
                       "Without it, sensible folders are chosen for you."));
    col->addWidget(choose_box);
    col->addWidget(rule(form));

    col->addWidget(
        heading(QStringLiteral("About this project"),
                QStringLiteral("All optional. Whatever you put here is written into the project's README "
                               "file, so anyone opening the project — Claude included — can read it."),
                form));
    description = new QPlainTextEdit(form);
    description->setFixedHeight(72);
    description->setPlaceholderText(QStringLiteral("What is this project, and who is it for?"));
    description->setToolTip(QStringLiteral("A sentence or two about the project. Nothing technical needed."));
    col->addWidget(description);

    col->addWidget(
        heading(QStringLiteral("Links"),
                QStringLiteral("The design file, the tracker, the live site — anything someone opening "
                               "this project would otherwise have to go and ask for."),
                form));
    auto* links_holder = new QWidget(form);
    links_box_ = new QVBoxLayout(links_holder);
    links_box_->setContentsMargins(0, 0, 0, 0);
    links_box_->setSpacing(4);
    col->addWidget(links_holder);
    add_link(QStringLiteral("Figma"), QStringLiteral("https://www.figma.com/design/…"));
    add_link();
    add_link_button = new QPushButton(QStringLiteral("＋ Add link"), form);
    add_link_button->setToolTip(QStringLiteral("Add another link row."));
    connect(add_link_button, &QPushButton::clicked, this, [this] { add_link(); });
    auto* add_row = new QHBoxLayout();
    add_row->addWidget(add_link_button);
    add_row->addStretch(1);
    col->addLayout(add_row);

    col->addWidget(
        heading(QStringLiteral("Files to include"),
                QStringLiteral("Pictures, logos, mockups, a PDF of the brief — copied into the new project "
                               "so they are not left in your Downloads folder."),
                form));
    file_list = new QListWidget(form);
    file_list->setFixedHeight(76);
    file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    col->addWidget(file_list);
    assets_row = new QWidget(form);
    auto* arow = new QHBoxLayout(assets_row);
    arow->setContentsMargins(0, 0, 0, 0);
    arow->setSpacing(6);
    arow->addWidget(small_label(QStringLiteral("Copy into"), c.TEXT_MUTED, 11, assets_row));
    assets_edit = new QLineEdit(QStringLiteral("assets"), assets_row);
    assets_edit->setFixedWidth(190);
    assets_edit->setPlaceholderText(QStringLiteral("assets"));
    assets_edit->setToolTip(QStringLiteral("The folder inside the project these files are copied into."));
    arow->addWidget(assets_edit);
    arow->addStretch(1);
    col->addWidget(assets_row);
    auto* files_buttons = new QHBoxLayout();
    add_files_button = new QPushButton(QStringLiteral("Add files…"), form);
    remove_files_button = new QPushButton(QStringLiteral("Remove selected"), form);
    remove_files_button->setToolTip(QStringLiteral("Take the highlighted files off the list."));
    files_buttons->addWidget(add_files_button);
    files_buttons->addWidget(remove_files_button);
    files_buttons->addStretch(1);
    col->addLayout(files_buttons);
    col->addStretch(1);

    status = new QLabel(this);
    status->setWordWrap(true);
    page->addWidget(status);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    create_button = new QPushButton(QStringLiteral("Create project"), this);
    create_button->setDefault(true);
    create_button->setObjectName(QStringLiteral("createButton"));
    buttons->addWidget(cancel_button);
    buttons->addWidget(create_button);
    page->addLayout(buttons);

    connect(name_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The folder follows the name until the user types one; setting it here is no typing.
        if (!folder_typed_) folder_edit->setText(slugify(text));
        validate();
    });
    connect(folder_edit, &QLineEdit::textEdited, this, [this] { folder_typed_ = true; });
    connect(folder_edit, &QLineEdit::textChanged, this, &NewProjectDialog::validate);
    connect(location_edit, &QLineEdit::textChanged, this, &NewProjectDialog::validate);
    connect(assets_edit, &QLineEdit::textChanged, this, [this] {
        refresh_files_tooltip();
        validate();
    });
    connect(choose_box, &QCheckBox::toggled, this, &NewProjectDialog::set_choose_folders);
    connect(browse_button, &QPushButton::clicked, this, &NewProjectDialog::browse);
    connect(add_files_button, &QPushButton::clicked, this, &NewProjectDialog::pick_files);
    connect(remove_files_button, &QPushButton::clicked, this, [this] {
        for (QListWidgetItem* item : file_list->selectedItems())
            delete item;
        refresh_files_tooltip();
    });
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_button, &QPushButton::clicked, this, &NewProjectDialog::accept);

    set_choose_folders(false);
    refresh_files_tooltip();
    style(accent);
    validate();
    name_edit->setFocus();
}

QString NewProjectDialog::project_path() const {
    return join_project_path(location_edit->text(), folder_edit->text());
}

QString NewProjectDialog::project_title() const {
    return name_edit->text().trimmed();
}

std::vector<Pick> NewProjectDialog::picks() const {
    std::vector<Pick> out;
    for (TemplateRow* row : rows)
        if (row->ticked()) out.push_back(row->pick());
    return unique_folders(out);
}

bool NewProjectDialog::wants_git() const {
    return git_box->isChecked();
}

Intro NewProjectDialog::intro() const {
    Intro in;
    in.description = description->toPlainText().trimmed();
    for (const LinkRow& link : links_)
        in.links.emplace_back(link.label->text(), link.address->text());
    in.assets = asset_paths();
    const QString folder = clean_folder(assets_edit->text());
    in.assets_folder = folder.isEmpty() ? QStringLiteral("assets") : folder;
    return in;
}

QStringList NewProjectDialog::asset_paths() const {
    QStringList out;
    for (int i = 0; i < file_list->count(); ++i)
        out << file_list->item(i)->text();
    return out;
}

void NewProjectDialog::add_assets(const QStringList& paths) {
    QStringList listed = asset_paths();
    for (const QString& p : paths) {
        if (p.isEmpty() || listed.contains(p)) continue;
        file_list->addItem(p);
        listed << p;
    }
    refresh_files_tooltip();
}

void NewProjectDialog::add_link(const QString& label, const QString& placeholder) {
    LinkRow link;
    link.row = new QWidget(this);
    auto* row = new QHBoxLayout(link.row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    link.label = new QLineEdit(label, link.row);
    link.label->setFixedWidth(150);
    link.label->setPlaceholderText(QStringLiteral("Figma, Tracker, Staging…"));
    link.label->setToolTip(QStringLiteral("What this link is, in a word or two."));
    link.address = new QLineEdit(link.row);
    link.address->setPlaceholderText(placeholder);
    link.address->setToolTip(QStringLiteral("Paste the web address here."));
    link.remove = new QPushButton(QStringLiteral("✕"), link.row);
    link.remove->setFixedWidth(28);
    link.remove->setStyleSheet(QStringLiteral("padding: 0px;"));
    link.remove->setToolTip(QStringLiteral("Remove this link"));
    row->addWidget(link.label);
    row->addWidget(link.address, 1);
    row->addWidget(link.remove);
    links_box_->addWidget(link.row);
    QWidget* key = link.row;
    connect(link.remove, &QPushButton::clicked, this, [this, key] {
        for (size_t i = 0; i < links_.size(); ++i)
            if (links_[i].row == key) remove_link(int(i));
    });
    links_.push_back(link);
}

void NewProjectDialog::remove_link(int index) {
    if (index < 0 || index >= int(links_.size())) return;
    if (links_.size() == 1) {
        links_[0].label->clear();
        links_[0].address->clear();
        return;
    }
    links_[size_t(index)].row->deleteLater();
    links_[size_t(index)].row->hide();
    links_.erase(links_.begin() + index);
}

void NewProjectDialog::accept() {
    validate();
    if (refused_) return;
    save_setting(LAST_NEW_PROJECT_DIR, to_json(location_edit->text().trimmed()));
    QDialog::accept();
}

void NewProjectDialog::validate() {
    const FormCheck check = check_form(name_edit->text(), location_edit->text(), folder_edit->text(), picks(),
                                       assets_edit->text());
    path_label->setText(check.path_line);
    preview->setText(check.preview);
    for (TemplateRow* row : rows)
        row->effect->setText(effect_line(row->tmpl, row->folder->text()));
    status->setText(check.status());
    const QString color = !check.refusal.isEmpty()   ? QString::fromLatin1(REFUSAL_COLOR)
                          : !check.warning.isEmpty() ? QString::fromLatin1(WARNING_COLOR)
                                                     : colors().TEXT_MUTED;
    status->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(color));
    refused_ = !check.refusal.isEmpty();
    create_button->setEnabled(!refused_);
}

void NewProjectDialog::set_choose_folders(bool on) {
    folder_field->setVisible(on);
    assets_row->setVisible(on);
    for (TemplateRow* row : rows)
        row->set_choose_folders(on);
}

void NewProjectDialog::refresh_files_tooltip() {
    file_list->setToolTip(files_tooltip(assets_edit->text(), file_list->count()));
}

void NewProjectDialog::browse() {
    const QString start = location_edit->text().trimmed().isEmpty()
                              ? config().home
                              : expand_tilde(location_edit->text().trimmed());
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Where should the project folder go?"), start);
    if (!chosen.isEmpty()) location_edit->setText(chosen);
}

void NewProjectDialog::pick_files() {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Files to copy into the new project"), config().home);
    add_assets(chosen);
}

void NewProjectDialog::style(const QString& accent) {
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral(
            "QDialog, QWidget#newProjectForm, QScrollArea, QScrollArea > QWidget > QWidget { background: %1; "
            "}"
            "QLabel, QCheckBox { color: %2; }"
            "QLabel#fieldLabel { font-size: 12px; font-weight: 600; color: %2; }"
            "QToolTip { background: %3; color: %2; border: 1px solid %4; }"
            "QLineEdit, QPlainTextEdit, QComboBox, QListWidget { background: %5; color: %2; border: 1px "
            "solid %4;"
            " border-radius: 3px; padding: 3px 5px; }"
            "QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QListWidget:focus { border-color: %6; }"
            "QLineEdit:disabled { color: %7; }"
            "QComboBox QAbstractItemView { background: %3; color: %2; selection-background-color: %8; }"
            "QComboBox::drop-down { border: none; width: 16px; }"
            "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
            "QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid %7; border-radius: 3px;"
            " background: %5; }"
            "QCheckBox::indicator:checked { background: %6; border-color: %6; }"
            "QPushButton { color: %9; background: %3; border: 1px solid %4; border-radius: 3px; padding: 4px "
            "12px; }"
            "QPushButton:hover { background: %8; color: %2; }"
            "QPushButton:default { border-color: %6; }"
            "QPushButton:disabled { color: %7; }"
            "QLabel#preview { color: %9; background: %5; border: 1px solid %4; border-radius: 3px; padding: "
            "8px; }")
            .arg(c.SURFACE_SIDEBAR, c.TEXT, c.SURFACE_CHROME, c.BORDER, c.SURFACE_TERM, accent, c.TEXT_MUTED,
                 c.SURFACE_HOVER, c.TEXT_DIM));
}

} // namespace hd
