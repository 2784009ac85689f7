/*
 * Shows the form for a new project and turns what is typed into the values a caller reads
 * afterwards. The constructor builds the sections from top to bottom, then connects them, so no
 * signal handler meets a widget that does not exist yet. Edits to the name, location, folders and
 * templates lead to validate(), which passes the fields to check_form and shows the path, preview
 * and status; refused_ keeps its verdict for accept(). The widgets themselves hold the answers,
 * and project_path(), picks(), intro() and the other getters read them on demand. Accepting stores
 * only the location, as the next dialog's starting point.
 */
#include "project_tools/new_project_dialog.h"

#include "base/config.h"
#include "base/folder_dialog.h"
#include "base/palette.h"
#include "project_tools/form_parts.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hd {

using namespace form_parts;

// The order of the last calls matters: wire() and validate() use members that the add_ methods
// set. Signals do not fire for the starting values, so the first state of the folder fields, the
// tooltip and the status is set here by hand.
NewProjectDialog::NewProjectDialog(const QString& accent, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("New project"));
    resize(680, 700);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 18, 20, 18);
    page->setSpacing(10);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form takes the width of the view, which is why it can do without a horizontal scroll
    // bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("newProjectForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(2, 2, 14, 2);
    column->setSpacing(8);
    scroll->setWidget(form);
    page->addWidget(scroll, 1);

    add_title(form, column);
    add_place_fields(form, column);
    column->addWidget(rule(form));
    add_template_rows(form, column);
    add_choices(form, column);
    column->addWidget(rule(form));
    add_about_section(form, column);
    add_links_section(form, column);
    add_files_section(form, column);
    // Spare height collects below the last section instead of spreading the rows apart.
    column->addStretch(1);
    // This goes on the page, not in the scrolled column, so the status and buttons stay in view
    // however far the form is scrolled.
    add_status_and_buttons(page);

    wire();
    // The tick box starts unticked and toggled fires only on a change, so the matching hidden
    // state has to be applied once directly.
    set_choose_folders(false);
    refresh_files_tooltip();
    style(accent);
    validate();
    name_edit_->setFocus();
}

void NewProjectDialog::add_title(QWidget* form, QVBoxLayout* column) {
    auto* title = new QLabel(QStringLiteral("New project"), form);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(colors().TEXT));
    column->addWidget(title);
}

// The project's name, where it goes, its folder's name and the path they make.
void NewProjectDialog::add_place_fields(QWidget* form, QVBoxLayout* column) {
    name_edit_ = new QLineEdit(form);
    name_edit_->setObjectName(QStringLiteral("projectName"));
    name_edit_->setPlaceholderText(QStringLiteral("Acme Delivery"));
    column->addWidget(
        field(QStringLiteral("Project name"),
              QStringLiteral("What this project is called. It appears in the project list on the left."),
              name_edit_, nullptr, form));

    // The location stored by the last accepted dialog is offered again; default_location turns it
    // and the home folder into the starting text.
    location_edit_ =
        new QLineEdit(default_location(load_setting_string(LAST_NEW_PROJECT_DIR), config().home), form);
    location_edit_->setObjectName(QStringLiteral("location"));
    browse_button_ = new QPushButton(QStringLiteral("Browse…"), form);
    browse_button_->setObjectName(QStringLiteral("browse"));
    column->addWidget(
        field(QStringLiteral("Where to put it"),
              QStringLiteral("The folder that will hold your new project folder. Press Browse to pick "
                             "one."),
              location_edit_, browse_button_, form));

    folder_edit_ = new QLineEdit(form);
    folder_edit_->setObjectName(QStringLiteral("folderName"));
    folder_edit_->setPlaceholderText(QStringLiteral("acme-delivery"));
    // The whole box is kept, not just the line edit, so that set_choose_folders can hide the label
    // together with its field.
    folder_field_ =
        field(QStringLiteral("Folder name"),
              QStringLiteral("The folder created inside the location above. It follows the project name "
                             "until you type your own."),
              folder_edit_, nullptr, form);
    folder_field_->setObjectName(QStringLiteral("folderField"));
    column->addWidget(folder_field_);

    // Empty until validate() writes the path line into it.
    path_label_ = small_label(QString(), colors().TEXT_DIM, 11, form);
    path_label_->setObjectName(QStringLiteral("pathLine"));
    path_label_->setWordWrap(true);
    column->addWidget(path_label_);
}

// "What's in it": one tickable row per template, then the preview of what will be made.
void NewProjectDialog::add_template_rows(QWidget* form, QVBoxLayout* column) {
    column->addWidget(
        heading(QStringLiteral("What's in it"),
                QStringLiteral("Tick everything this project contains. Each one gets its own folder and "
                               "its own tab in the window, ready to work in.\n\nNot sure? Tick nothing — "
                               "you can add things later."),
                form));
    for (const Template& t : templates()) {
        auto* row = new TemplateRow(t, form);
        // The form owns the rows; rows_ only points to them, in the order of templates(), which is
        // also the order picks() returns them in.
        rows_.push_back(row);
        column->addWidget(row);
        // Any change in a row can alter the folders and the preview, so it runs the full check.
        connect(row, &TemplateRow::changed, this, &NewProjectDialog::validate);
    }

    preview_ = new QLabel(form);
    preview_->setObjectName(QStringLiteral("preview"));
    // A QLabel guesses the format by default, and text that looks like HTML would be rendered as
    // markup instead of shown as it is.
    preview_->setTextFormat(Qt::PlainText);
    preview_->setToolTip(QStringLiteral("What will be created when you press Create."));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    // The #preview rule in style() sets no font, so it does not compete with this one.
    preview_->setFont(mono);
    column->addWidget(preview_);
}

// The two tick boxes: a git history, and folders of the user's own choosing.
void NewProjectDialog::add_choices(QWidget* form, QVBoxLayout* column) {
    git_box_ = new QCheckBox(QStringLiteral("Keep a history of changes"), form);
    git_box_->setObjectName(QStringLiteral("keepHistory"));
    // Nothing is connected to this box: it plays no part in the check, and wants_git() reads it
    // when asked.
    git_box_->setChecked(true);
    git_box_->setToolTip(
        QStringLiteral("Starts a git repository, which records every change so you can look back "
                       "or undo. Leave this on if you are not sure."));
    column->addWidget(git_box_);
    choose_box_ = new QCheckBox(QStringLiteral("Choose folders myself"), form);
    choose_box_->setObjectName(QStringLiteral("chooseFolders"));
    choose_box_->setToolTip(
        QStringLiteral("Shows the folder name and lets you say which subfolder each part goes in. "
                       "Without it, sensible folders are chosen for you."));
    column->addWidget(choose_box_);
}

void NewProjectDialog::add_about_section(QWidget* form, QVBoxLayout* column) {
    column->addWidget(
        heading(QStringLiteral("About this project"),
                QStringLiteral("All optional. Whatever you put here is written into the project's README "
                               "file, so anyone opening the project — Claude included — can read it."),
                form));
    // The text is optional and is not checked; intro() reads it, so typing here does not run
    // validate().
    description_ = new QPlainTextEdit(form);
    description_->setObjectName(QStringLiteral("description"));
    description_->setFixedHeight(72);
    description_->setPlaceholderText(QStringLiteral("What is this project, and who is it for?"));
    description_->setToolTip(
        QStringLiteral("A sentence or two about the project. Nothing technical needed."));
    column->addWidget(description_);
}

// The link rows (two to start with) and the button that adds one.
void NewProjectDialog::add_links_section(QWidget* form, QVBoxLayout* column) {
    column->addWidget(
        heading(QStringLiteral("Links"),
                QStringLiteral("The design file, the tracker, the live site — anything someone opening "
                               "this project would otherwise have to go and ask for."),
                form));
    // The link rows have a layout of their own, so a row added later joins the others above the
    // "Add link" button instead of landing at the end of the form.
    auto* links_holder = new QWidget(form);
    links_box_ = new QVBoxLayout(links_holder);
    links_box_->setContentsMargins(0, 0, 0, 0);
    links_box_->setSpacing(4);
    column->addWidget(links_holder);
    // links_box_ must be set before this call, since add_link puts its row into it.
    add_link(QStringLiteral("Figma"), QStringLiteral("https://www.figma.com/design/…"));
    add_link();
    add_link_button_ = new QPushButton(QStringLiteral("＋ Add link"), form);
    add_link_button_->setObjectName(QStringLiteral("addLink"));
    add_link_button_->setToolTip(QStringLiteral("Add another link row."));
    auto* add_row = new QHBoxLayout();
    add_row->addWidget(add_link_button_);
    add_row->addStretch(1);
    column->addLayout(add_row);
}

// The starting files: their list, the folder they are copied into, and the buttons under them.
void NewProjectDialog::add_files_section(QWidget* form, QVBoxLayout* column) {
    column->addWidget(
        heading(QStringLiteral("Files to include"),
                QStringLiteral("Pictures, logos, mockups, a PDF of the brief — copied into the new project "
                               "so they are not left in your Downloads folder."),
                form));
    // This widget is the only store of the chosen files: the text of each item is the path itself,
    // which asset_paths() reads back. Shortening the text shown would therefore change what is
    // copied.
    file_list_ = new QListWidget(form);
    file_list_->setObjectName(QStringLiteral("fileList"));
    file_list_->setFixedHeight(76);
    file_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    column->addWidget(file_list_);

    // A widget rather than a bare layout, because set_choose_folders shows and hides the row as
    // one.
    assets_row_ = new QWidget(form);
    assets_row_->setObjectName(QStringLiteral("assetsRow"));
    auto* assets = new QHBoxLayout(assets_row_);
    assets->setContentsMargins(0, 0, 0, 0);
    assets->setSpacing(6);
    assets->addWidget(small_label(QStringLiteral("Copy into"), colors().TEXT_MUTED, 11, assets_row_));
    assets_edit_ = new QLineEdit(QStringLiteral("assets"), assets_row_);
    assets_edit_->setObjectName(QStringLiteral("assetsFolder"));
    assets_edit_->setFixedWidth(190);
    assets_edit_->setPlaceholderText(QStringLiteral("assets"));
    assets_edit_->setToolTip(QStringLiteral("The folder inside the project these files are copied into."));
    assets->addWidget(assets_edit_);
    assets->addStretch(1);
    column->addWidget(assets_row_);

    auto* buttons = new QHBoxLayout();
    add_files_button_ = new QPushButton(QStringLiteral("Add files…"), form);
    add_files_button_->setObjectName(QStringLiteral("addFiles"));
    remove_files_button_ = new QPushButton(QStringLiteral("Remove selected"), form);
    remove_files_button_->setObjectName(QStringLiteral("removeFiles"));
    remove_files_button_->setToolTip(QStringLiteral("Take the highlighted files off the list."));
    buttons->addWidget(add_files_button_);
    buttons->addWidget(remove_files_button_);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

// Under the form: the status line, then Cancel and Create at the right.
void NewProjectDialog::add_status_and_buttons(QVBoxLayout* page) {
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    page->addWidget(status_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button_->setObjectName(QStringLiteral("cancel"));
    create_button_ = new QPushButton(QStringLiteral("Create project"), this);
    // Enter in a line edit presses the default button; while validate() has it disabled, the key
    // does nothing.
    create_button_->setDefault(true);
    create_button_->setObjectName(QStringLiteral("createButton"));
    buttons->addWidget(cancel_button_);
    buttons->addWidget(create_button_);
    page->addLayout(buttons);
}

// Every connection uses this as its context, so the lambdas stop being called once the dialog is
// gone.
void NewProjectDialog::wire() {
    connect(name_edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The folder follows the name until the user types one; setting it here is no typing.
        if (!folder_typed_) folder_edit_->setText(slugify(text));
        // Still needed after setText: when the user typed the folder, or the slug comes out the
        // same as before, the folder field sends no textChanged, yet the name has changed.
        validate();
    });
    // textEdited fires only for the user's own editing, not for setText, which is how the
    // automatic folder name avoids being taken for a typed one. From the first edit on, the folder
    // no longer follows the name, even if it is emptied again.
    connect(folder_edit_, &QLineEdit::textEdited, this, [this] { folder_typed_ = true; });
    connect(folder_edit_, &QLineEdit::textChanged, this, &NewProjectDialog::validate);
    connect(location_edit_, &QLineEdit::textChanged, this, &NewProjectDialog::validate);
    // The folder name appears both in the check and in the file list's tooltip, so both are
    // renewed.
    connect(assets_edit_, &QLineEdit::textChanged, this, [this] {
        refresh_files_tooltip();
        validate();
    });
    connect(choose_box_, &QCheckBox::toggled, this, &NewProjectDialog::set_choose_folders);
    connect(browse_button_, &QPushButton::clicked, this, &NewProjectDialog::browse);
    // The lambda drops the checked flag that clicked sends, so add_link runs with its default
    // arguments.
    connect(add_link_button_, &QPushButton::clicked, this, [this] { add_link(); });
    connect(add_files_button_, &QPushButton::clicked, this, &NewProjectDialog::pick_files);
    connect(remove_files_button_, &QPushButton::clicked, this, [this] {
        // selectedItems() returns a list of its own, so the loop is not disturbed when deleting an
        // item takes it out of file_list_.
        for (QListWidgetItem* item : file_list_->selectedItems())
            delete item;
        refresh_files_tooltip();
    });
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_button_, &QPushButton::clicked, this, &NewProjectDialog::accept);
}

// Reads the folder field even while it is hidden, because that field then holds the name made from
// the title.
QString NewProjectDialog::project_path() const {
    return join_project_path(location_edit_->text(), folder_edit_->text());
}

QString NewProjectDialog::project_title() const {
    return name_edit_->text().trimmed();
}

// Goes through unique_folders on each call, and validate() uses this same method, so the preview
// is made from the very folders the caller gets.
std::vector<Pick> NewProjectDialog::picks() const {
    std::vector<Pick> out;
    for (TemplateRow* row : rows_)
        if (row->ticked()) out.push_back(row->pick());
    return unique_folders(out);
}

bool NewProjectDialog::wants_git() const {
    return git_box_->isChecked();
}

// Gathers the optional parts of the form. Only the description is trimmed here; labels and
// addresses go out as typed.
Intro NewProjectDialog::intro() const {
    Intro in;
    in.description = description_->toPlainText().trimmed();
    // Blank rows are passed on too: an untouched form gives ("Figma", "") and ("", ""), so whoever
    // reads the links must expect empty addresses.
    for (const LinkRow& link : links_)
        in.links.emplace_back(link.label->text(), link.address->text());
    in.assets = asset_paths();
    const QString folder = clean_folder(assets_edit_->text());
    // A field that is empty, or that clean_folder reduces to nothing, falls back to "assets", the
    // same name the field starts with and shows as its placeholder.
    in.assets_folder = folder.isEmpty() ? QStringLiteral("assets") : folder;
    return in;
}

QStringList NewProjectDialog::asset_paths() const {
    QStringList out;
    for (int i = 0; i < file_list_->count(); ++i)
        out << file_list_->item(i)->text();
    return out;
}

// Paths are compared as exact strings. The copy in listed grows with each addition, so repeats
// within one call are dropped as well: with a.png listed, adding a.png, an empty path, b.png and
// b.png again appends b.png once.
void NewProjectDialog::add_assets(const QStringList& paths) {
    QStringList listed = asset_paths();
    for (const QString& p : paths) {
        if (p.isEmpty() || listed.contains(p)) continue;
        file_list_->addItem(p);
        listed << p;
    }
    refresh_files_tooltip();
}

// Appends one row and records its widgets in links_, whose order matches the rows on screen. The
// placeholder is only a hint and never reaches intro().
void NewProjectDialog::add_link(const QString& label, const QString& placeholder) {
    LinkRow link;
    // The dialog is the parent only for a moment; adding the row to links_box_ moves it under that
    // layout's widget.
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
    // The button remembers its row, not its index, because indexes shift: with three rows,
    // removing the first turns index 2 into 1, and a stored 2 would then point past the end.
    QWidget* key = link.row;
    connect(link.remove, &QPushButton::clicked, this, [this, key] {
        // At most one row matches, and the size is read again on each pass, so the erase inside
        // remove_link does not upset the loop.
        for (size_t i = 0; i < links_.size(); ++i)
            if (links_[i].row == key) remove_link(int(i));
    });
    links_.push_back(link);
}

// Ignores an index out of range. The last remaining row is emptied instead of removed, so there is
// always one to type into.
void NewProjectDialog::remove_link(int index) {
    if (index < 0 || index >= int(links_.size())) return;
    if (links_.size() == 1) {
        links_[0].label->clear();
        links_[0].address->clear();
        return;
    }
    // The call comes from a click on a button inside this row, so deleting the row at once would
    // destroy the button while it is still sending its signal. deleteLater waits for the event
    // loop, and hide() takes the row off the screen meanwhile.
    links_[size_t(index)].row->deleteLater();
    links_[size_t(index)].row->hide();
    // Comes last, because the two lines above still reach the row through this entry.
    links_.erase(links_.begin() + index);
}

// Replaces QDialog's slot, so each way of accepting passes the check, not only a click on the
// enabled button. When refused, the dialog stays open with the reason in the status line.
void NewProjectDialog::accept() {
    validate();
    if (refused_) return;
    // The result is not looked at: failing to remember the location does not stop the dialog from
    // closing. The text is stored as typed apart from outer spaces, so a leading ~ is kept.
    save_setting(LAST_NEW_PROJECT_DIR, to_json(location_edit_->text().trimmed()));
    QDialog::accept();
}

// The one place that sets the status, the preview, refused_ and the Create button, which keeps
// them in step. It must run after every change to a value passed to check_form.
void NewProjectDialog::validate() {
    const FormCheck check = check_form(name_edit_->text(), location_edit_->text(), folder_edit_->text(),
                                       picks(), assets_edit_->text());
    path_label_->setText(check.path_line);
    preview_->setText(check.preview);
    for (TemplateRow* row : rows_)
        row->show_effect();
    status_->setText(check.status());
    // A refusal outranks a warning: with both present the line has the refusal colour. A warning
    // alone changes the colour but leaves Create enabled.
    const QString color = !check.refusal.isEmpty()   ? QString::fromLatin1(REFUSAL_COLOR)
                          : !check.warning.isEmpty() ? QString::fromLatin1(WARNING_COLOR)
                                                     : colors().TEXT_MUTED;
    // The label needs a sheet of its own, because the dialog's sheet gives every QLabel the normal
    // text colour.
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(color));
    refused_ = !check.refusal.isEmpty();
    create_button_->setEnabled(!refused_);
}

// Changes only what is visible. Text typed into the folder and assets fields stays and still
// counts after they are hidden again.
void NewProjectDialog::set_choose_folders(bool on) {
    folder_field_->setVisible(on);
    assets_row_->setVisible(on);
    for (TemplateRow* row : rows_)
        row->set_choose_folders(on);
}

// The tooltip depends on the assets folder and the number of files, so each method that changes
// either one has to call this.
void NewProjectDialog::refresh_files_tooltip() {
    file_list_->setToolTip(files_tooltip(assets_edit_->text(), file_list_->count()));
}

void NewProjectDialog::browse() {
    // A blank location starts the search at home. Otherwise a ~ is expanded for the folder dialog
    // only; the field keeps the text as typed unless a folder is chosen.
    const QString start = location_edit_->text().trimmed().isEmpty()
                              ? config().home
                              : expand_tilde(location_edit_->text().trimmed());
    const QString chosen = ask_folder(this, QStringLiteral("Where should the project folder go?"), start);
    // An empty answer means nothing was chosen and leaves the field alone. Setting the text fires
    // textChanged, which runs validate().
    if (!chosen.isEmpty()) location_edit_->setText(chosen);
}

void NewProjectDialog::pick_files() {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Files to copy into the new project"), config().home);
    // A cancelled dialog returns an empty list, which adds nothing.
    add_assets(chosen);
}

// One sheet on the dialog styles all its children, including rows added later. The accent goes
// into the sheet as it is, so it must be a colour that Qt style sheets accept.
void NewProjectDialog::style(const QString& accent) {
    const Colors& c = colors();
    // The markers are filled by position: %1 is the sidebar surface, %2 the text, %6 the accent,
    // %9 the dim text. A colour inserted in the middle of the argument list shifts every number
    // after it. The names after # must match the setObjectName calls, or the rule silently stops
    // applying. The combo's own arrow is shrunk to nothing here, leaving room for the triangle
    // that ArrowCombo paints.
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
