/*
 * Counts the run's file-system changes and written bytes and, when the environment asks, kills the
 * process at a chosen change or cuts writes short. Whichever function is called first reads the
 * environment into one static record that they all share. Unless a kill point, a write limit or
 * counting is set, that record stays unarmed and both counters stay at zero.
 */
#include "base/platform_faults.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace mirel::platform {

namespace {

struct Faults {
    bool read = false;  // the environment has been looked at
    bool armed = false;
    long kill_at = 0;            // 0: never
    long long write_limit = -1;  // -1: no limit
    long changes = 0;
    long long written = 0;
    bool count = false;
    bool no_sync = false;
};
Faults faults;

// An unset or empty variable gives `otherwise`. Text that is not a number counts as 0, which as a
// write limit lets no byte through.
long long number_of(const char* variable, long long otherwise) {
    const char* text = std::getenv(variable);
    return text && *text ? std::atoll(text) : otherwise;
}

void read_environment() {
    faults.read = true;
    faults.kill_at = static_cast<long>(number_of("MIREL_FAULT_KILL_AT", 0));
    faults.write_limit = number_of("MIREL_FAULT_WRITE_LIMIT", -1);
    faults.count = number_of("MIREL_FAULT_COUNT", 0) != 0;
    faults.no_sync = number_of("MIREL_FAULT_NO_SYNC", 0) != 0;
    // A write limit of 0 arms the hook, a kill point of 0 does not. no_sync is left out because
    // syncs_wanted reads it by itself.
    faults.armed = faults.kill_at > 0 || faults.write_limit >= 0 || faults.count;
}

}  // namespace

void before_change() {
    if (!faults.read) read_environment();
    if (!faults.armed) return;
    // Nothing is flushed first: what stdio still holds is lost, as it would be.
    if (++faults.changes == faults.kill_at) ::kill(::getpid(), SIGKILL);
}

size_t allowed_write(size_t n) {
    if (!faults.read) read_environment();
    if (!faults.armed) return n;
    if (faults.write_limit < 0) {
        faults.written += static_cast<long long>(n);
        return n;
    }
    // With a limit of 100 and 90 bytes written, a request for 20 is granted 10 and sets ENOSPC;
    // later ones get 0.
    long long left = faults.write_limit - faults.written;
    if (left < 0) left = 0;
    size_t allowed = static_cast<long long>(n) <= left ? n : static_cast<size_t>(left);
    faults.written += static_cast<long long>(allowed);
    if (allowed < n) errno = ENOSPC;
    return allowed;
}

bool syncs_wanted() {
    if (!faults.read) read_environment();
    return !faults.no_sync;
}

void report_faults() {
    if (!faults.read) read_environment();
    if (faults.count)
        std::fprintf(stderr, "file-system changes: %ld, bytes written: %lld\n", faults.changes,
                     faults.written);
}

}  // namespace mirel::platform
