#pragma once
// Where the tests find the source tree, the built program and their scratch space. The paths are
// compiled into one file of the support library only, so every test program's own objects are the
// same in any checkout of the tree and a clean clone compiles them from the build cache.
#include <QString>

namespace hd::test {

QString source_dir();   // the top of the source tree
QString fixtures_dir(); // tests/fixtures
QString node_bin();     // node_modules/.bin, holding the pinned `claude` and `codex`
QString scratch_dir();  // scratch space outside /tmp (codex refuses a CODEX_HOME under it)
QString program_path(); // the built harrowdeck program

} // namespace hd::test
