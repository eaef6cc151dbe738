// A test hook over the platform layer's changes to the file system, off unless the environment
// arms it: MIREL_FAULT_KILL_AT=n kills the process (SIGKILL) just before its n-th change (creating,
// writing, renaming, deleting, changing modes), as a power cut or a killed installer would stop it;
// MIREL_FAULT_WRITE_LIMIT=b lets the writes of the run put b bytes on disk in all, then fails them
// with "No space left on device", as a full disk does. MIREL_FAULT_COUNT=1 prints the number of
// changes made and of bytes written when the program ends.
#pragma once

#include <cstddef>

namespace mirel::platform {

// Called before every change of the file system; kills the process when it is the chosen one.
void before_change();
// How many of n bytes about to be written may reach the disk; errno is ENOSPC when fewer.
size_t allowed_write(size_t n);
// False when MIREL_FAULT_NO_SYNC is set.
bool syncs_wanted();
// With MIREL_FAULT_COUNT set, prints the counts to standard error.
void report_faults();

}  // namespace mirel::platform
