#pragma once
// Findings: the Markdown list (or the run of headings) that closes an agent's answer, read back as
// items with a title, a body, the heading they stood under and the project file they name; turned
// into todo cards for the project's board.
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

namespace hd {

inline constexpr int MAX_FINDINGS = 200;
inline constexpr int FINDING_TITLE_MAX = 100;
inline constexpr std::array<const char*, 10> FINDING_IMAGE_SUFFIXES = {
    ".bmp", ".gif", ".ico", ".jpg", ".png", ".svg", ".tif", ".jpeg", ".tiff", ".webp"};

struct Finding {
    QString title;
    QString body;
    QString section;
    QString file; // an existing file inside the project, or empty
    int line = 0;

    // The todo card's title and body; `agent` empty means plain Claude.
    std::pair<QString, QString> as_todo(const QString& agent = {}, const QString& task = {}) const;
};

// The findings of an answer, in the order written (at most 200). With a project folder as `root`,
// each one's file and line are filled in.
std::vector<Finding> parse_findings(const QString& answer, const QString& root = {});

struct FileRef {
    QString path;
    int line = 0;
    bool operator==(const FileRef&) const = default;
};
// The first reference in `text` to an existing regular file inside `root` (a reference that
// leaves the project, by an absolute path, ".." or a link, does not count); empty when none.
FileRef find_file(const QString& text, const QString& root);

// Lower case, trimmed, inner white space one blank: how a finding is known on the board.
QString norm_title(const QString& title);
bool is_image(const QString& path);

// Appends findings to the project's todo file, skipping titles that are there already (or twice in
// the list).
struct BoardResult {
    int added = 0;
    int skipped = 0;
    bool write_failed = false;
    QSet<QString> titles; // every normalised title now on the board (none after a failed write)
    // "2 on the board, 1 already there", "nothing to add", or the write failure.
    QString note() const;
};
BoardResult put_on_board(const QString& project_path, const std::vector<Finding>& findings,
                         const QString& agent, const QString& task);
// The normalised titles of the todos on the project's board.
QSet<QString> board_titles(const QString& project_path);

} // namespace hd
