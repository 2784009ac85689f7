#pragma once
// The project panel's body: what stack detection finds in the project folder, as a scrolling form
// of cards in which every editable property is typed over and written into its own file the
// moment the box is left. The view keeps no values of its own: each rebuild reads the files again,
// and they are watched, so a version bumped elsewhere shows up without a refresh.
#include "project_tools/project_info.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QFileSystemWatcher;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace hd {

class ProjectView : public QWidget {
    Q_OBJECT
  public:
    // Builds the frame, applies the style and reads the project's files at once.
    ProjectView(const QString& root, const QString& accent, QWidget* parent = nullptr);
    ~ProjectView() override;

    // Inspects the folder again and rebuilds the form.
    void reload();
    void restyle(const QString& accent = {});

    // What the last reading of the folder found.
    const props::Profile& profile() const { return profile_; }

    // The edit box of a field, by key (none when the field is not editable or gone).
    QLineEdit* edit_for(const QString& key) const { return edits_.value(key); }
    QLabel* status() const { return status_; }
    QStringList watched_files() const;
    // An outside change is waiting for its rebuild.
    bool reload_pending() const { return reload_timer_.isActive(); }
    // File changes this soon after the view's own write are its own (tests shorten it).
    void set_self_write_quiet_ms(int ms) { self_write_quiet_ms_ = ms; }

    static constexpr int LABEL_W = 132;
    static constexpr int ICON_TILE = 56;
    static constexpr const char* OK = "#4ade80";
    static constexpr const char* BAD = "#f87171";
    static constexpr int SELF_WRITE_QUIET_MS = 1500;
    static constexpr int RELOAD_DELAY_MS = 400;

  signals:
    void openRequested(const QString& path);
    void askRequested(const QString& prompt);
    void reloaded();

  private:
    void build();
    QWidget* header_card();
    QWidget* section_card(const props::Section& section);
    QWidget* icons_card();
    QWidget* assets_card();
    QWidget* facts_card();
    QWidget* empty_card();
    void save(const QString& key);
    void show_status(const QString& text, const QString& color);
    void on_file_changed();
    void ask(const QString& request);
    void icon_menu(const props::AppIcon& icon, const QPoint& at);

    const QString root_;
    QString accent_;
    props::Profile profile_;
    int self_write_quiet_ms_ = SELF_WRITE_QUIET_MS;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    QLabel* status_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer reload_timer_;
    QElapsedTimer last_write_; // invalid until the view's first own write
    QMap<QString, QPointer<QLineEdit>> edits_;
    QMap<QString, props::Field> fields_;
};

} // namespace hd
