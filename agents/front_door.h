#pragma once
// The front door an agents view shows while its flow has no task: one box asking what the user
// wants done, "Build it", and a way to start with a blank task. The sentence becomes the flow
// build request that Claude Code gets in a terminal.
#include "agents/flow.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace hd {

class PromptEdit;

// The text Claude Code is asked with: what to do, where the flow lives, the installed agents and
// the flow as it stands (non-ASCII written as \u escapes).
QString flow_build_request(const QString& sentence, const QString& title, const QStringList& agent_names,
                           const Json& flow_dict);

class FrontDoor : public QWidget {
    Q_OBJECT
  public:
    explicit FrontDoor(const QString& accent, int font_px = 12, QWidget* parent = nullptr);

    void focus_input();
    void waiting(bool on);
    bool is_waiting() const { return waiting_; }
    // Shows `text` under the buttons (hidden when empty).
    void show_note(const QString& text);
    void set_font_size(int px);
    void restyle(const QString& accent = {});

  signals:
    void build(const QString& text);
    void blank();

  private:
    void press_build();

    // Its parts, named for tests: frontDoorBox, frontDoorBuild, frontDoorBlank and frontDoorNote.
    PromptEdit* box_ = nullptr;
    QPushButton* build_button_ = nullptr;
    QPushButton* blank_button_ = nullptr;
    QLabel* note_ = nullptr;
    QString accent_;
    bool waiting_ = false;
    QLabel* heading_ = nullptr;
    QLabel* explanation_ = nullptr;
};

} // namespace hd
