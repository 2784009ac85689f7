/*
 * Turns path macros fixed at compile time into QStrings; the fixtures and node paths are built on
 * the source root.
 */
#include "tests/support/test_paths.h"

namespace hd::test {

QString source_dir() {
    return QStringLiteral(HD_SOURCE_DIR);
}

QString fixtures_dir() {
    return source_dir() + QStringLiteral("/tests/fixtures");
}

QString node_bin() {
    return source_dir() + QStringLiteral("/node_modules/.bin");
}

QString scratch_dir() {
    return QStringLiteral(HD_TEST_SCRATCH);
}

QString program_path() {
    return QStringLiteral(HD_PROGRAM_PATH);
}

} // namespace hd::test
