#pragma once
// Registers the restore builders of the thin panel kinds with the workspace. Runs once, before
// the first layout is restored.
namespace hd {

void register_panel_kinds();

} // namespace hd
