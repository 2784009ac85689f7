// The TOML reader (pyproject.toml, Cargo.toml of a cloned project): any bytes give a table or a
// reason, never a crash or a hang.
#include "fuzz/fuzz_support.h"
#include "project_tools/toml_read.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TomlRead read = read_toml_text(text);
    if (!read.table) {
        fuzz::check(!read.error.isEmpty(), "a refusal without a reason");
        return 0;
    }
    fuzz::check(read.table->is_object(), "a document that is not a table");
    (void)read.table->dump();
    return 0;
}
