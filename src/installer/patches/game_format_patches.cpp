/*
 * Carries out the patches that read or change a game file held in one string. Each run_patch
 * overload evaluates its operands, checks every position against the buffer, and then edits it or
 * stores a result in a variable. Creature, store and area patches keep the header's section
 * offsets and counts in step with the entries they insert or remove; table patches work on words
 * split by table_words. Scripts and dialogues are turned into text, patched and compiled again.
 * Offsets read before an insertion may be out of date after it, so helpers such as cre_items are
 * called anew.
 */
#include "installer/patches/game_format_patches.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/files.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/function_calls.h"
#include "installer/patches/patches.h"
#include "installer/patches/two_da.h"
#include "language/translation.h"
#include "resources/game_detection.h"
#include "base/parse_context.h"
#include "dialogue/d_compile.h"
#include "dialogue/d_parser.h"
#include "dialogue/dlg_decompile.h"
#include "dialogue/dlg_file.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_print.h"
#include "scripts/bcs_script.h"

namespace mirel::installer {

namespace {

[[noreturn]] void outside(const char* what, int64_t offset, const std::string& buffer) {
    throw Failure(format("%s at offset %lld is outside the buffer of %zu bytes", what,
                         static_cast<long long>(offset), buffer.size()));
}

// Negative values are rejected before the casts, and two non-negative 64-bit numbers cannot
// overflow an unsigned sum. A length of 0 exactly at the end of the buffer is inside.
bool inside(int64_t offset, int64_t length, const std::string& buffer) {
    return offset >= 0 && length >= 0 &&
           static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) <= buffer.size();
}

void require(const char* what, int64_t offset, int64_t length, const std::string& buffer) {
    if (!inside(offset, length, buffer)) outside(what, offset, buffer);
}

// Does no check of its own: the caller must have established that the four bytes lie in the
// buffer. The same holds for u16.
uint32_t u32(const std::string& b, size_t at) {
    return load_u32(b.data() + at);
}
uint16_t u16(const std::string& b, size_t at) {
    return load_u16(b.data() + at);
}

// Empty when the variable is unset. It serves the messages and names the script being parsed.
std::string source_name() {
    const VariableTable& vars = variable_state().variables;
    auto it = vars.find("SOURCE_FILE");
    return it == vars.end() ? std::string() : it->second;
}

// Fails unless the buffer begins with the signature.
void require_kind(const char* patch, const std::string& buffer, std::string_view signature,
                  const char* kind) {
    if (buffer.size() < 8 || std::string_view(buffer).substr(0, 8) != signature)
        throw Failure(format("%s: [%s] is not a %s file", patch, source_name().c_str(), kind));
}

// An 8-byte resource name: upper case, zero-padded.
std::string resref(const char* patch, const Tp2Text& text) {
    // For example "sw1h01" becomes "SW1H01" and two zero bytes. The result is exactly 8 bytes
    // long, which the buffer.replace calls rely on to keep the file's length unchanged.
    std::string name = latin1_upper(eval_text(text));
    if (name.size() > 8)
        throw Failure(format("%s: resource name [%s] is longer than 8 characters", patch,
                             name.c_str()));
    name.resize(8, '\0');
    return name;
}

// Compares all eight bytes without regard to case, so the second name must already be upper case
// and padded as resref returns it.
bool same_resref(const std::string& buffer, size_t at, const std::string& padded) {
    return latin1_upper(buffer.substr(at, 8)) == padded;
}

// Inserts n bytes at p into the section whose offset field is `own`, moving every other offset
// field at p or after.
void insert_into(std::string& buffer, size_t p, size_t n, std::span<const size_t> fields,
                 size_t own) {
    // Must run before the insertion, while the fields still hold old positions. With two items at
    // 0x300, a third goes in at 0x328; a slot table that began at 0x328 then moves to 0x33c. The
    // section's own offset is skipped because an insertion at its very start, or into an empty
    // list, must not push the list past the new entry.
    for (size_t field : fields)
        if (field != own && u32(buffer, field) >= p)
            put32(buffer, field, static_cast<uint32_t>(u32(buffer, field) + n));
    buffer.insert(p, n, '\0');
}

void remove_from(std::string& buffer, size_t p, size_t n, std::span<const size_t> fields) {
    // Strictly greater, unlike insert_into: when the first entry of a list goes, the list still
    // begins at the same place. With 0x14 bytes removed at 0x300, an offset of 0x300 stays and
    // 0x314 becomes 0x300.
    for (size_t field : fields)
        if (u32(buffer, field) > p) put32(buffer, field, static_cast<uint32_t>(u32(buffer, field) - n));
    buffer.erase(p, n);
}

// Item flags: words joined by "&".
uint32_t item_flags(const char* patch, const std::string& text) {
    uint32_t flags = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('&', start);
        const std::vector<std::string_view> parts = table_words(
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
        const std::string word = parts.empty() ? std::string() : latin1_upper(parts[0]);
        if (word == "IDENTIFIED") flags |= 1;
        else if (word == "UNSTEALABLE") flags |= 2;
        else if (word == "STOLEN") flags |= 4;
        else if (word == "UNDROPPABLE") flags |= 8;
        else if (word != "NONE" && !word.empty())
            throw Failure(format("%s: unknown item flag %s", patch, word.c_str()));
        if (end == std::string::npos) return flags;
        start = end + 1;
    }
}

// CRE V1.0.
constexpr size_t kCreHeader = 0x2d4;
// Every header field that insert_into and remove_from must adjust. A section whose field were left
// out would keep its old offset after an edit in front of it.
constexpr size_t kCreOffsets[] = {0x2a0, 0x2a8, 0x2b0, 0x2b8, 0x2bc, 0x2c4};
constexpr size_t kCreSlotsField = 0x2b8, kCreItemsField = 0x2bc, kCreItemCount = 0x2c0;
// The 20 bytes write_item fills: 8 for the name, 2 set to zero, three 16-bit charges and 32 bits
// of flags.
constexpr size_t kItemEntry = 0x14;
// The slot table has one 16-bit item index per slot and then two more 16-bit words for the
// selected weapon, 38 * 2 + 4 = 80 bytes in all.
constexpr size_t kSlotCount = 38;
// Marks a slot without an item; any other value is an index into the item list.
constexpr uint16_t kEmpty = 0xffff;
// The position of a name is its index in the file's slot table, so the order must not change. The
// bounds below and the ranges in slots_of count on it: INV1 is 21 and INV16 is 36.
constexpr std::string_view kSlotNames[kSlotCount] = {
    "HELMET", "ARMOR", "SHIELD", "GLOVES", "LRING", "RRING", "AMULET", "BELT", "BOOTS",
    "WEAPON1", "WEAPON2", "WEAPON3", "WEAPON4", "QUIVER1", "QUIVER2", "QUIVER3", "QUIVER4",
    "CLOAK", "QITEM1", "QITEM2", "QITEM3", "INV1", "INV2", "INV3", "INV4", "INV5", "INV6",
    "INV7", "INV8", "INV9", "INV10", "INV11", "INV12", "INV13", "INV14", "INV15", "INV16",
    "MAGIC_WEAPON"};
constexpr size_t kInvFirst = 21, kInvLast = 36, kWeaponFirst = 9, kWeaponLast = 12, kShield = 2;

// The slots a slot word stands for.
std::vector<size_t> slots_of(const char* patch, std::string_view word) {
    const std::string upper = latin1_upper(word);
    auto range = [](size_t first, size_t last) {
        std::vector<size_t> r;
        for (size_t i = first; i <= last; ++i) r.push_back(i);
        return r;
    };
    if (upper == "WEAPON") return range(kWeaponFirst, kWeaponLast);
    if (upper == "QUIVER") return range(13, 16);
    if (upper == "QITEM") return range(18, 20);
    if (upper == "INV") return range(kInvFirst, kInvLast);
    for (size_t i = 0; i < kSlotCount; ++i)
        if (kSlotNames[i] == upper) return {i};
    throw Failure(format("%s: unknown slot %s", patch, upper.c_str()));
}

// The checked layout of a creature's items: where its item list and slot table lie.
struct CreItems {
    size_t items, count, slots;
};

CreItems cre_items(const char* patch, const std::string& buffer) {
    require_kind(patch, buffer, "CRE V1.0", "CRE V1.0");
    require(patch, 0, kCreHeader, buffer);
    CreItems c{u32(buffer, kCreItemsField), u32(buffer, kCreItemCount), u32(buffer, kCreSlotsField)};
    // Multiplied in 64 bits, so a huge count from a damaged header fails the check instead of
    // wrapping round to a small length.
    if (!inside(c.items, static_cast<int64_t>(c.count) * kItemEntry, buffer))
        throw Failure(format("%s: [%s] is malformed (items)", patch, source_name().c_str()));
    if (!inside(c.slots, kSlotCount * 2 + 4, buffer))
        throw Failure(format("%s: [%s] is malformed (item slots)", patch, source_name().c_str()));
    return c;
}

// Stays inside the buffer for a slot below kSlotCount, since cre_items has checked the whole
// table. set_slot rests on the same check.
uint16_t slot_value(const std::string& buffer, const CreItems& c, size_t slot) {
    return u16(buffer, c.slots + slot * 2);
}
void set_slot(std::string& buffer, const CreItems& c, size_t slot, uint16_t value) {
    put16(buffer, c.slots + slot * 2, value);
}

std::optional<size_t> free_inventory(const std::string& buffer, const CreItems& c) {
    for (size_t s = kInvFirst; s <= kInvLast; ++s)
        if (slot_value(buffer, c, s) == kEmpty) return s;
    return std::nullopt;
}

// Empties a slot, moving its item to the first free inventory slot unless `keep_out`.
void clear_slot(std::string& buffer, const CreItems& c, size_t slot, bool no_move) {
    const uint16_t old = slot_value(buffer, c, slot);
    if (old == kEmpty) return;
    if (!no_move)
        if (std::optional<size_t> inv = free_inventory(buffer, c)) set_slot(buffer, c, *inv, old);
    set_slot(buffer, c, slot, kEmpty);
}

// The name must be exactly 8 bytes, or the replacement would change the length of the file.
// Charges are cut to their low 16 bits.
void write_item(std::string& buffer, size_t at, const std::string& name, const int32_t charges[3],
                uint32_t flags) {
    buffer.replace(at, 8, name);
    put16(buffer, at + 8, 0);
    for (int i = 0; i < 3; ++i) put16(buffer, at + 10 + 2 * i, static_cast<uint16_t>(charges[i]));
    put32(buffer, at + 16, flags);
}

// STO V1.0.
constexpr size_t kStoHeader = 0x9c;
// The store's counterpart of kCreOffsets: the header offsets to adjust when entries for sale come
// or go.
constexpr size_t kStoOffsets[] = {0x2c, 0x34, 0x4c, 0x70};
// 28 bytes per entry: the 20 bytes of an item as in a creature, then 32 bits for the stock and 32
// for the unlimited flag.
constexpr size_t kSaleField = 0x34, kSaleCount = 0x38, kSaleEntry = 0x1c;

// Gives the offset and the count of the entries for sale, after checking that all of them lie in
// the buffer; callers may then reach any entry below the count without a further test.
std::pair<size_t, size_t> sale_list(const char* patch, const std::string& buffer) {
    require_kind(patch, buffer, "STORV1.0", "STO V1.0");
    require(patch, 0, kStoHeader, buffer);
    const size_t at = u32(buffer, kSaleField), count = u32(buffer, kSaleCount);
    if (!inside(at, static_cast<int64_t>(count) * kSaleEntry, buffer))
        throw Failure(format("%s: [%s] is malformed (items for sale)", patch, source_name().c_str()));
    return {at, count};
}

// Returns copies rather than views, because callers pass the temporary result of eval_text and use
// the words after it is gone.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    for (std::string_view w : table_words(text)) words.emplace_back(w);
    return words;
}

}  // namespace

// The views point into the given line, so it must outlive them. CR counts as a blank, so the line
// end of a CR LF file does not stick to the last word.
std::vector<std::string_view> table_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Row numbers count only qualifying lines: a line without words is skipped whatever `required`
// says, and so is one with fewer words than asked. With 3 required, a table that opens with two
// short lines has its row 0 on the third. The views stay valid only while the text is unchanged.
std::vector<std::vector<std::string_view>> table_rows(std::string_view text, int32_t required) {
    std::vector<std::vector<std::string_view>> rows;
    size_t start = 0;
    // The comparison includes the end, so a last line without a line feed is still read; for it,
    // `end` is the size and the next start ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> words = table_words(text.substr(start, end - start));
        if (!words.empty() && static_cast<int64_t>(words.size()) >= required)
            rows.push_back(std::move(words));
        start = end + 1;
    }
    return rows;
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::Launch& p) {
    // Passing the buffer is what makes run_call look among the patch functions and patch macros.
    run_call(game, p, &buffer);
}

void run_patch(resources::GameContext&, std::string&, const Tp2Patch::Local& p) {
    run_local(p);
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::Include& p) {
    run_include(game, p, &buffer);
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::WithScope& p) {
    // Only variables and arrays are put back at the end; what the patches did to the buffer stays.
    ScopeSnapshot snapshot;
    for (const Tp2Patch& patch : p.patches) apply_patch(game, buffer, patch);
}

void run_patch(resources::GameContext&, std::string&, const Tp2Patch::InnerAction& p) {
    // Fails unless an action runner has been set. The actions do not receive the buffer being
    // patched.
    run_action_list(p.actions);
}

// The patches work on a scratch string, and the outer buffer is not touched. Their changes to the
// text are lost unless the patch names a variable to save it in, though variables they set remain.
void run_patch(resources::GameContext& game, std::string&, const Tp2Patch::InnerPatch& p) {
    std::string scratch;
    if (p.is_file) {
        const std::string name = eval_text(p.text);
        // A slash or backslash marks a path on disk or an inline file; a bare name is looked up as
        // a game resource. If nothing is found, a warning is logged, the inner patches do not run
        // and the save variable keeps its value.
        const bool has_directory = name.find_first_of("/\\") != std::string::npos;
        std::optional<std::string> content;
        if (has_directory) {
            content = read_file_or_inline(name);
        } else if (resources::resource_exists(game, name)) {
            content = load_game_resource(game, name);
        }
        if (!content) {
            log_only("WARNING: INNER_PATCH_FILE [%s] not found\n", name.c_str());
            return;
        }
        scratch = std::move(*content);
    } else {
        scratch = eval_text(p.text);
    }
    run_patches(game, scratch, p.patches);
    if (!p.save.empty()) tp2_set_var(target_variable(p.save[0]), scratch);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::ReadAscii& p) {
    const int32_t offset = eval_expr(p.offset);
    // Eight bytes, the length of a resource name, when no length is given.
    const int32_t length = p.length.empty() ? 8 : eval_expr(p.length[0]);
    std::string value;
    // The alternative text is evaluated only when the bytes lie outside the buffer; without one
    // the patch fails.
    if (!inside(offset, length, buffer)) {
        if (p.otherwise.empty()) outside("READ_ASCII", offset, buffer);
        value = eval_text(p.otherwise[0]);
    } else {
        value = buffer.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
        // The first way cuts at the first zero byte, the other strips only trailing ones: from
        // "AB", a zero, "C" and a zero, one gives "AB" and the other keeps "AB", the zero and "C".
        // With no zero byte, find returns npos and the minimum keeps the whole value.
        if (p.null_terminated) {
            value.resize(std::min(value.find('\0'), value.size()));
        } else {
            while (!value.empty() && value.back() == '\0') value.pop_back();
        }
    }
    tp2_set_var(target_variable(p.target), value);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::ReadSigned& p) {
    const int32_t offset = eval_expr(p.offset);
    // Indexed by the width in bytes, hence the gaps at 0 and 3.
    const char* names[] = {"", "READ_SBYTE", "READ_SSHORT", "", "READ_SLONG"};
    if (!p.otherwise.empty() && !inside(offset, p.width, buffer)) {
        tp2_set_var(target_variable(p.target), std::to_string(eval_expr(p.otherwise[0])));
        return;
    }
    require(names[p.width], offset, p.width, buffer);
    const char* at = buffer.data() + offset;
    // The narrow signed casts extend the sign: a byte 0xff gives -1, and the word 0x8000 gives
    // -32768.
    const int32_t value = p.width == 1   ? static_cast<int8_t>(*at)
                          : p.width == 2 ? static_cast<int16_t>(load_u16(at))
                                         : static_cast<int32_t>(load_u32(at));
    tp2_set_var(target_variable(p.target), std::to_string(value));
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::WriteAscii& p) {
    const int32_t offset = eval_expr(p.offset);
    std::string bytes = p.evaluate ? tp2_substitute(p.text) : p.text;
    // Added before the length is applied, so a given length counts the terminator too and can cut
    // it off: "ABCDE" with length 3 writes "ABC" alone. A longer length pads with zeros.
    if (p.terminate) bytes.push_back('\0');
    if (!p.length.empty()) {
        const int32_t length = eval_expr(p.length[0]);
        if (length < 0) throw Failure(format("WRITE_ASCII length %d is negative", length));
        // Checked before the bytes are made, so that a wild length allocates nothing.
        require("WRITE_ASCII", offset, length, buffer);
        bytes.resize(static_cast<size_t>(length), '\0');
    }
    require("WRITE_ASCII", offset, static_cast<int64_t>(bytes.size()), buffer);
    // Overwrites in place; the buffer neither grows nor shrinks, so no offset in the file needs
    // adjusting.
    buffer.replace(static_cast<size_t>(offset), bytes.size(), bytes);
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::SayEvaluated& p) {
    const int32_t offset = eval_expr(p.offset);
    // Checked before the text is resolved, so that a bad offset fails before any string reference
    // is asked for.
    require("SAY_EVALUATED", offset, 4, buffer);
    const std::string text = eval_text(p.text);
    const int32_t strref =
        dialogue::resolve_strref(game, dialogue::Literal{dialogue::LocalString{text, {}, {}, {}}});
    put32(buffer, static_cast<size_t>(offset), static_cast<uint32_t>(strref));
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::EvaluateBuffer&) {
    buffer = tp2_substitute(buffer);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::AppendFile& p) {
    const std::string name = eval_text(p.file);
    std::optional<std::string> content = read_file_or_inline(name);
    if (!content) throw Failure("APPEND_FILE: " + name);
    // Nothing is put between the old end and the new text, so a buffer without a final line feed
    // has its last line continued. An empty file fails like a missing one, because
    // read_file_or_inline returns nothing for both.
    buffer += p.evaluate ? tp2_substitute(*content) : *content;
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::Count2da& p) {
    size_t count = 0;
    // Counts either the qualifying rows or the words of the widest row; an empty table gives 0
    // both ways.
    if (p.rows) {
        count = table_rows(buffer, eval_expr(p.required_columns)).size();
    } else {
        for (const auto& row : table_rows(buffer, 0)) count = std::max(count, row.size());
    }
    tp2_set_var(target_variable(p.target), std::to_string(count));
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::Read2daEntry& p) {
    const int32_t row = eval_expr(p.row), column = eval_expr(p.column);
    const int32_t required = eval_expr(p.required_columns);
    const auto rows = table_rows(buffer, required);
    // Row and column start at 0, and the row number counts qualifying lines alone. Each row can
    // have its own length, so the column is checked against this row.
    if (row < 0 || static_cast<size_t>(row) >= rows.size() || column < 0 ||
        static_cast<size_t>(column) >= rows[row].size())
        throw Failure(format("READ_2DA_ENTRY: no row %d with %d columns", row, required));
    tp2_set_var(target_variable(p.target), std::string(rows[row][column]));
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::Insert2daRow& p) {
    const int32_t row = eval_expr(p.row), required = eval_expr(p.required_columns);
    // One CR LF anywhere makes the new line end the same way.
    const bool crlf = buffer.find("\r\n") != std::string::npos;
    std::string line = eval_text(p.text) + (crlf ? "\r\n" : "\n");
    // Where each qualifying line starts, and where the last one's line end ends.
    std::vector<size_t> starts;
    std::optional<size_t> after_last;
    for (size_t start = 0; start < buffer.size();) {
        size_t end = buffer.find('\n', start);
        const size_t next = end == std::string::npos ? buffer.size() : end + 1;
        const auto words = table_words(std::string_view(buffer).substr(start, next - start));
        if (!words.empty() && static_cast<int64_t>(words.size()) >= required) {
            starts.push_back(start);
            after_last = next;
        }
        start = next;
    }
    // A row equal to the number found is allowed and means after the last one; only a larger
    // number fails.
    if (row < 0 || static_cast<size_t>(row) > starts.size())
        throw Failure(format("INSERT_2DA_ROW: only %zu rows", starts.size()));
    // Appending goes right after the last qualifying line, which need not be the end of the
    // buffer, as lines that do not qualify may follow. If none qualifies, the new line goes to the
    // very end.
    size_t at = static_cast<size_t>(row) < starts.size() ? starts[row] : after_last.value_or(buffer.size());
    // A last line without its line end gets one before the new row.
    if (at == buffer.size() && !buffer.empty() && buffer.back() != '\n')
        buffer += crlf ? "\r\n" : "\n", at = buffer.size();
    buffer.insert(at, line);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::PrettyPrint2da&) {
    const bool crlf = buffer.find("\r\n") != std::string::npos;
    const auto rows = table_rows(buffer, 1);
    // The longest word of each column, over all rows; the list grows as longer rows appear.
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    std::string out;
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            out.append(row[c]);
            // Pads to the column's width plus one blank: "ab" in a column of width 4 gets 3
            // blanks. The last word of a row gets none, so lines have no trailing blanks.
            if (c + 1 < row.size()) out.append(widths[c] + 1 - row[c].size(), ' ');
        }
        out += crlf ? "\r\n" : "\n";
    }
    // Assigned last because the rows are views into the old buffer. Lines without words are gone
    // from the result, and every row ends with a line end.
    buffer = std::move(out);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::Read2daEntriesNow& p) {
    const std::string store = eval_text(p.store);
    const auto rows = table_rows(buffer, eval_expr(p.required_columns));
    // The elements are keyed by row and column, both from 0, which is how Read2daEntryFormer looks
    // them up. Clearing first keeps cells of a larger earlier table from showing through.
    array_clear(store);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::vector<std::string> keys = {std::to_string(r), std::to_string(c)};
            tp2_set_var(array_element_name(store, keys), std::string(rows[r][c]));
            array_add_keys(store, keys);
        }
    // The plain variable of the store's name holds the number of rows beside the array elements.
    tp2_set_var(store, std::to_string(rows.size()));
}

namespace {

struct LaterEntry {
    int32_t row, column;
    std::string value;
};
// The changes SET_2DA_ENTRY_LATER queued, by store name, until SET_2DA_ENTRIES_NOW makes them.
std::map<std::string, std::vector<LaterEntry>>& later_entries() {
    // Static, so a queue lasts from one patch to the next, across buffers, until Set2daEntriesNow
    // takes the store of that name.
    static std::map<std::string, std::vector<LaterEntry>> queues;
    return queues;
}

}  // namespace

void run_patch(resources::GameContext&, std::string&, const Tp2Patch::Set2daEntryLater& p) {
    const std::string store = eval_text(p.store);
    const int32_t row = eval_expr(p.row), column = eval_expr(p.column);
    // Row, column and value are evaluated here, so later changes to the variables they use do not
    // affect the queued change. Whether the cell exists is tested only when the queue is applied.
    later_entries()[store].push_back({row, column, eval_text(p.value)});
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::Set2daEntriesNow& p) {
    const std::string store = eval_text(p.store);
    // Taken out first, so that a failure leaves no queue behind for a later patch.
    std::vector<LaterEntry> queue;
    if (auto it = later_entries().find(store); it != later_entries().end()) {
        queue = std::move(it->second);
        later_entries().erase(it);
    }
    const int32_t required = eval_expr(p.required_columns);
    // Keeps each line's byte range so that untouched parts of the table can be copied exactly as
    // they stand. The words are views into the buffer, which therefore must not change before the
    // result is complete.
    struct Line {
        size_t start, end;  // the words' bytes: the line without its line end
        std::vector<std::string_view> words;
        std::vector<std::string> changed;  // the words once a change touches the line
    };
    std::vector<Line> rows;  // the qualifying lines
    for (size_t start = 0; start < buffer.size();) {
        const size_t feed = buffer.find('\n', start);
        const size_t next = feed == std::string::npos ? buffer.size() : feed + 1;
        size_t end = feed == std::string::npos ? buffer.size() : feed;
        // Leaves the CR outside the range, so that it is copied with the line feed and a rewritten
        // line keeps its own kind of line end.
        if (end > start && buffer[end - 1] == '\r') --end;
        std::vector<std::string_view> words = table_words(std::string_view(buffer).substr(start, end - start));
        if (!words.empty() && static_cast<int64_t>(words.size()) >= required)
            rows.push_back({start, end, std::move(words), {}});
        start = next;
    }
    // Applied in the order queued, so the last change to a cell wins. A cell outside the table
    // throws before the buffer has been touched, and then none of the changes is made.
    for (const LaterEntry& e : queue) {
        if (e.row < 0 || static_cast<size_t>(e.row) >= rows.size() || e.column < 0 ||
            static_cast<size_t>(e.column) >= rows[e.row].words.size())
            throw Failure(format("SET_2DA_ENTRIES_NOW: no row %d with %d columns", e.row,
                                 required));
        Line& line = rows[e.row];
        // An empty list marks a line not yet changed; a qualifying line has at least one word, so
        // after this step the list is never empty.
        if (line.changed.empty()) line.changed.assign(line.words.begin(), line.words.end());
        line.changed[e.column] = e.value;
    }
    std::string out;
    size_t copied = 0;
    for (const Line& line : rows) {
        // A line whose words end up the same as before keeps its spacing, since only lines that
        // really differ are rewritten.
        if (line.changed.empty() ||
            std::equal(line.changed.begin(), line.changed.end(), line.words.begin(), line.words.end()))
            continue;
        // First the bytes since the last rewritten line, as they were, then the new words joined
        // by single blanks. Column alignment is lost on rewritten lines only.
        out.append(buffer, copied, line.start - copied);
        for (size_t w = 0; w < line.changed.size(); ++w) {
            if (w > 0) out += ' ';
            out += line.changed[w];
        }
        copied = line.end;
    }
    // Nothing was rewritten: a rewritten line has words, so its end would have made `copied`
    // greater than 0.
    if (copied == 0 && out.empty()) return;
    out.append(buffer, copied, std::string::npos);
    buffer = std::move(out);
}

void run_patch(resources::GameContext&, std::string&, const Tp2Patch::Read2daEntryFormer& p) {
    const std::string store = eval_text(p.store);
    const int32_t row = eval_expr(p.row), column = eval_expr(p.column);
    const VariableTable& vars = variable_state().variables;
    // Reads the element variables that Read2daEntriesNow stored, not the buffer, so later edits to
    // the table are not seen. The keys must be the same plain decimal numbers.
    auto it = vars.find(array_element_name(store, {std::to_string(row), std::to_string(column)}));
    if (it == vars.end())
        throw Failure(format("READ_2DA_ENTRY_FORMER: %s has no entry %d %d", store.c_str(), row,
                             column));
    tp2_set_var(target_variable(p.target), it->second);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::GetOffsetArray& p) {
    // In pairs, the position and size of the fields for the list's offset, its entry count and the
    // index of the first entry; the last value is the length of an entry. The base is added to the
    // count and index positions, but the list's offset is read at an absolute position.
    int32_t f[7];
    for (int i = 0; i < 7; ++i) f[i] = eval_expr(p.fields[i]);
    const int64_t base = p.base.empty() ? 0 : eval_expr(p.base[0]);
    auto field = [&](int64_t at, int32_t size) -> int64_t {
        // A size of 0 means there is no such field, and the value is 0 without any read. Other
        // values are read unsigned.
        if (size == 0) return 0;
        if (size != 1 && size != 2 && size != 4)
            throw Failure(format("GET_OFFSET_ARRAY: field size %d is not 1, 2 or 4", size));
        require("GET_OFFSET_ARRAY", at, size, buffer);
        const char* bytes = buffer.data() + at;
        return size == 1 ? static_cast<uint8_t>(*bytes) : size == 2 ? load_u16(bytes) : load_u32(bytes);
    };
    const int64_t offset = field(f[0], f[1]);
    const int64_t count = field(base + f[2], f[3]);
    const int64_t first = f[5] == 0 ? 0 : field(base + f[4], f[5]);
    int64_t length = f[6];
    if (length == 0) {  // the creature effects: by the effect version
        require("GET_OFFSET_ARRAY", 0x33, 1, buffer);
        length = buffer[0x33] == 0 ? 0x30 : 0x108;
    }
    // A count the file cannot hold would only make a vast array of offsets outside it.
    if (length <= 0 || !inside(offset + first * length, count * length, buffer))
        throw Failure(format("GET_OFFSET_ARRAY: [%s] is malformed (%lld entries of %lld bytes at %lld)",
                             source_name().c_str(), static_cast<long long>(count),
                             static_cast<long long>(length), static_cast<long long>(offset)));
    const std::string array = eval_text(p.array);
    array_clear(array);
    for (int64_t i = 0; i < count; ++i) {
        const std::vector<std::string> keys = {std::to_string(i)};
        // With an offset of 100, a first index of 2 and a length of 48, the array gets 196, 244
        // and so on, under the keys 0, 1 and up.
        tp2_set_var(array_element_name(array, keys), std::to_string(offset + (first + i) * length));
        array_add_keys(array, keys);
    }
}

namespace {

// A pattern as the regular-expression patches take it: substituted, and quoted when exact.
Regex patch_regex(const Tp2Text& pattern, bool exact, bool ignore_case) {
    std::string text = eval_text(pattern);
    if (exact) {
        std::string quoted;
        // Puts a backslash before each special character, so "a.b" matches only a real dot.
        // Quoting comes after the substitution, so characters brought in by variables are quoted
        // too.
        for (char c : text) {
            if (std::string_view(".[]*^$\\+?").find(c) != std::string_view::npos) quoted += '\\';
            quoted += c;
        }
        text = std::move(quoted);
    }
    return Regex::compile(text, ignore_case);
}

}  // namespace

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::CountRegexpInstances& p) {
    const Regex re = patch_regex(p.pattern, p.exact, p.ignore_case);
    int64_t count = 0;
    // Matches do not overlap: "aa" occurs twice in "aaaa". The loop includes the end of the
    // buffer, where an empty match is still possible.
    for (size_t at = 0; at <= buffer.size();) {
        std::optional<Match> m = re.search(buffer, at);
        if (!m) break;
        ++count;
        // An empty match moves on by one, or the search would find it again forever. The pattern
        // x* therefore counts 3 in "ab": before a, before b and at the end.
        at = m->end() > m->start() ? static_cast<size_t>(m->end()) : static_cast<size_t>(m->end()) + 1;
    }
    tp2_set_var(target_variable(p.target), std::to_string(count));
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::ReplaceEvaluate& p) {
    const Regex re = patch_regex(p.pattern, false, p.ignore_case);
    // The search and the copying run on this unchanging copy, and the buffer is assigned only at
    // the end, so a failure in the inner patches leaves it as it was.
    const std::string before = buffer;
    std::string out;
    size_t copied = 0;
    for (size_t at = 0; at <= before.size();) {
        std::optional<Match> m = re.search(before, at);
        if (!m) break;
        const size_t start = static_cast<size_t>(m->start()), end = static_cast<size_t>(m->end());
        // All ten are set for every match, with an empty string for a group that is absent or took
        // no part, so that no value is left over from the match before.
        for (size_t g = 0; g <= 9; ++g)
            tp2_set_var("MATCH" + std::to_string(g),
                        g <= re.group_count() && m->has(g) ? std::string(m->group(before, g)) : "");
        std::string scratch;
        // The inner patches run on an empty text that is thrown away; they matter for the
        // variables they set. The replacement is evaluated after them and can use both those and
        // the MATCH values.
        run_patches(game, scratch, p.patches);
        out.append(before, copied, start - copied);
        out += eval_text(p.replacement);
        // Set to the end of the match even when the search skips a character after an empty match,
        // so that the skipped character is still copied.
        copied = end;
        at = end > start ? end : end + 1;
    }
    out.append(before, std::min(copied, before.size()), std::string::npos);
    buffer = std::move(out);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::AddCreItem& p) {
    const char* patch = p.replace ? "REPLACE_CRE_ITEM" : "ADD_CRE_ITEM";
    const std::string name = resref(patch, p.item);
    int32_t charges[3];
    for (int i = 0; i < 3; ++i) charges[i] = eval_expr(p.charges[i]);
    const uint32_t flags = item_flags(patch, eval_text(p.flags));
    // All slots the words stand for, in the order written; the first one is the fallback when none
    // is free.
    std::vector<size_t> candidates;
    for (const std::string& word : words_of(eval_text(p.slots)))
        for (size_t slot : slots_of(patch, word)) candidates.push_back(slot);
    if (candidates.empty()) throw Failure(format("%s: no slot given", patch));
    CreItems c = cre_items(patch, buffer);

    size_t slot = candidates.front();
    if (p.replace) {
        const uint16_t held = slot_value(buffer, c, slot);
        // An existing item is overwritten where it lies, so indexes and offsets stay put. A slot
        // that is empty, or whose index has no entry, falls through to adding a new one.
        if (held != kEmpty && held < c.count) {
            write_item(buffer, c.items + held * kItemEntry, name, charges, flags);
            return;
        }
    } else {
        auto free_slot = std::find_if(candidates.begin(), candidates.end(), [&](size_t s) {
            return slot_value(buffer, c, s) == kEmpty;
        });
        // With every candidate taken, the slot stays at the first one, and clear_slot below makes
        // room in it.
        if (free_slot != candidates.end()) slot = *free_slot;
    }
    // The new entry goes at the end of the item list.
    const size_t at = c.items + c.count * kItemEntry;
    insert_into(buffer, at, kItemEntry, kCreOffsets, kCreItemsField);
    // The insertion may have moved the slot table, so the layout is read again. The count field is
    // not yet raised, so c.count is still the old count and thereby the index of the new entry:
    // with 3 items, the new one has index 3 and the count becomes 4.
    c = cre_items(patch, buffer);
    write_item(buffer, at, name, charges, flags);
    put32(buffer, kCreItemCount, static_cast<uint32_t>(c.count + 1));
    // Cleared before the new index is written; the other way round, the new item would be the one
    // moved to the inventory.
    clear_slot(buffer, c, slot, p.no_move);
    set_slot(buffer, c, slot, static_cast<uint16_t>(c.count));
    // A two-handed weapon needs the shield slot empty; its item goes to the inventory if there is
    // room, even when no_move is set.
    if (p.two_handed) clear_slot(buffer, c, kShield, false);
    if (p.equip && slot >= kWeaponFirst && slot <= kWeaponLast) {
        // The selected weapon is stored relative to the first weapon slot, so WEAPON2, slot 10,
        // gives 1. The two words stand right behind the slot table.
        put16(buffer, c.slots + kSlotCount * 2, static_cast<uint16_t>(slot - kWeaponFirst));
        put16(buffer, c.slots + kSlotCount * 2 + 2, 0);
    }
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::RemoveCreItem& p) {
    const char* patch = p.all ? "REMOVE_CRE_ITEMS" : "REMOVE_CRE_ITEM";
    std::vector<std::string> names;
    for (const Tp2Text& item : p.items) names.push_back(resref(patch, item));
    CreItems c = cre_items(patch, buffer);
    // From the last entry down, so that the indexes still to look at stay put.
    for (size_t i = c.count; i-- > 0;) {
        const size_t at = c.items + i * kItemEntry;
        const bool hit = p.all || std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                             return same_resref(buffer, at, n);
                         });
        if (!hit) continue;
        // Slots hold indexes, so removing an entry shifts those after it: with entry 2 gone, a
        // slot holding 2 becomes empty and one holding 5 holds 4. Without this, slots would point
        // at the wrong items.
        for (size_t s = 0; s < kSlotCount; ++s) {
            const uint16_t v = slot_value(buffer, c, s);
            if (v == kEmpty) continue;
            if (v == i) set_slot(buffer, c, s, kEmpty);
            else if (v > i) set_slot(buffer, c, s, static_cast<uint16_t>(v - 1));
        }
        remove_from(buffer, at, kItemEntry, kCreOffsets);
        c = cre_items(patch, buffer);
        put32(buffer, kCreItemCount, static_cast<uint32_t>(c.count - 1));
        c.count -= 1;
    }
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::AddStoreItem& p) {
    const char* patch = "ADD_STORE_ITEM";
    const std::string name = resref(patch, p.item);
    int32_t charges[3];
    for (int i = 0; i < 3; ++i) charges[i] = eval_expr(p.charges[i]);
    const uint32_t flags = item_flags(patch, eval_text(p.flags));
    const int32_t stock = eval_expr(p.stock);
    const auto [list_start, list_count] = sale_list(patch, buffer);
    const size_t list = list_start, count = list_count;  // plain names, for the lambdas below
    // Writes all 28 bytes of an entry, whether new or already present, so nothing of an
    // overwritten entry remains.
    auto fill = [&](size_t at) {
        buffer.replace(at, 8, name);
        put16(buffer, at + 8, 0);
        for (int i = 0; i < 3; ++i) put16(buffer, at + 10 + 2 * i, static_cast<uint16_t>(charges[i]));
        put32(buffer, at + 16, flags);
        put32(buffer, at + 20, static_cast<uint32_t>(stock));
        put32(buffer, at + 24, p.unlimited ? 1 : 0);
    };
    // A store keeps one entry per item through this patch: the first match is either filled anew
    // or left alone, and in both cases the wanted place is ignored.
    for (size_t i = 0; i < count; ++i)
        if (same_resref(buffer, list + i * kSaleEntry, name)) {
            if (p.overwrite) {
                fill(list + i * kSaleEntry);
            } else {
                log_only("[%s] already in store\n", eval_text(p.item).c_str());
            }
            return;
        }
    // The end of the list is the default, and it also applies when none of the items named for
    // After or Before is in the store.
    size_t index = p.place == Tp2Patch::StorePlace::First ? 0 : count;
    if (p.place == Tp2Patch::StorePlace::After || p.place == Tp2Patch::StorePlace::Before) {
        std::vector<std::string> anchors;
        for (const std::string& w : words_of(eval_text(p.place_items))) {
            std::string padded = latin1_upper(w);
            // A name longer than 8 characters can match no entry and is passed over rather than
            // failing.
            if (padded.size() <= 8) anchors.push_back(padded + std::string(8 - padded.size(), '\0'));
        }
        // The order of the sale list decides, not the order of the names: the first entry that
        // matches any of them fixes the place.
        for (size_t i = 0; i < count; ++i)
            if (std::any_of(anchors.begin(), anchors.end(), [&](const std::string& a) {
                    return same_resref(buffer, list + i * kSaleEntry, a);
                })) {
                index = p.place == Tp2Patch::StorePlace::After ? i + 1 : i;
                break;
            }
    }
    const size_t at = list + index * kSaleEntry;
    // At index 0 the insertion point equals the list's own offset, which is why that field is
    // named here and stays as it is.
    insert_into(buffer, at, kSaleEntry, kStoOffsets, kSaleField);
    fill(at);
    put32(buffer, kSaleCount, static_cast<uint32_t>(count + 1));
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::RemoveStoreItem& p) {
    const char* patch = "REMOVE_STORE_ITEM";
    std::vector<std::string> names;
    for (const Tp2Text& item : p.items) names.push_back(resref(patch, item));
    auto [list, count] = sale_list(patch, buffer);
    // From the last entry down, so the entries still to look at do not move. Every match goes, and
    // the list's own offset never changes, as no removal lies before it.
    for (size_t i = count; i-- > 0;) {
        const size_t at = list + i * kSaleEntry;
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return same_resref(buffer, at, n); }))
            continue;
        remove_from(buffer, at, kSaleEntry, kStoOffsets);
        put32(buffer, kSaleCount, static_cast<uint32_t>(u32(buffer, kSaleCount) - 1));
    }
}

namespace {

// Where a list of `count` entries of `size` bytes begins, checked against the buffer. An empty
// list whose offset points into the header (some files leave it 0) begins at the end of the file
// instead, so that entries added to it never overwrite the header.
size_t checked_list(const char* patch, const std::string& buffer, size_t offset_field,
                    size_t count_field, size_t size, size_t header, const char* what) {
    const uint32_t at = u32(buffer, offset_field), count = u32(buffer, count_field);
    if (count == 0 && at < header) return buffer.size();
    // A list with entries must begin behind the header; an empty one may have any offset behind it
    // that lies within the buffer.
    if (at < header || !inside(at, static_cast<int64_t>(count) * static_cast<int64_t>(size), buffer))
        throw Failure(format("%s: [%s] is malformed (%s)", patch, source_name().c_str(), what));
    return at;
}

// Inserts n zero bytes at p, the end of the list whose offset field is `own`, which begins at
// `list` (the end of the file for a list moved there by checked_list).
void grow_list(const char* patch, std::string& buffer, size_t list, size_t p, size_t n,
               std::span<const size_t> fields, size_t own) {
    // Tested before anything is changed, so a refusal leaves the buffer as it was.
    if (buffer.size() + n > static_cast<size_t>(kMaxFileSize))
        throw Failure(format("%s: [%s] would grow past %lld bytes", patch, source_name().c_str(),
                             static_cast<long long>(kMaxFileSize)));
    insert_into(buffer, p, n, fields, own);
    // Needed for a list that checked_list placed at the end of the file, whose field still holds
    // the old value. For any other list it writes back what is there.
    put32(buffer, own, static_cast<uint32_t>(list));
}

// CRE V1.0 spell lists.
constexpr size_t kKnownField = 0x2a0, kKnownCount = 0x2a4, kKnownEntry = 0x0c;
// As used here, an entry has the level at 0, two 16-bit counts at 2 and 4, the type at 6, the
// index of its first memorized spell at 8 and their number at 12.
constexpr size_t kInfoField = 0x2a8, kInfoCount = 0x2ac, kInfoEntry = 0x10;
constexpr size_t kMemorizedField = 0x2b0, kMemorizedCount = 0x2b4, kMemorizedEntry = 0x0c;

// Byte offsets of the three lists, valid until the next insertion. An empty list may be given as
// the end of the file, in which case the header field does not agree yet.
struct CreSpells {
    size_t known, info, memorized;
};

CreSpells cre_spells(const char* patch, const std::string& buffer) {
    require_kind(patch, buffer, "CRE V1.0", "CRE V1.0");
    require(patch, 0, kCreHeader, buffer);
    return {checked_list(patch, buffer, kKnownField, kKnownCount, kKnownEntry, kCreHeader,
                         "known spells"),
            checked_list(patch, buffer, kInfoField, kInfoCount, kInfoEntry, kCreHeader,
                         "memorization info"),
            checked_list(patch, buffer, kMemorizedField, kMemorizedCount, kMemorizedEntry,
                         kCreHeader, "memorized spells")};
}

// The number is stored in known spells and compared with the type in the memorization entries, so
// both lists share these codes. Case does not matter.
uint16_t spell_type(const char* patch, const std::string& word) {
    const std::string upper = latin1_upper(word);
    if (upper == "PRIEST") return 0;
    if (upper == "WIZARD") return 1;
    if (upper == "INNATE") return 2;
    throw Failure(format("%s: unknown spell type %s", patch, word.c_str()));
}

// ARE V1.0.
constexpr size_t kAreHeader = 0x11c;
// All the header offsets that an insertion in an area must keep right, the map notes' own among
// them.
constexpr size_t kAreOffsets[] = {0x54, 0x5c, 0x60, 0x68, 0x70, 0x78, 0x7c, 0x84, 0x88,
                                  0xa0, 0xa8, 0xb0, 0xb8, 0xbc, 0xc0, 0xc4, 0xcc};
// A note takes 52 bytes; AddMapNote writes the first 16 and leaves the others at the zeros the
// insertion made.
constexpr size_t kNotesField = 0xc4, kNotesCount = 0xc8, kNoteEntry = 0x34;

}  // namespace

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::AddCreSpell& p) {
    const char* patch = p.memorize ? "ADD_MEMORIZED_SPELL" : "ADD_KNOWN_SPELL";
    const std::string name = resref(patch, p.spell);
    const int32_t level = eval_expr(p.level);
    const std::string type_word = eval_text(p.type);
    const uint16_t type = spell_type(patch, type_word);
    const int32_t count = p.count.empty() ? 1 : eval_expr(p.count[0]);
    // The level is kept in 16 bits, so a larger one would be cut to a different level.
    if (level < 0 || level > 0xffff)
        throw Failure(format("%s: spell level %d is out of range", patch, level));
    if (count < 0) throw Failure(format("%s: count %d is negative", patch, count));
    const CreSpells c = cre_spells(patch, buffer);

    if (!p.memorize) {
        const size_t known = u32(buffer, kKnownCount);
        for (size_t i = 0; i < known; ++i) {
            const size_t at = c.known + i * kKnownEntry;
            // Only the same name, level and type together count as a duplicate; the same spell at
            // another level is added beside it.
            if (same_resref(buffer, at, name) && u16(buffer, at + 8) == level &&
                u16(buffer, at + 10) == type) {
                log_only("[%s] is already a known spell\n", eval_text(p.spell).c_str());
                return;
            }
        }
        const size_t at = c.known + known * kKnownEntry;
        grow_list(patch, buffer, c.known, at, kKnownEntry, kCreOffsets, kKnownField);
        buffer.replace(at, 8, name);
        put16(buffer, at + 8, static_cast<uint16_t>(level));
        put16(buffer, at + 10, type);
        put32(buffer, kKnownCount, static_cast<uint32_t>(known + 1));
        return;
    }

    const size_t infos = u32(buffer, kInfoCount), memorized = u32(buffer, kMemorizedCount);
    std::optional<size_t> found;
    // Takes the first entry with this level and type. None is created when the creature has no
    // such entry; the patch fails before changing anything.
    for (size_t i = 0; i < infos && !found; ++i) {
        const size_t at = c.info + i * kInfoEntry;
        if (u16(buffer, at) == level && u16(buffer, at + 6) == type) found = i;
    }
    if (!found)
        throw Failure(format("ADD_MEMORIZED_SPELL: no memorization entry for level %d type %s",
                             level, type_word.c_str()));
    const size_t info = c.info + *found * kInfoEntry;
    const uint64_t first = u32(buffer, info + 8), held = u32(buffer, info + 12);
    // The entry's run of spells must lie within the memorized list, or the insertion point
    // computed from it would fall outside.
    if (first + held > memorized)
        throw Failure(format("%s: [%s] is malformed (memorization info)", patch,
                             source_name().c_str()));
    if (count == 0) return;
    const size_t n = static_cast<size_t>(count);
    // New spells go right behind the run the entry already has: with a first index of 4 and 2
    // spells held, they begin at index 6, and spells of later entries move back.
    const size_t at = c.memorized + static_cast<size_t>(first + held) * kMemorizedEntry;
    grow_list(patch, buffer, c.memorized, at, n * kMemorizedEntry, kCreOffsets, kMemorizedField);
    for (size_t k = 0; k < n; ++k) {
        buffer.replace(at + k * kMemorizedEntry, 8, name);
        put32(buffer, at + k * kMemorizedEntry + 8, 1);
    }
    put32(buffer, kMemorizedCount, static_cast<uint32_t>(memorized + n));
    // The info list lies before the insertion or was moved by it: read its offset again.
    const size_t infos_at = u32(buffer, kInfoField);
    const size_t entry = infos_at + *found * kInfoEntry;
    const uint32_t now = static_cast<uint32_t>(held + n);
    put32(buffer, entry + 12, now);
    // Raises the two counts where they are below the new number of spells and never lowers them.
    // With 3 held and 2 added, a count of 4 becomes 5 and a count of 7 stays.
    for (size_t slot : {entry + 2, entry + 4})
        if (u16(buffer, slot) < now) put16(buffer, slot, static_cast<uint16_t>(std::min<uint32_t>(now, 0xffff)));
    // The runs of the entries behind this one now begin n places later. This takes the info
    // entries to be in the same order as their runs in the memorized list.
    for (size_t i = *found + 1; i < infos; ++i) {
        const size_t later = infos_at + i * kInfoEntry + 8;
        put32(buffer, later, static_cast<uint32_t>(u32(buffer, later) + n));
    }
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::AddMapNote& p) {
    const char* patch = "ADD_MAP_NOTE";
    const int32_t x = eval_expr(p.x), y = eval_expr(p.y);
    // Each coordinate is stored in 16 bits, and a larger value would silently become another place
    // on the map.
    if (x < 0 || x > 0xffff || y < 0 || y > 0xffff)
        throw Failure(format("ADD_MAP_NOTE: position %d %d is out of range", x, y));
    const std::string colour_word = eval_text(p.colour);
    // The index in this list is the number stored in the note, so GREEN gives 2; the order must
    // stay as it is.
    static constexpr std::string_view kColours[] = {"GRAY", "VIOLET", "GREEN", "ORANGE",
                                                    "RED", "BLUE", "DARKBLUE", "LIGHTGRAY"};
    const std::string upper = latin1_upper(colour_word);
    const auto colour = std::find(std::begin(kColours), std::end(kColours), upper);
    if (colour == std::end(kColours))
        throw Failure(format("ADD_MAP_NOTE: unknown colour %s", colour_word.c_str()));
    require_kind(patch, buffer, "AREAV1.0", "ARE V1.0");
    require(patch, 0, kAreHeader, buffer);
    const size_t list = checked_list(patch, buffer, kNotesField, kNotesCount, kNoteEntry,
                                     kAreHeader, "map notes");
    const size_t count = u32(buffer, kNotesCount);
    // One note per position: an existing one is kept as it is, whatever its text or colour, and
    // the patch ends without failing.
    for (size_t i = 0; i < count; ++i) {
        const size_t at = list + i * kNoteEntry;
        if (u16(buffer, at) == static_cast<uint16_t>(x) && u16(buffer, at + 2) == static_cast<uint16_t>(y)) {
            log_only("ADD_MAP_NOTE: [%s] already has a note at %d %d\n", source_name().c_str(), x, y);
            return;
        }
    }
    // Resolved only once it is known that the note will be added, so a skipped note asks for no
    // string reference.
    const int32_t strref = dialogue::resolve_strref(game, p.text);
    const size_t at = list + count * kNoteEntry;
    grow_list(patch, buffer, list, at, kNoteEntry, kAreOffsets, kNotesField);
    put16(buffer, at, static_cast<uint16_t>(x));
    put16(buffer, at + 2, static_cast<uint16_t>(y));
    put32(buffer, at + 4, static_cast<uint32_t>(strref));
    put16(buffer, at + 8, 1);
    put16(buffer, at + 10, static_cast<uint16_t>(colour - std::begin(kColours)));
    // The old count, so the fourth note of an area gets 3 here.
    put32(buffer, at + 12, static_cast<uint32_t>(count));
    put32(buffer, kNotesCount, static_cast<uint32_t>(count + 1));
}

namespace {

bool is_bcs(const std::string& buffer) {
    // Accepts either line end, since a compiled script is text and may have been saved both ways.
    return buffer.starts_with("SC\n") || buffer.starts_with("SC\r\n");
}

std::string bcs_to_baf(resources::GameContext& game, const std::string& buffer) {
    const scripts::BcsScript script = scripts::parse_bcs(source_name(), buffer);
    std::string text;
    scripts::ScriptOutput output(text);
    scripts::print_baf(game, output, scripts::print_item::Script{script}, false);
    return text;
}

std::string baf_to_bcs(resources::GameContext& game, const std::string& text) {
    const std::string name = source_name();
    auto lexer_buffer = start_from_text(name, text);
    scripts::BcsScript script;
    try {
        // The parser works with the given game as the current one. The inner handler catches
        // anything, not just a Failure, so the previous game is set again before the exception
        // travels on.
        resources::GameContext* before = resources::game_settings().loaded;
        resources::set_current_game(&game);
        try {
            script = scripts::parse_baf_script(game, lexer_buffer);
        } catch (...) {
            resources::set_current_game(before);
            throw;
        }
        resources::set_current_game(before);
        mirel::detail::parse_file_succeeded(name);
    } catch (const Failure& failure) {
        mirel::detail::parse_file_failed(name, failure.what());
        throw;
    }
    // Reached only after a parse without errors; a script that fails to parse gives no bytes, and
    // the caller's buffer keeps its content.
    std::string bcs;
    scripts::ScriptOutput output(bcs);
    scripts::save_bcs(game.has_subrace_ids, output, script);
    return bcs;
}

// The name a converted dialogue goes by: the file being written, else the one read.
std::string dialogue_name() {
    const VariableTable& vars = variable_state().variables;
    // DEST_RES comes first; an unset or empty variable is passed over, and without either the name
    // is DIALOG.
    for (const char* name : {"DEST_RES", "SOURCE_RES"})
        if (auto it = vars.find(name); it != vars.end() && !it->second.empty()) return it->second;
    return "DIALOG";
}

bool is_dlg(const std::string& buffer) {
    return buffer.starts_with("DLG V1.0");
}

// Reads the dialogue under dialogue_name(), the name d_to_dlg looks for after compiling. Patches
// run in between must therefore not change DEST_RES or SOURCE_RES so that the two differ.
std::string dlg_to_d(resources::GameContext& game, const std::string& buffer) {
    const dialogue::DlgFile dialogue = dialogue::unmarshal_dlg(dialogue_name(), buffer);
    // Every text as its strref, whatever the command line asked of other decompilations.
    dialogue::DecompileState& settings = dialogue::dlg_decompile_state();
    const bool text = settings.text, transref = settings.transref;
    settings.text = settings.transref = false;
    char* bytes = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&bytes, &size);
    if (!file) throw Failure("DECOMPILE_DLG_TO_D: no memory for the text");
    std::string out;
    try {
        Channel channel(file, false, "D text");
        dialogue::emit_d(dialogue, dialogue.name + ".D", game.tlk.main_entries,
                         game.tlk.female_entries, channel, nullptr, std::nullopt,
                         dialogue::reprint_actions_of(game));
        out.assign(bytes, size);
    } catch (...) {
        settings.text = text, settings.transref = transref;
        std::free(bytes);
        throw;
    }
    settings.text = text, settings.transref = transref;
    std::free(bytes);
    return out;
}

// Compiles D text that begins the dialogue of dialogue_name() into its DLG bytes, leaving any
// dialogue work the run has pending as it was.
std::string d_to_dlg(resources::GameContext& game, const std::string& text) {
    const std::string name = dialogue_name();
    dialogue::DCompileState& state = dialogue::d_compile_state();
    resources::GameContext* before = resources::game_settings().loaded;
    // Holds the pending work and both game pointers, and puts them back in its destructor, so that
    // a failed parse and a normal return alike leave the shared compiler state as found. It is
    // made before the first step that could throw.
    struct Restore {
        dialogue::DCompileState& state;
        resources::GameContext* game;
        resources::GameContext* handed;
        std::vector<std::vector<dialogue::DAction>> files;
        std::map<std::string, dialogue::BatchDialogue> dialogues;
        ~Restore() {
            state.files = std::move(files);
            state.dialogues = std::move(dialogues);
            state.game = handed;
            resources::set_current_game(game);
        }
    } restore{state, before, state.game, std::move(state.files), std::move(state.dialogues)};
    // Cleared explicitly because a container that has been moved from may hold anything; leftovers
    // would be processed with this text.
    state.files.clear();
    state.dialogues.clear();
    resources::set_current_game(&game);
    dialogue::hand_game_to_d_compiler(game);

    std::vector<dialogue::DAction> actions;
    auto lexer_buffer = start_from_text(name + ".D", text);
    try {
        actions = dialogue::parse_d(lexer_buffer);
        mirel::detail::parse_file_succeeded(name + ".D");
    } catch (const Failure& failure) {
        mirel::detail::parse_file_failed(name + ".D", failure.what());
        throw;
    }
    dialogue::process_d_actions(game, actions);
    // Looked up in upper case. Text that begins only other dialogues leaves this name absent, and
    // the patch fails.
    auto it = state.dialogues.find(ascii_upper(name));
    if (it == state.dialogues.end())
        throw Failure(format("COMPILE_D_TO_DLG: the text does not make dialogue %s", name.c_str()));
    dialogue::DlgFile& dialogue = it->second.dialogue;
    // The bytes are produced before the destructor of `restore` replaces the map that this
    // dialogue lives in.
    return dialogue::marshal_dlg_bytes(dialogue, dialogue::count_dlg(dialogue));
}

}  // namespace

void run_patch(resources::GameContext& game, std::string& buffer,
               const Tp2Patch::DecompileAndPatch& p) {
    // The signature at the start of the buffer decides, not the file name. The inner patches see
    // the text form, and the buffer is replaced only after compiling has succeeded, so a failure
    // on the way leaves the original bytes.
    if (is_dlg(buffer)) {
        std::string text = dlg_to_d(game, buffer);
        run_patches(game, text, p.patches);
        buffer = d_to_dlg(game, text);
        return;
    }
    if (!is_bcs(buffer))
        throw Failure(format("DECOMPILE_AND_PATCH: cannot decompile %s", source_name().c_str()));
    std::string text = bcs_to_baf(game, buffer);
    run_patches(game, text, p.patches);
    buffer = baf_to_bcs(game, text);
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::DialogConvert& p) {
    if (p.compile) {
        buffer = d_to_dlg(game, buffer);
        return;
    }
    if (!is_dlg(buffer))
        throw Failure(format("DECOMPILE_DLG_TO_D: [%s] is not a DLG V1.0 file", source_name().c_str()));
    buffer = dlg_to_d(game, buffer);
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::ScriptConvert& p) {
    if (p.compile) {
        buffer = baf_to_bcs(game, buffer);
    } else {
        if (!is_bcs(buffer))
            throw Failure(format("DECOMPILE_BCS_TO_BAF: [%s] is not a compiled script",
                                 source_name().c_str()));
        buffer = bcs_to_baf(game, buffer);
    }
}

}  // namespace mirel::installer
