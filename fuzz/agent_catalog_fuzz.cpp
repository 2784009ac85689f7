// The agent catalog's index as the library reads it from the server: a JSON array (or an
// object holding one under "agents") of entries, each read into an Entry with its addresses.
#include "agents/catalog.h"
#include "base/json_io.h"
#include "fuzz/fuzz_support.h"

#include <QUrl>

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = fuzz::pieces(data, size);
    const auto json = try_parse_json(std::string(parts[0]));
    if (!json) return 0;
    const QString base = QStringLiteral("https://catalog.example");
    auto read_all = [&](const Json& list) {
        if (!list.is_array()) return;
        for (const Json& item : list) {
            const std::optional<agents::Entry> e = agents::entry_from_json(item, base);
            if (!e) continue;
            fuzz::check(!e->name.isEmpty(), "an entry without a name");
            (void)e->outdated();
            (void)agents::agent_address(base, e->name);
        }
    };
    read_all(*json);
    if (json->is_object() && json->contains("agents")) read_all((*json)["agents"]);
    return 0;
}
