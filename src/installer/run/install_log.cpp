/*
 * Keeps the installation log in memory and carries it between the process-wide state and the log
 * file. load_log fills the entries, the queries scan them comparing mods by the key from mod_key,
 * and write_log turns them back into text for both kinds of save. Entries uninstalled for good
 * become comment lines, so a later load does not bring them back.
 */
#include "installer/run/install_log.h"

#include "language/parser.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel::installer {

namespace {

InstallLogState state;

std::string comment_text(const LogEntry& e) {
    return e.comment ? "~" + *e.comment + "~" : std::string();
}

bool same_component(const LogEntry& e, const std::string& tp2_file, int component) {
    return e.component == component && same_mod(e.tp2_file, tp2_file);
}

// The last path component, upper-cased, without a leading "SETUP-".
std::string mod_key(const std::string& tp2_file) {
    std::string key = latin1_upper(last_component(tp2_file));
    // The name is upper-cased first, so the prefix is found in any case: "mods/setup-foo.tp2" and
    // "FOO.TP2" both give "FOO.TP2".
    if (key.starts_with("SETUP-")) key.erase(0, 6);
    return key;
}

}  // namespace

bool same_mod(const std::string& a, const std::string& b) {
    return mod_key(a) == mod_key(b);
}

InstallLogState& install_log_state() {
    return state;
}

void load_log() {
    state.entries.clear();
    const std::string name = kInstallLogName;
    // A first installation has no log: say so without load_file's error line.
    std::string error;
    if (!platform::status(name, &error)) {
        log_or_print("WARNING: parsing log [%s]: %s\n", name.c_str(), error.c_str());
        return;
    }
    try {
        std::vector<dialogue::LogRecord> records =
            parse_file(name, "parsing log", dialogue::parse_log);
        for (dialogue::LogRecord& r : records) {
            LogEntry e;
            e.tp2_file = latin1_upper(r.tp2_file);
            e.language = r.language;
            e.component = r.component;
            e.comment = std::move(r.comment);
            // The state keeps its default, Installed.
            state.entries.push_back(std::move(e));
        }
    } catch (const Failure& failure) {
        log_or_print("WARNING: parsing log [%s]: %s\n", name.c_str(), failure.what());
        // Entries taken over before the failure go too, so the log is the whole file or empty.
        state.entries.clear();
    }
}

namespace {
void write_log(bool checkpoint) {
    std::string text =
        "// Log of Currently Installed Mirel Mods\n"
        "// The top of the file is the 'oldest' mod\n"
        "// ~TP2_File~ #language_number #component_number\n";
    for (const LogEntry& e : state.entries) {
        std::string tp2 = latin1_upper(e.tp2_file);
        std::string comment = comment_text(e);
        switch (e.state) {
            case LogState::Installed:
                text += format("~%s~ #%d #%d %s\n", tp2.c_str(), e.language, e.component,
                               comment.c_str());
                break;
            case LogState::PermanentlyUninstalled:
                text += format("// Recently Uninstalled: ~%s~ #%d #%d %s\n", tp2.c_str(),
                               e.language, e.component, comment.c_str());
                break;
            case LogState::TemporarilyUninstalled:
                if (checkpoint) {
                    text += format("// Recently Uninstalled: ~%s~ #%d #%d %s\n", tp2.c_str(),
                                   e.language, e.component, comment.c_str());
                    break;
                }
                // In a final save such an entry gets this message and is left out of the text.
                log_and_print(
                    "Internal Error: saving a log with temporarily uninstalled module [%s] %d %d "
                    "%s\n",
                    tp2.c_str(), e.language, e.component, comment.c_str());
                break;
        }
    }
    auto st = platform::status(kInstallLogName);
    InstallLogState::Written& last = state.last_written;
    // Skipped when the text is the one last written and the file still has the size and time noted
    // then. A file changed or removed since is written again.
    if (st && text == last.text && st->size == last.size && st->mtime == last.mtime) return;
    // Replaced whole: a run stopped while writing it leaves the old log, never a cut one.
    Channel out = open_replacing(kInstallLogName, false, true);
    out.write(text);
    out.close();
    auto after = platform::status(kInstallLogName);
    // If the new file cannot be examined, the empty record with size -1 is kept; no real file
    // matches it, so the next save writes again.
    last = after ? InstallLogState::Written{std::move(text), after->size, after->mtime}
                 : InstallLogState::Written{};
}
}  // namespace

void save_log() { write_log(false); }

void save_log_checkpoint() { write_log(true); }

bool is_installed(const std::string& tp2_file, int component) {
    // An entry uninstalled for good does not end the search, since a later entry may record the
    // same component as installed.
    for (const LogEntry& e : state.entries)
        if (e.state != LogState::PermanentlyUninstalled && same_component(e, tp2_file, component))
            return true;
    return false;
}

bool is_temporarily_uninstalled(const std::string& tp2_file, int component) {
    for (const LogEntry& e : state.entries)
        if (e.state == LogState::TemporarilyUninstalled && same_component(e, tp2_file, component))
            return true;
    return false;
}

}  // namespace mirel::installer
