#pragma once
// The record of one open project and the eight project colours.
#include "base/json_io.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace hd {

struct ProjectColor {
    const char* name;
    const char* hex;
    int ansi; // 256-colour index for the shell badge and the git terminal
};

inline constexpr std::array<ProjectColor, 8> PALETTE = {{
    {"teal", "#2dd4bf", 43},
    {"violet", "#a78bfa", 141},
    {"amber", "#fbbf24", 220},
    {"rose", "#fb7185", 211},
    {"lime", "#a3e635", 155},
    {"sky", "#38bdf8", 75},
    {"orange", "#fb923c", 215},
    {"fuchsia", "#e879f9", 213},
}};

struct Project {
    QString id;   // 12 lower-case hex digits; never changes
    QString path; // the project folder
    QString name; // display name
    int color_index = 0;

    // A record with a fresh id when `id` is empty and the folder's name when `name` is empty.
    static Project make(const QString& path, const QString& name = {}, int color_index = 0,
                        const QString& id = {});

    const ProjectColor& color() const;
    QString hex() const { return QString::fromLatin1(color().hex); }
    int ansi() const { return color().ansi; }
    // Whether the folder is a directory right now (asked again on every call).
    bool exists() const;

    Json to_dict() const;
    // Needs a text "path"; a missing name, colour or id gets its default.
    static std::optional<Project> from_dict(const Json& entry);
};

QString new_project_id();
bool is_project_id(const QString& id);
// The name a folder shows by default: its last component, or the whole path when that is empty.
QString default_project_name(const QString& path);
// An opened folder's stored form: home expanded, absolute, links resolved (as far as it exists).
QString resolve_project_path(const QString& path);
// The colour of a newly opened project: the lowest index no open project uses, else count % 8.
int next_color_index(const std::vector<int>& used);

} // namespace hd
