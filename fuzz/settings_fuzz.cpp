// settings.json as every look-up of a setting reads it, and a change of one key written back: the
// key then reads back as stored, and every other key keeps its value.
#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

constexpr const char* KEYS[] = {THEME_SETTING,    ACTIVE_AGENT,         AUTO_SETTING,       SKIPPED_SETTING,
                                OFFER_DEV_SERVER, LAST_NEW_PROJECT_DIR, ALLOW_CROSS_ORIGIN, WEB_DEVICE,
                                DEBUG_PORT,       CONTROL_PORT,         REMOTE_ENABLED,     REMOTE_RELAY,
                                REMOTE_TOKEN,     REMOTE_FAST_PATH,     REMOTE_SESSION,     REMOTE_ACCOUNT};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::write_file(config().settings_file, bytes);
    for (const char* key : KEYS) {
        (void)load_setting(key);
        (void)load_setting_string(key);
        (void)load_setting_bool(key, false);
        (void)load_setting_int(key, 0);
    }
    (void)get_active_agent();

    const std::optional<Json> before = try_parse_json(bytes);
    const Json value = Json{{"fuzz", size}};
    if (!save_setting("fuzz_setting", value)) return 0;
    fuzz::check(load_setting("fuzz_setting") == value, "a stored setting does not read back");
    if (before && before->is_object()) {
        for (const auto& [key, old] : before->items()) {
            // Look-ups take a C string: a key holding a NUL cannot be asked for.
            if (key == "fuzz_setting" || key.find('\0') != std::string::npos) continue;
            fuzz::check(load_setting(key.c_str(), Json("missing")) == old,
                        "saving one setting changed another");
        }
    }
    return 0;
}
