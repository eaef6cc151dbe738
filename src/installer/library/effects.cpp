// The effect functions: effect blocks added to, changed in, copied within and removed from the
// effect lists of ITM, SPL and CRE files.

#include <algorithm>
#include <optional>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/library/effect_file.h"

namespace mirel::installer::library {

namespace {

// ---- New blocks -------------------------------------------------------------------------------

// A block of the file's version with the common effect parameters (their defaults where not
// given, timing's passed in).
std::string new_block(BuiltinCall& call, EffectFile& file, int64_t timing_default) {
    // The block starts as zeros, so bytes that neither table below writes stay zero.
    std::string block(file.block_size(), '\0');
    FieldBuffer fields(block, file.buffer().function(), file.buffer().file());
    const bool v2 = file.v2_blocks();
    for (const BlockField& f : block_fields) {
        const int offset = v2 ? f.v2_offset : f.v1_offset;
        // A negative offset marks a field that this block layout lacks, and a value given for it
        // is ignored.
        if (offset < 0) continue;
        // The fallbacks differ by name: timing takes the caller's default, probability1 takes 100
        // so that an effect added without it gets the full percentage, and the rest take 0.
        int64_t fallback = 0;
        if (std::string_view(f.name) == "timing") fallback = timing_default;
        if (std::string_view(f.name) == "probability1") fallback = 100;
        fields.put(offset, v2 ? f.v2_width : f.v1_width, int_param(call, f.name, fallback), f.name);
    }
    for (const ResrefField& f : resref_fields) {
        const int offset = v2 ? f.v2_offset : f.v1_offset;
        if (offset >= 0) fields.put_resref(offset, str_param(call, f.name, ""), f.name);
    }
    return block;
}

// The place in a list of `count` effects before which insert_point puts a new one.
uint32_t insert_position(BuiltinCall& call, uint32_t count) {
    // A negative point, or one at or past the end, appends. With 3 effects, 0 puts the new one
    // first, 2 puts it before the last, and 3 or -1 both give 3, the end.
    const int64_t point = int_param(call, "insert_point", -1);
    return point < 0 || point >= count ? count : static_cast<uint32_t>(point);
}

// List 0 is the global list; the extended headers are lists 1 and up. The three callers differ in
// file kind and in the timing used when the call gives none.
BuiltinResult add_to_global(BuiltinCall& call, const char* function, Kind kind,
                            int64_t timing_default) {
    EffectFile file(call, function, {kind});
    const std::string block = new_block(call, file, timing_default);
    file.insert(0, insert_position(call, file.count(0)), block);
    return {};
}

// Into every selected header list, the last header first so that the insertions do not move
// the lists still to be done.
BuiltinResult add_to_headers(BuiltinCall& call, const char* function, Kind kind) {
    EffectFile file(call, function, {kind});
    const int64_t header = int_param(call, "header", 0);
    const bool item = kind == Kind::Itm;
    // Items and spells name the type filter differently and mark "no filter" differently: 99 in
    // type for an item, -1 in header_type for a spell. The test in the loop must use the same pair
    // of markers.
    const int64_t type = item ? int_param(call, "type", 99) : int_param(call, "header_type", -1);
    // Built once, so each selected header receives identical bytes.
    const std::string block = new_block(call, file, 0);
    bool any = false;
    for (int list = file.headers(); list >= 1; --list) {
        if (header != 0 && header != list) continue;
        if (type != (item ? 99 : -1) && file.header_type(list) != type) continue;
        any = true;
        // The position is worked out anew for each list. An insert_point of 5 is honoured in a
        // list of 8 effects but appends in a list of 2.
        file.insert(list, insert_position(call, file.count(list)), block);
    }
    // No matching header is a warning and not a failure: nothing has been inserted and the call
    // returns normally.
    if (!any)
        log_and_print("WARNING: %s: no matching ability in [%s]\n", function, call.file.c_str());
    return {};
}

// ---- Matching ---------------------------------------------------------------------------------

struct Found {
    // 0 is the global list, and n is extended header n counted from 1.
    int list;
    // Counted from 0 within its list. It goes stale once an effect is inserted or removed before
    // it in that list, so code that changes the lists must adjust it or work from the back.
    uint32_t position;
};

// Which lists matching() walks. Its header counts from 0 while list numbers count from 1, so
// header 0 here means list 1.
struct Selection {
    bool globals = true;
    bool headers = true;
    int64_t header = -1;       // from 0; -1 every header
    int64_t header_type = -1;  // -1 any
};

// The first multi_match effects that every given match parameter holds for, in traversal order.
std::vector<Found> matching(BuiltinCall& call, EffectFile& file, const Selection& s) {
    std::vector<std::pair<const BlockField*, int64_t>> wanted;
    // Just the first matched_fields entries of the table can serve as criteria. Since -1 means
    // "not given", a 2-byte field holding all ones has to be asked for as 65535.
    for (size_t i = 0; i < matched_fields; ++i) {
        const int64_t v = int_param(call, std::string("match_") + block_fields[i].name, -1);
        if (v != -1) wanted.emplace_back(&block_fields[i], v);
    }
    const std::string resource = str_param(call, "match_resource", "");
    const int64_t limit = int_param(call, "multi_match", 999);

    // The global list goes first and the headers follow in rising order, so a small multi_match is
    // used up on global effects before any header effect is reached.
    std::vector<int> lists;
    if (s.globals) lists.push_back(0);
    if (s.headers)
        for (int list = 1; list <= file.headers(); ++list) {
            if (s.header != -1 && s.header != list - 1) continue;
            if (s.header_type != -1 && file.header_type(list) != s.header_type) continue;
            lists.push_back(list);
        }
    std::vector<Found> found;
    for (int list : lists)
        for (uint32_t p = 0; p < file.count(list); ++p) {
            // Tested before each effect is looked at, so a multi_match of 0 or less finds nothing.
            if (static_cast<int64_t>(found.size()) >= limit) return found;
            const size_t block = file.effect_at(list, p);
            bool ok = true;
            for (const auto& [f, v] : wanted) {
                // A block that has no such field gives an empty optional, which counts as a
                // mismatch.
                std::optional<int64_t> have = file.field(block, *f);
                // A field kept in fewer bits than the value holds compares by its low bits.
                const int width = file.v2_blocks() ? f->v2_width : f->v1_width;
                // A 2-byte field gives the mask 0xffff, so a wanted -2 becomes 0xfffe and matches
                // a stored 65534. Widths of 4 and more take the constant, which keeps the shift
                // below 64 bits.
                const uint64_t mask = width >= 4 ? 0xffffffffull : (1ull << (8 * width)) - 1;
                ok = ok && have &&
                     (static_cast<uint64_t>(*have) & mask) == (static_cast<uint64_t>(v) & mask);
            }
            // The name is compared without regard to case, against the first resref field alone,
            // and just for effects whose numbers already matched.
            if (ok && !resource.empty())
                ok = ascii_upper(*file.resref(block, resref_fields[0])) == ascii_upper(resource);
            if (ok) found.push_back({list, p});
        }
    return found;
}

// The new values given (-1 and "" leave a field as it is).
void apply_new_values(BuiltinCall& call, EffectFile& file, size_t block) {
    // These are the plain names, while matching() reads the same names with match_ in front. One
    // call can therefore look for match_opcode 12 and set opcode 15.
    for (const BlockField& f : block_fields) {
        const int64_t v = int_param(call, f.name, -1);
        if (v != -1) file.set_field(block, f, v);
    }
    for (const ResrefField& f : resref_fields) {
        const std::string name = str_param(call, f.name, "");
        if (!name.empty()) file.set_resref(block, f, name);
    }
}

// Finding nothing does not stop the call; the caller goes on with an empty list. A nonzero silent
// suppresses the warning.
void warn_unmatched(BuiltinCall& call, const char* function, const std::vector<Found>& found) {
    if (found.empty() && int_param(call, "silent", 0) == 0)
        log_and_print("WARNING: %s found no matching effect in [%s]\n", function,
                      call.file.c_str());
}

// The values fill Selection by position, so their order must follow its members. The header
// parameter is taken as counted from 0 here.
Selection selection_of(BuiltinCall& call) {
    return {int_param(call, "check_globals", 1) != 0, int_param(call, "check_headers", 1) != 0,
            int_param(call, "header", -1), int_param(call, "header_type", -1)};
}

// ALTER_ITEM_EFFECT and ALTER_SPELL_EFFECT: the header lists only, headers from 1 (0 all).
Selection header_selection_of(BuiltinCall& call) {
    // Turns a header counted from 1 into one counted from 0: 0 becomes -1 (every header), 1
    // becomes 0 and 3 becomes 2.
    const int64_t header = int_param(call, "header", 0);
    return {false, true, header == 0 ? -1 : header - 1, int_param(call, "header_type", -1)};
}

// A non-null only_headers replaces the selection read from the call, which leaves check_globals
// and check_headers without effect.
BuiltinResult alter(BuiltinCall& call, const char* function, std::initializer_list<Kind> kinds,
                    const Selection* only_headers) {
    EffectFile file(call, function, kinds);
    const Selection s = only_headers ? *only_headers : selection_of(call);
    // The matches are collected in full before anything changes, so a new opcode written to one
    // effect cannot alter which others match or how multi_match counts them.
    std::vector<Found> found = matching(call, file, s);
    warn_unmatched(call, function, found);
    for (const Found& f : found) apply_new_values(call, file, file.effect_at(f.list, f.position));
    return {};
}

// Removes the found effects, the last first so that the others keep their places.
void remove_all(EffectFile& file, std::vector<Found> found) {
    // The list's first index plus the position ranks effects across lists. Sorting ends before the
    // first removal, so the first() values compared are consistent. With matches at 1 and 4 of a
    // list, 4 goes first; removing 1 first would have moved the other to 3.
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        return file.first(a.list) + a.position > file.first(b.list) + b.position;
    });
    for (const Found& f : found) file.remove(f.list, f.position);
}

BuiltinResult delete_by_opcode(BuiltinCall& call, const char* function, Kind kind, bool globals) {
    EffectFile file(call, function, {kind});
    // Without opcode_to_delete, each effect in the chosen lists is removed. A given opcode is
    // compared by its low 16 bits. Unlike DELETE_EFFECT, finding nothing gives no warning.
    const int64_t opcode = int_param(call, "opcode_to_delete", -1);
    std::vector<Found> found;
    // Either the global list alone (0 to 0) or the extended headers alone (1 to the last), never
    // both in one call.
    for (int list = globals ? 0 : 1; list <= (globals ? 0 : file.headers()); ++list)
        for (uint32_t p = 0; p < file.count(list); ++p)
            if (opcode == -1 ||
                *file.field(file.effect_at(list, p), block_fields[0]) == (opcode & 0xffff))
                found.push_back({list, p});
    remove_all(file, std::move(found));
    return {};
}

}  // namespace

BuiltinResult add_item_eqeffect(BuiltinCall& call) {
    return add_to_global(call, "ADD_ITEM_EQEFFECT", Kind::Itm, 2);
}
BuiltinResult add_spell_cfeffect(BuiltinCall& call) {
    return add_to_global(call, "ADD_SPELL_CFEFFECT", Kind::Spl, 1);
}
BuiltinResult add_cre_effect(BuiltinCall& call) {
    return add_to_global(call, "ADD_CRE_EFFECT", Kind::Cre, 0);
}
BuiltinResult add_item_effect(BuiltinCall& call) {
    return add_to_headers(call, "ADD_ITEM_EFFECT", Kind::Itm);
}
BuiltinResult add_spell_effect(BuiltinCall& call) {
    return add_to_headers(call, "ADD_SPELL_EFFECT", Kind::Spl);
}

// The null pointer makes alter() read the selection from the call, so global effects are included
// by default and header counts from 0, unlike in the two functions below.
BuiltinResult alter_effect(BuiltinCall& call) {
    return alter(call, "ALTER_EFFECT", {Kind::Itm, Kind::Spl, Kind::Cre}, nullptr);
}
BuiltinResult alter_item_effect(BuiltinCall& call) {
    // Passed on by address, so it has to live until alter() returns.
    const Selection s = header_selection_of(call);
    return alter(call, "ALTER_ITEM_EFFECT", {Kind::Itm}, &s);
}
BuiltinResult alter_spell_effect(BuiltinCall& call) {
    const Selection s = header_selection_of(call);
    return alter(call, "ALTER_SPELL_EFFECT", {Kind::Spl}, &s);
}

BuiltinResult clone_effect(BuiltinCall& call) {
    const char* function = "CLONE_EFFECT";
    EffectFile file(call, function, {Kind::Itm, Kind::Spl, Kind::Cre});
    const std::string where = ascii_lower(str_param(call, "insert", "below"));
    // Checked before any effect is copied, so a misspelt position leaves the lists as they were.
    // Case does not matter.
    if (where != "below" && where != "above" && where != "first" && where != "last")
        throw Failure("CLONE_EFFECT: unknown insert position [" + str_param(call, "insert", "") +
                      "]");
    // Matching ends before the first insertion, so a fresh copy is never itself cloned, even if it
    // meets the criteria.
    std::vector<Found> found = matching(call, file, selection_of(call));
    warn_unmatched(call, function, found);
    for (size_t i = 0; i < found.size(); ++i) {
        const Found f = found[i];
        const size_t at = file.effect_at(f.list, f.position);
        // Copied out of the buffer first, because the insertion below shifts the bytes it came
        // from.
        const std::string block = file.buffer().bytes().substr(at, file.block_size());
        // With below and matches at 0 and 2, the first copy lands at 1, the second match moves to
        // 3 and its copy lands at 4. With first, each later copy goes in front of the earlier
        // ones, so the copies end up in reverse order; last keeps their order.
        const uint32_t q = where == "below"   ? f.position + 1
                           : where == "above" ? f.position
                           : where == "first" ? 0
                                              : file.count(f.list);
        file.insert(f.list, q, block);
        // The new values go onto the copy, not the original.
        apply_new_values(call, file, file.effect_at(f.list, q));
        // The matches still to be cloned in that list move with the insertion.
        for (size_t j = i + 1; j < found.size(); ++j)
            if (found[j].list == f.list && found[j].position >= q) ++found[j].position;
    }
    return {};
}

BuiltinResult delete_effect(BuiltinCall& call) {
    const char* function = "DELETE_EFFECT";
    EffectFile file(call, function, {Kind::Itm, Kind::Spl, Kind::Cre});
    // The same selection and matching as ALTER_EFFECT, so multi_match limits how many effects are
    // removed.
    std::vector<Found> found = matching(call, file, selection_of(call));
    warn_unmatched(call, function, found);
    remove_all(file, std::move(found));
    return {};
}

BuiltinResult delete_item_eqeffect(BuiltinCall& call) {
    return delete_by_opcode(call, "DELETE_ITEM_EQEFFECT", Kind::Itm, true);
}
BuiltinResult delete_item_effect(BuiltinCall& call) {
    return delete_by_opcode(call, "DELETE_ITEM_EFFECT", Kind::Itm, false);
}
BuiltinResult delete_spell_effect(BuiltinCall& call) {
    return delete_by_opcode(call, "DELETE_SPELL_EFFECT", Kind::Spl, false);
}

}  // namespace mirel::installer::library
