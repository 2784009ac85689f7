#pragma once
// What a new project is made of: the six parts a user can tick (phone app, Android app, iPhone
// app, web app, admin dashboard, backend) with the questions each asks, the folders and README
// files they produce on disk (`scaffold`) and the workspace the project opens with
// (`build_layout`): one group per part, each with its own folder, saved commands, a chat over a
// terminal, a file workbench and, for the Android app, a device panel.
//
// No widgets and no event loop. `scaffold` blocks (file copies, `git init` for up to 20 s), so
// the window runs it on a pool thread; it starts no other program.
#include "base/json_io.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace hd {

// One answer to a question a part asks.
struct Option {
    QString key;
    QString label; // the part before the first " — " is the short form used in summaries
    QString blurb;
    std::vector<Json> commands; // saved commands: a plain string or {"title", "command"}
    QString note;               // one line for the part's README
    QString short_label() const;
};

// One question.
struct Choice {
    QString key;
    QString label;
    QString tip;
    std::vector<Option> options; // the first is the default answer
};

// One tickable part.
struct Template {
    QString key;
    QString label;
    QString blurb;
    QString folder; // default subfolder: one name without slashes
    QString group;  // the tab it opens in
    std::vector<Json> commands;
    QString hint; // the paragraph that opens the part's README
    bool device = false;
    std::vector<Choice> choices;
};

// The six parts, in the order the dialog lists them.
const std::vector<Template>& templates();
// The part with this key, or none.
const Template* find_template(const QString& key);

// A fresh password for a development database container: 24 letters and digits from the
// system's secure random source.
QString new_database_password();

// A ticked part with its answers.
struct Pick {
    const Template* tmpl = nullptr;
    QString folder;                     // empty: the project folder itself
    std::map<QString, QString> choices; // question key → answer key
    // Goes into the database start commands. Every pick gets its own random one, so no two
    // projects share a password and none is written into the program.
    QString database_password = new_database_password();

    Pick() = default;
    Pick(const Template* t, QString folder_, std::map<QString, QString> answers = {})
        : tmpl(t), folder(std::move(folder_)), choices(std::move(answers)) {}

    QString group() const { return tmpl ? tmpl->group : QString(); }
    const Option& selected(const Choice& choice) const;
    std::vector<const Option*> options() const;
    std::vector<Json> commands() const;
    QStringList notes() const;
    QString summary() const;
};

// What the user wrote about the project.
struct Intro {
    QString description;
    std::vector<std::pair<QString, QString>> links; // (label, address)
    QStringList assets;                             // local files to copy in
    QString assets_folder = QStringLiteral("assets");

    std::vector<std::pair<QString, QString>> clean_links() const;
    bool empty() const;
};

// What `scaffold` did.
struct Created {
    QString root;
    QStringList folders; // each pick's folder, "." for the project folder
    QStringList assets;  // file names now in the assets folder from this run's list
    QString intro_file;  // "README.md", "PROJECT.md" or empty
    QString git;         // empty, "initialized", "already a repository" or "git init failed: <reason>"
    QStringList problems;
    QStringList notes;
    bool git_failed() const { return git.startsWith(QLatin1String("git init failed")); }
};

// A folder name from a project name: runs of anything but ASCII letters, digits, ".", "_" and
// "-" become one "-", "-" and "." are stripped from both ends, lower case. Empty when nothing
// usable is left.
QString slugify(const QString& title);

// A folder text trimmed of white space, then of "/" at both ends.
QString clean_folder(const QString& text);

// Why a folder relative to the project cannot be used ("." or ".." as a part of it, or a path
// that starts at the top of the disk), or empty when it is fine. `what` names the folder in the
// sentence.
QString folder_problem(const QString& folder, const QString& what);

// Copies of the picks whose folders are cleaned and made distinct ("web", "web-2", …) without
// regard to case; the project folder itself may be shared. Applying it twice changes nothing.
std::vector<Pick> unique_folders(const std::vector<Pick>& picks);

// The workspace layout a new project opens with.
Json build_layout(const std::vector<Pick>& picks);

// The part README and the project README texts.
QString part_readme(const QString& title, const Pick& pick);
QString project_readme(const QString& title, const std::vector<Pick>& picks, const Intro& intro,
                       const Created& created);

// How long `git init` may take.
inline constexpr int GIT_INIT_TIMEOUT_MS = 20000;

struct ScaffoldOptions {
    // The `git` program; empty means the first `git` on PATH.
    QString git_program;
    int git_timeout_ms = GIT_INIT_TIMEOUT_MS;
    // Told what is being done, a short sentence for a progress line; called on the scaffolding
    // thread.
    std::function<void(const QString&)> progress;
};

// Creates the project on disk. Never replaces a file that exists and never writes outside the
// project folder; each failed step is one sentence in `problems` and the rest still runs, except
// that a project folder that cannot be created ends the run at once.
Created scaffold(const QString& root, const QString& title, const std::vector<Pick>& picks, bool git = false,
                 const Intro& intro = Intro(), const ScaffoldOptions& options = ScaffoldOptions());

} // namespace hd
