// A project's todo cards: .harrowdeck/todos.json (the first piece of an input) and the older
// issues.json (the second, when there is one), as the board reads them. Saving the cards read and
// reading them again must give the same cards.
#include "base/session.h"
#include "base/todos.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

const QString& project() {
    static const QString path = fuzz::sandbox() + QStringLiteral("/project");
    return path;
}

bool same(const std::vector<Todo>& a, const std::vector<Todo>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].title != b[i].title || a[i].body != b[i].body || a[i].status != b[i].status ||
            a[i].created != b[i].created || a[i].id != b[i].id)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString dir = project_dir(project());
    const std::vector<std::string_view> parts = fuzz::pieces(data, size);
    fuzz::write_file(dir + QStringLiteral("/todos.json"), parts[0]);
    if (parts.size() > 1)
        fuzz::write_file(dir + QStringLiteral("/issues.json"), parts[1]);
    else
        fuzz::remove_file(dir + QStringLiteral("/issues.json"));

    const std::vector<Todo> todos = load_todos(project());
    for (const Todo& t : todos) {
        fuzz::check(is_todo_status(t.status), "a card in no column");
        fuzz::check(!t.id.isEmpty(), "a card without an id");
        (void)t.as_prompt();
    }
    if (!save_todos(project(), todos)) return 0;
    fuzz::check(same(load_todos(project()), todos), "saved cards do not read back as they were");
    return 0;
}
