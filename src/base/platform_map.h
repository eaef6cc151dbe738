// Read-only views of whole files, mapped into memory where that pays (see FileBytes in
// platform.h). The rest of the platform layer calls these before it lets anything change a file.
#pragma once

#include <string>

namespace mirel::platform {

// Gives every mapping of the file at host path its own copy of the bytes, so that writing the
// file (by this program) leaves what was read unchanged.
void keep_mapped_bytes_of(const std::string& host);
// The same for every mapping: before another program runs, which may change any file.
void keep_all_mapped_bytes();

}  // namespace mirel::platform
