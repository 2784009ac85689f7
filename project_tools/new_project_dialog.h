#pragma once
// The New Project dialog: the project's name and place, the parts it is made of (with their
// answers and folders), whether to keep a git history, and a description, links and starting
// files for its README. It checks the answers on every change and creates nothing itself; the
// window scaffolds the project from what it hands back.
#include "project_tools/project_templates.h"
#include "project_tools/template_row.h"

#include <QDialog>
#include <QWidget>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace hd {

// Its parts are named (for tests and the style sheet): "projectName", "location", "browse",
// "folderField", "folderName", "pathLine", "preview", "keepHistory", "chooseFolders",
// "description", "fileList", "assetsRow", "assetsFolder", "addLink", "addFiles", "removeFiles",
// "status", "createButton" and "cancel".
class NewProjectDialog : public QDialog {
    Q_OBJECT
  public:
    explicit NewProjectDialog(const QString& accent = QStringLiteral("#2dd4bf"), QWidget* parent = nullptr);

    QString project_path() const;
    QString project_title() const;
    std::vector<Pick> picks() const;
    bool wants_git() const;
    Intro intro() const;
    QStringList asset_paths() const;

    // Appends the paths not listed yet.
    void add_assets(const QStringList& paths);
    void add_link(const QString& label = {}, const QString& placeholder = QStringLiteral("https://"));
    void remove_link(int index);
    int link_count() const { return int(links_.size()); }
    // Accepted only while no refusal shows; saves the location as the last one used.
    void accept() override;

    // The template rows, in table order.
    const std::vector<TemplateRow*>& rows() const { return rows_; }

    struct LinkRow {
        QWidget* row = nullptr;
        QLineEdit* label = nullptr;
        QLineEdit* address = nullptr;
        QPushButton* remove = nullptr;
    };
    const std::vector<LinkRow>& links() const { return links_; }

  private:
    // The form's parts, top to bottom.
    void add_title(QWidget* form, QVBoxLayout* column);
    void add_place_fields(QWidget* form, QVBoxLayout* column);
    void add_template_rows(QWidget* form, QVBoxLayout* column);
    void add_choices(QWidget* form, QVBoxLayout* column);
    void add_about_section(QWidget* form, QVBoxLayout* column);
    void add_links_section(QWidget* form, QVBoxLayout* column);
    void add_files_section(QWidget* form, QVBoxLayout* column);
    void add_status_and_buttons(QVBoxLayout* page);
    void wire();

    void validate();
    void set_choose_folders(bool on);
    void refresh_files_tooltip();
    void browse();
    void pick_files();
    void style(const QString& accent);

    QLineEdit* name_edit_ = nullptr;
    QLineEdit* location_edit_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QWidget* folder_field_ = nullptr;
    QLineEdit* folder_edit_ = nullptr;
    QLabel* path_label_ = nullptr;
    QLabel* preview_ = nullptr;
    std::vector<TemplateRow*> rows_;
    QCheckBox* git_box_ = nullptr;
    QCheckBox* choose_box_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QListWidget* file_list_ = nullptr;
    QWidget* assets_row_ = nullptr;
    QLineEdit* assets_edit_ = nullptr;
    QPushButton* add_link_button_ = nullptr;
    QPushButton* add_files_button_ = nullptr;
    QPushButton* remove_files_button_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* create_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    bool folder_typed_ = false;
    bool refused_ = true;
    QVBoxLayout* links_box_ = nullptr;
    std::vector<LinkRow> links_;
};

} // namespace hd
