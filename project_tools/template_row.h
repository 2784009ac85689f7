#pragma once
// A template row of the New Project dialog.
#include "project_tools/project_templates.h"

#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace hd {

// One tickable part of the New Project dialog, named "template_<key>"; its parts are named
// "tick", "folder", "effect", and "answer<i>" and "explanation<i>" for its i-th question (from 0).
class TemplateRow : public QWidget {
    Q_OBJECT
  public:
    TemplateRow(const Template& t, QWidget* parent = nullptr);
    const Template& tmpl() const { return tmpl_; }

    bool ticked() const;
    // "→ “<group>” tab opens in <where>" for the folder typed now.
    void show_effect();
    void set_choose_folders(bool on);
    Pick pick() const;

  signals:
    void changed();

  private:
    void refresh();
    const Template& tmpl_;
    QCheckBox* tick_ = nullptr;
    std::vector<QComboBox*> answers_;   // one per question
    std::vector<QLabel*> explanations_; // the selected answer's blurb under each
    QLineEdit* folder_ = nullptr;
    QLabel* effect_ = nullptr;
    QWidget* questions_ = nullptr;
    QWidget* folder_line_ = nullptr;
    bool choose_folders_ = false;
    QString password_ = new_database_password();
};

} // namespace hd
