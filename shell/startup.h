#pragma once
// The program's entry: browser and graphics start switches, the `ssh` hand-off, the single-instance lock,
// the saved theme, the application object and the main window.
#include <QLockFile>
#include <QString>
#include <memory>

namespace hd {

int run_main(int argc, char** argv);

// Puts the embedded browser's start switches into the environment, each only when unset.
void set_browser_switches();
// Turns Mesa's shader disk cache off unless the user set it: its index is a memory-mapped file
// filled in sparsely, and touching a new page of it once the disk is full kills the program
// with SIGBUS. Children do not inherit the switch.
void set_graphics_switches();

struct InstanceClaim {
    std::unique_ptr<QLockFile> lock; // held for the life of the process when set
    qint64 holder_pid = 0;           // another copy's process id (0: unknown)
    QString error;                   // set when the lock could not be created at all
    bool held_by_other() const { return !lock && error.isEmpty(); }
};

// Creates the configuration folders, then tries the lock once for up to 100 ms.
InstanceClaim claim_single_instance();

} // namespace hd
