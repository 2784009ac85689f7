// The application session file (session.json: the open projects, the window, the font size), the
// pane-session cache and a project's live session file (.harrowdeck/session.json, which other
// running copies of the program write), each holding the input, as the program reads them at start.
#include "base/config.h"
#include "base/live_session.h"
#include "base/models.h"
#include "base/session.h"
#include "fuzz/fuzz_support.h"

#include <QByteArray>

using namespace hd;

namespace {

const QString& project() {
    static const QString path = fuzz::sandbox() + QStringLiteral("/project");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::write_file(session_file(), bytes);
    fuzz::write_file(cache_dir() + QStringLiteral("/pane-sessions.json"), bytes);
    fuzz::write_file(session_path(project()), bytes);

    const Json session = load_session();
    fuzz::check(session.is_object(), "a session that is not an object");
    (void)json_int(session, "font_size", DEFAULT_FONT_SIZE);
    (void)QByteArray::fromHex(json_string(session, "geometry").toLatin1());
    (void)json_string(session, "renderer");
    (void)json_string(session, "active");
    if (const auto projects = json_member(session, "projects"); projects && projects->is_array()) {
        for (const Json& entry : *projects) {
            const std::optional<Project> p = Project::from_dict(entry);
            if (!p) continue;
            (void)p->hex();
            (void)p->exists();
            const std::optional<Project> back = Project::from_dict(p->to_dict());
            fuzz::check(back && back->id == p->id && back->path == p->path && back->name == p->name &&
                            back->color_index == p->color_index,
                        "a project record does not read back as written");
            if (const auto layout = json_member(entry, "layout")) (void)layout->is_object();
        }
    }
    (void)load_pane_session(project(), QStringLiteral("t1"));
    (void)terminal_ids_of_others(project());
    return 0;
}
