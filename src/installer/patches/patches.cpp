/*
 * Changes the bytes of a file held in memory by running a list of patches on one string.
 * run_patches opens a PatchScope over the buffer and hands the list to apply_patch_list, which
 * passes a patch through apply_patch to the PatchRunner overload for its form, except that
 * neighbouring SET_2DA_ENTRY patches are worked together on one SplitTable. Control forms call
 * back into apply_patch_list with their inner lists, so nested patches change the same string.
 * When a patch throws, the changes of the patches before it remain in that string.
 */
#include "installer/patches/patches.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "language/translation.h"
#include "base/bytes.h"
#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/regex.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_statements.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/game_format_patches.h"
#include "installer/patches/two_da.h"
#include "installer/patches/patch_engine.h"

namespace mirel::installer {

namespace {

// Fails unless the `length` bytes at offset lie inside the buffer.
void require_inside(const char* what, int32_t offset, size_t length, const std::string& buffer) {
    // The sign is tested before the cast, and the sum is made in 64 bits so that it cannot wrap.
    // An access may end exactly at the end: in 10 bytes, length 4 fits at offset 6 but not at 7.
    if (offset < 0 || static_cast<uint64_t>(offset) + length > buffer.size())
        throw Failure(format("%s at offset %d is outside the buffer of %zu bytes", what, offset,
                             buffer.size()));
}

// The value of a WRITE patch, THIS standing for the `width` bytes now at the offset.
int32_t write_value(const Tp2Expr& value, int32_t offset, size_t width, const std::string& buffer) {
    EvalState& eval = eval_state();
    std::optional<int64_t> saved = eval.this_value;
    // Cleared so that the THIS of an enclosing evaluation is not taken for this one when the
    // offset lies outside the buffer. That case does not fail here: the WRITE overloads check the
    // offset once the value is known.
    eval.this_value.reset();
    if (offset >= 0 && static_cast<uint64_t>(offset) + width <= buffer.size()) {
        ByteReader reader(buffer, "patched file");
        const auto at = static_cast<uint64_t>(offset);
        eval.this_value = width == 1 ? reader.u8(at) : width == 2 ? reader.u16(at) : reader.i32(at);
    }
    try {
        int32_t result = eval_expr(value);
        eval.this_value = saved;
        return result;
    } catch (...) {
        // The evaluation state outlives this call, so the saved value has to come back on a
        // failure too.
        eval.this_value = saved;
        throw;
    }
}

// Fails on a backslash sequence of a replacement template that stands for nothing: one that is
// neither "\\" nor a digit naming one of `groups` groups (0 is the whole match).
void check_template(std::string_view replacement, size_t groups) {
    for (size_t i = 0; i < replacement.size(); ++i) {
        if (replacement[i] != '\\') continue;
        if (i + 1 == replacement.size())
            throw Failure(format("replacement [%.*s] ends in a lone backslash",
                                 static_cast<int>(replacement.size()), replacement.data()));
        // Moving i here consumes the pair, so in "\\0" the first two characters are one backslash
        // and the 0 is ordinary text.
        char next = replacement[++i];
        if (next == '\\') continue;
        if (next >= '0' && next <= '9') {
            if (static_cast<size_t>(next - '0') > groups)
                throw Failure(format("replacement [%.*s] names group %c, which the match lacks",
                                     static_cast<int>(replacement.size()), replacement.data(),
                                     next));
            continue;
        }
        throw Failure(format("replacement [%.*s] holds the unknown sequence \\%c",
                             static_cast<int>(replacement.size()), replacement.data(), next));
    }
}

// Every occurrence of `from` replaced by the fixed text `to`.
std::string replace_plain(std::string_view buffer, std::string_view from, std::string_view to) {
    // `from` must not be empty, or it would be found at the same place without end; both callers
    // rule that out. The search continues behind each occurrence in the old text, so inserted text
    // is not searched again: "aa" replaced by "b" turns "aaa" into "ba".
    std::string out;
    size_t copied = 0;
    for (size_t at = buffer.find(from); at != std::string_view::npos;
         at = buffer.find(from, copied)) {
        out.append(buffer.substr(copied, at - copied));
        out.append(to);
        copied = at + from.size();
    }
    out.append(buffer.substr(copied));
    return out;
}

int32_t resolve_for(resources::GameContext& game, const StringSource& text, const char* patch) {
    try {
        return dialogue::resolve_strref(game, text);
    } catch (const Failure&) {
        log_and_print("ERROR: cannot resolve %s patch\n", patch);
        // The Failure that goes on carries this fixed text; which kind of patch it was stands only
        // in the log line.
        throw Failure("resolve");
    }
}

// The body of a compiled script file: its first line and its last line dropped.
std::string bcs_block(const std::string& file) {
    std::string text = load_file(file);
    // An empty file is an empty block and no error. As the old block it counts as not found, as
    // the new one it deletes the old block.
    if (text.empty()) return text;
    size_t first_line_end = text.find('\n');
    // The last capital S in the file is taken as the start of the closing marker. For
    // "SC\nCR\nSC\n" begin is 3 and end is 5, which keeps "CR".
    size_t last_s = text.rfind('S');
    if (first_line_end == std::string::npos || last_s == std::string::npos) {
        log_and_print("ERROR: not a BCS script\n");
        throw Failure("not a BCS script");
    }
    // The kept text ends before the line feed that precedes the closing marker.
    size_t begin = first_line_end + 1;
    // With last_s at 0 the subtraction would wrap to a huge value; 0 makes the block empty
    // instead.
    size_t end = last_s == 0 ? 0 : last_s - 1;
    return end > begin ? text.substr(begin, end - begin) : std::string();
}

// Holds references only, so an assignment to buffer changes the caller's string. For the forms
// they name, the plain overloads win over the template at the end.
struct PatchRunner {
    resources::GameContext& game;
    std::string& buffer;

    void operator()(const Tp2Patch::Say& p) {
        int32_t offset = eval_expr(p.offset);
        // Checked before the text is resolved, so a bad offset adds no string to the talk tables.
        require_inside("SAY", offset, 4, buffer);
        int32_t strref = resolve_for(game, p.text, "SAY");
        put32(buffer, static_cast<size_t>(offset), static_cast<uint32_t>(strref));
    }
    void operator()(const Tp2Patch::Replace& p) {
        // Resolved even when there turns out to be nothing to replace. The buffer receives the
        // number as decimal digits, not as four binary bytes as with SAY.
        int32_t strref = resolve_for(game, p.replacement, "REPLACE");
        if (p.text.empty()) return;
        buffer = replace_plain(buffer, p.text, std::to_string(strref));
    }
    void operator()(const Tp2Patch::ReplaceTextually& p) {
        const std::string from = tp2_substitute(p.from);
        const std::string to = tp2_substitute(p.to);
        std::optional<int32_t> wanted;
        // Without a count any number of matches will do. With one, a mismatch throws before the
        // buffer is changed.
        if (!p.count.empty()) wanted = eval_expr(p.count[0]);
        // An empty pattern would occur between every two bytes.
        if (from.empty()) {
            if (wanted && *wanted != 0)
                throw Failure(format("REPLACE_TEXTUALLY: 0 matches, %d expected", *wanted));
            return;
        }
        if (p.exact && !p.ignore_case) {
            if (wanted) {
                int32_t found = 0;
                // Steps over whole occurrences as replace_plain does, so the number counted is the
                // number replaced.
                for (size_t at = buffer.find(from); at != std::string::npos;
                     at = buffer.find(from, at + from.size()))
                    ++found;
                if (found != *wanted)
                    throw Failure(format("REPLACE_TEXTUALLY: %d matches, %d expected", found, *wanted));
            }
            buffer = replace_textually(buffer, from, to);
            return;
        }
        std::string pattern = from;
        if (p.exact) {
            pattern.clear();
            // Ignoring case needs a Regex, so the characters listed here get a backslash to stand
            // for themselves: "a.b" becomes "a\.b" and does not match "axb".
            for (char c : from) {
                if (std::string_view(".[]*^$\\+?").find(c) != std::string_view::npos) pattern += '\\';
                pattern += c;
            }
        }
        Regex re = Regex::compile(pattern, p.ignore_case);
        check_template(to, re.group_count());
        if (wanted) {
            int32_t found = 0;
            // at may equal the buffer size, since a pattern can match nothing at the very end.
            // After an empty match it moves on one byte, or the same match would be found forever:
            // "x*" on "ab" counts 3, at 0, 1 and 2.
            for (size_t at = 0; at <= buffer.size();) {
                std::optional<Match> m = re.search(buffer, at);
                if (!m) break;
                ++found;
                at = m->end() > m->start() ? static_cast<size_t>(m->end()) : static_cast<size_t>(m->end()) + 1;
            }
            if (found != *wanted)
                throw Failure(format("REPLACE_TEXTUALLY: %d matches, %d expected", found, *wanted));
        }
        buffer = re.replace_all(buffer, to);
    }
    void operator()(const Tp2Patch::ReplaceBcsBlock& p) {
        std::string old_block = bcs_block(p.old_file);
        std::string new_block = bcs_block(p.new_file);
        // An empty block would "occur" between every two bytes.
        if (old_block.empty() || buffer.find(old_block) == std::string::npos) {
            log_and_print("WARNING: cannot find block matching [%s]\n", p.old_file.c_str());
            // No failure: the buffer stays as it is and the list goes on.
            return;
        }
        // The new block is read as a template, in which "\0" stands for the old block.
        buffer = replace_textually(buffer, old_block, new_block);
    }
    void operator()(const Tp2Patch::ReplaceBcsBlockRegexp& p) {
        // Both files are used whole, without bcs_block: one as the pattern, the other as the
        // template.
        std::string pattern = load_file(p.old_file);
        std::string replacement = load_file(p.new_file);
        Regex re = Regex::compile(pattern, false);
        if (pattern.empty() || !re.search(buffer)) {
            log_and_print("WARNING: cannot find block matching [%s]\n", p.old_file.c_str());
            return;
        }
        check_template(replacement, re.group_count());
        buffer = re.replace_all(buffer, replacement);
    }
    void operator()(const Tp2Patch::ApplyBcsPatch& p) {
        // Loaded outside the try block, so a failure to load goes on to the caller, while a
        // NotFound from do_patch is only logged.
        std::string patch = load_file(p.patch_file);
        PatchResult result;
        try {
            result = do_patch(buffer, patch, false);
        } catch (const NotFound&) {
            log_and_print("Error: applying patch %s failed.\n", p.patch_file.c_str());
            return;
        }
        // All or nothing: the patched text replaces the buffer only when no chunk is bad. Chunks
        // already applied bring just a warning.
        if (result.bad > 0) {
            log_and_print("ERROR: Cannot apply patch %s (%d bad chunks).\n", p.patch_file.c_str(),
                          result.bad);
            throw Failure("Cannot Apply Patch");
        }
        if (result.already > 0)
            log_and_print("WARNING: %d chunks in patch file %s already applied.\n", result.already,
                          p.patch_file.c_str());
        buffer = std::move(result.text);
    }
    void operator()(const Tp2Patch::WriteByte& p) {
        int32_t offset = eval_expr(p.offset);
        int32_t value = write_value(p.value, offset, 1, buffer);
        // A value out of range is refused rather than cut down, and before the offset is checked,
        // so this is the failure reported when both are wrong.
        if (value < 0 || value > 255)
            throw Failure(format("WRITE_BYTE value %d is not between 0 and 255", value));
        require_inside("WRITE_BYTE", offset, 1, buffer);
        put8(buffer, static_cast<size_t>(offset), static_cast<uint8_t>(value));
    }
    void operator()(const Tp2Patch::WriteShort& p) {
        int32_t offset = eval_expr(p.offset);
        int32_t value = write_value(p.value, offset, 2, buffer);
        require_inside("WRITE_SHORT", offset, 2, buffer);
        // Keeps the low 16 bits: -1 is written as 65535 and 65537 as 1.
        put16(buffer, static_cast<size_t>(offset), static_cast<uint16_t>(value & 0xFFFF));
    }
    void operator()(const Tp2Patch::WriteLong& p) {
        int32_t offset = eval_expr(p.offset);
        int32_t value = write_value(p.value, offset, 4, buffer);
        require_inside("WRITE_LONG", offset, 4, buffer);
        put32(buffer, static_cast<size_t>(offset), static_cast<uint32_t>(value));
    }
    void operator()(const Tp2Patch::ReadByte& p) { read(p.offset, p.variable, p.otherwise, 1, "READ_BYTE"); }
    void operator()(const Tp2Patch::ReadShort& p) { read(p.offset, p.variable, p.otherwise, 2, "READ_SHORT"); }
    void operator()(const Tp2Patch::ReadLong& p) { read(p.offset, p.variable, p.otherwise, 4, "READ_LONG"); }
    // Bytes and shorts unsigned, longs signed; `otherwise` is the value of a read outside the
    // buffer.
    void read(const Tp2Expr& offset_expr, const std::string& variable,
              const std::vector<Tp2Expr>& otherwise, size_t width, const char* keyword) {
        int32_t offset = eval_expr(offset_expr);
        // The fallback is evaluated only when it is needed. A read that lies partly inside counts
        // as outside: in 10 bytes, a short at offset 9 would end at 11.
        if (!otherwise.empty() &&
            (offset < 0 || static_cast<uint64_t>(offset) + width > buffer.size())) {
            tp2_set_var(target_name({variable, 0}), std::to_string(eval_expr(otherwise[0])));
            return;
        }
        require_inside(keyword, offset, width, buffer);
        ByteReader reader(buffer, "patched file");
        const auto at = static_cast<uint64_t>(offset);
        int64_t value = width == 1 ? reader.u8(at) : width == 2 ? reader.u16(at) : reader.i32(at);
        tp2_set_var(target_name({variable, 0}), std::to_string(value));
    }
    void operator()(const Tp2Patch::InsertBytes& p) {
        int32_t offset = eval_expr(p.offset);
        int32_t count = eval_expr(p.count);
        // A file larger than the reading limit could never be loaded again.
        if (offset < 0 || static_cast<size_t>(offset) > buffer.size() || count < 0 ||
            buffer.size() + static_cast<size_t>(count) > static_cast<size_t>(kMaxFileSize))
            throw Failure(
                format("INSERT_BYTES of %d bytes at offset %d does not fit the %zu "
                       "bytes of the file",
                       count, offset, buffer.size()));
        // offset may equal the size, which adds the zero bytes at the end.
        buffer.insert(static_cast<size_t>(offset), static_cast<size_t>(count), '\0');
    }
    void operator()(const Tp2Patch::DeleteBytes& p) {
        int32_t offset = eval_expr(p.offset);
        int32_t count = eval_expr(p.count);
        // A negative count must be caught here, because erase takes an unsigned one and would
        // delete everything up to the end.
        if (offset < 0 || count < 0 ||
            static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > buffer.size())
            throw Failure(
                format("DELETE_BYTES of %d bytes at offset %d does not fit the %zu "
                       "bytes of the file",
                       count, offset, buffer.size()));
        buffer.erase(static_cast<size_t>(offset), static_cast<size_t>(count));
    }
    // Splits and rebuilds the table for one entry. apply_patch_list handles these patches itself,
    // so this serves direct calls of apply_patch.
    void operator()(const Tp2Patch::Set2daEntry& p) { buffer = set_2da_entry(buffer, p); }
    void operator()(const Tp2Statement& p) { run_statement(p); }
    // The control forms, and the further patches (game_format_patches.h).
    template <typename Form>
    void operator()(const Form& p) {
        // Decided at compile time: a form with a matching run_patch goes there, and whatever is
        // left is taken for a control form. A new form therefore needs a run_patch or an overload
        // above.
        if constexpr (requires { run_patch(game, buffer, p); }) {
            run_patch(game, buffer, p);
        } else {
            auto run_list = [this](const std::vector<Tp2Patch>& list) {
                // Not run_patches, which would open a second PatchScope: the inner list stays in
                // the scope of the outer one.
                apply_patch_list(game, buffer, list);
            };
            control_runner<Tp2Patch>(run_list, false)(p);
        }
    }
};

}  // namespace

void apply_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch& patch) {
    std::visit(PatchRunner{game, buffer}, patch.node);
}

void apply_patch_list(resources::GameContext& game, std::string& buffer,
                      const std::vector<Tp2Patch>& patches) {
    auto is_set_2da = [&patches](size_t i) {
        // The bounds test comes first, because the loop over a run also asks about the index after
        // the last patch.
        return i < patches.size() && std::holds_alternative<Tp2Patch::Set2daEntry>(patches[i].node);
    };
    for (size_t i = 0; i < patches.size();) {
        if (!is_set_2da(i)) {
            apply_patch(game, buffer, patches[i++]);
            continue;
        }
        // A run of SET_2DA_ENTRY patches shares one split of the table.
        SplitTable table(buffer);
        for (; is_set_2da(i); ++i)
            set_2da_entry(table, std::get<Tp2Patch::Set2daEntry>(patches[i].node));
        // The table's words are views into buffer, so buffer must stay untouched until text() has
        // built the new string. An entry that throws leaves it as it was before the run.
        buffer = table.text();
    }
}

std::string apply_patches(resources::GameContext& game, std::string buffer,
                          const std::vector<Tp2Patch>& patches) {
    // The string is this function's own, so a failure discards it together with the patches
    // already done. A direct call of run_patches leaves them in the caller's string.
    run_patches(game, buffer, patches);
    return buffer;
}

void run_patches(resources::GameContext& game, std::string& buffer,
                 const std::vector<Tp2Patch>& patches) {
    // The size is taken before the first patch, so INSERT_BYTES and DELETE_BYTES do not change the
    // number handed over. The scope must last until the whole list has run.
    PatchScope scope(buffer, static_cast<int64_t>(buffer.size()));
    apply_patch_list(game, buffer, patches);
}

std::string replace_textually(std::string_view buffer, std::string_view from, std::string_view to) {
    // Comes before the test for an empty `from`, so a bad template fails even when there is
    // nothing to replace.
    check_template(to, 0);
    if (from.empty()) return std::string(buffer);
    // The template only holds "\0" and "\\", so it expands the same for every occurrence.
    std::string expanded;
    for (size_t i = 0; i < to.size(); ++i) {
        if (to[i] != '\\') {
            expanded += to[i];
        } else if (to[++i] == '\\') {
            expanded += '\\';
        } else {
            expanded.append(from);
        }
    }
    return replace_plain(buffer, from, expanded);
}

}  // namespace mirel::installer
