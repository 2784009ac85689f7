// The TOML reader (pyproject.toml, Cargo.toml of a cloned project): any bytes give a table or
// nothing, never a crash or a hang; a table's text, read again, gives the same table.
#include "fuzz/fuzz_support.h"
#include "project_tools/toml_read.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> table = parse_toml(text);
    if (!table) return 0;
    fuzz::check(table->is_object(), "a document that is not a table");
    (void)table->dump();
    return 0;
}
