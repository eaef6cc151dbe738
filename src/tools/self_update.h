// A setup copy of the program brings the other setup copies in the current directory up to its
// own build, so that several mods shipped with different builds end up using the newest one.
#pragma once

#include <string>
#include <string_view>

namespace mirel::tools {

// True for names that start with "setup-" and have "exe" later on the same line, ignoring case
// (setup-x.exe, SETUP-X.EXE, setup-x.exe.bak; not x-setup.exe).
bool is_setup_candidate(std::string_view name);

// Overwrites every candidate in "." whose modification time is more than 60 seconds older than
// the running program's file (argument zero) with that file's bytes and time. A candidate that is
// a symbolic link, or a program for another system than the running one, is left alone. Returns the number of files updated; fails when the program's
// own file cannot be examined.
int self_update(const std::string& argument_zero);

}  // namespace mirel::tools
