// keybindings.json as a terminal reads it at a key press: every combination it binds answers with
// the command bound to it, when that is a terminal command.
#include "fuzz/fuzz_support.h"
#include "terminal/terminal_keybindings.h"

using namespace hd;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_file(keybindings_file(), std::string_view(reinterpret_cast<const char*>(data), size));
    const KeyBindings map = load_keybindings();
    for (const auto& [combo, command] : map) {
        fuzz::check(!combo.isEmpty() && !command.isEmpty(), "an empty binding");
        const QString bound = terminal_command_for(combo);
        fuzz::check(bound == (is_terminal_command(command) ? command : QString()),
                    "a binding answers otherwise");
    }
    (void)terminal_command_for(QStringLiteral("cmd+k"));
    return 0;
}
