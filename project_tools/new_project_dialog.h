#pragma once
// The New Project dialog: the project's name and place, the parts it is made of (with their
// answers and folders), whether to keep a git history, and a description, links and starting
// files for its README. It checks the answers on every change and creates nothing itself; the
// window scaffolds the project from what it hands back.
#include "project_tools/project_templates.h"

#include <QDialog>
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace hd {

// One tickable part of the dialog.
class TemplateRow : public QWidget {
    Q_OBJECT
  public:
    TemplateRow(const Template& t, QWidget* parent = nullptr);
    const Template& tmpl;
    QCheckBox* tick = nullptr;
    std::vector<QComboBox*> answers;   // one per question
    std::vector<QLabel*> explanations; // the selected answer's blurb under each
    QLineEdit* folder = nullptr;
    QLabel* effect = nullptr;

    bool ticked() const;
    void set_choose_folders(bool on);
    Pick pick() const;

  signals:
    void changed();

  private:
    void refresh();
    QWidget* questions_ = nullptr;
    QWidget* folder_line_ = nullptr;
    bool choose_folders_ = false;
    QString password_ = new_database_password();
};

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

    QLineEdit* name_edit = nullptr;
    QLineEdit* location_edit = nullptr;
    QPushButton* browse_button = nullptr;
    QWidget* folder_field = nullptr;
    QLineEdit* folder_edit = nullptr;
    QLabel* path_label = nullptr;
    QLabel* preview = nullptr;
    std::vector<TemplateRow*> rows;
    QCheckBox* git_box = nullptr;
    QCheckBox* choose_box = nullptr;
    QPlainTextEdit* description = nullptr;
    QListWidget* file_list = nullptr;
    QWidget* assets_row = nullptr;
    QLineEdit* assets_edit = nullptr;
    QPushButton* add_link_button = nullptr;
    QPushButton* add_files_button = nullptr;
    QPushButton* remove_files_button = nullptr;
    QLabel* status = nullptr;
    QPushButton* create_button = nullptr;
    QPushButton* cancel_button = nullptr;

    struct LinkRow {
        QWidget* row = nullptr;
        QLineEdit* label = nullptr;
        QLineEdit* address = nullptr;
        QPushButton* remove = nullptr;
    };
    const std::vector<LinkRow>& links() const { return links_; }

  private:
    void validate();
    void set_choose_folders(bool on);
    void refresh_files_tooltip();
    void browse();
    void pick_files();
    void style(const QString& accent);

    bool folder_typed_ = false;
    bool refused_ = true;
    QVBoxLayout* links_box_ = nullptr;
    std::vector<LinkRow> links_;
};

} // namespace hd
