// The header functions: fields of ITM and SPL extended headers, and item effects moved into a
// spell.

#include <string>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/library/effect_file.h"
#include "resources/game_context.h"

namespace mirel::installer::library {

namespace {

// One parameter that alter_header() can write: name is the parameter's name in the call, offset
// counts from the start of the extended header, and width is in bytes.
struct HeaderField {
    const char* name;
    int offset;
    int width;
};

// The type is set through new_header_type because header_type already selects which headers to
// change. The icon at 0x04 is a resref and not a number, so alter_header() writes it separately.
constexpr HeaderField item_header_fields[] = {
    {"new_header_type", 0x00, 1}, {"identify", 0x01, 1},         {"location", 0x02, 1},
    {"alt_dicesize", 0x03, 1},    {"target", 0x0c, 1},           {"target_count", 0x0d, 1},
    {"range", 0x0e, 2},           {"launcher", 0x10, 1},         {"alt_dicenumber", 0x11, 1},
    {"speed", 0x12, 1},           {"alt_damage_bonus", 0x13, 1}, {"thac0_bonus", 0x14, 2},
    {"dicesize", 0x16, 1},        {"primary_type", 0x17, 1},     {"dicenumber", 0x18, 1},
    {"secondary_type", 0x19, 1},  {"damage_bonus", 0x1a, 2},     {"damage_type", 0x1c, 2},
    {"charges", 0x22, 2},         {"depletion", 0x24, 2},        {"flags", 0x26, 4},
    {"projectile", 0x2a, 2},      {"overhand", 0x2c, 2},         {"backhand", 0x2e, 2},
    {"thrust", 0x30, 2},          {"is_arrow", 0x32, 2},         {"is_bolt", 0x34, 2},
    {"is_bullet", 0x36, 2},
};

// The same name can lie elsewhere or be narrower than in an item: flags is 1 byte at 0x01 here but
// 4 bytes at 0x26 there, and projectile is at 0x26 instead of 0x2a.
constexpr HeaderField spell_header_fields[] = {
    {"new_header_type", 0x00, 1}, {"flags", 0x01, 1},        {"location", 0x02, 2},
    {"target", 0x0c, 1},          {"target_count", 0x0d, 1}, {"range", 0x0e, 2},
    {"min_level", 0x10, 2},       {"speed", 0x12, 2},        {"times_per_day", 0x14, 2},
    {"dicesize", 0x16, 2},        {"dicenumber", 0x18, 2},   {"enchanted", 0x1a, 2},
    {"damage_type", 0x1c, 2},     {"charges", 0x22, 2},      {"depletion", 0x24, 2},
    {"projectile", 0x26, 2},
};

// The headers (from 1) that `header` (0 all) and the type parameter (`any` all) select.
std::vector<int> selected_headers(BuiltinCall& call, EffectFile& file, const char* type_name,
                                  int64_t any) {
    // Both conditions must hold. The caller supplies the type value that means "all", since it
    // differs by function: -1 for the ALTER functions and 99 for ITEM_EFFECT_TO_SPELL.
    const int64_t header = int_param(call, "header", 0);
    const int64_t type = int_param(call, type_name, any);
    std::vector<int> lists;
    for (int list = 1; list <= file.headers(); ++list)
        if ((header == 0 || header == list) && (type == any || file.header_type(list) == type))
            lists.push_back(list);
    return lists;
}

// N is deduced from the table passed in, so a row added to either table is picked up without a
// change here.
template <size_t N>
BuiltinResult alter_header(BuiltinCall& call, const char* function, Kind kind,
                           const HeaderField (&fields)[N]) {
    EffectFile file(call, function, {kind});
    // Chosen before any write, so storing a new_header_type cannot change which headers are
    // selected.
    const std::vector<int> lists = selected_headers(call, file, "header_type", -1);
    if (lists.empty())
        log_and_print("WARNING: %s: no matching ability in [%s]\n", function, call.file.c_str());
    const std::string icon = str_param(call, "icon", "");
    for (int list : lists) {
        const size_t at = file.header_at(list);
        for (const HeaderField& f : fields) {
            // -1 means "leave as it is", so a field is filled with ones by giving its unsigned
            // value, such as 65535 for 2 bytes. The writes overwrite in place, which keeps the
            // header offset valid throughout.
            const int64_t value = int_param(call, f.name, -1);
            if (value != -1) file.buffer().put(at + f.offset, f.width, value, f.name);
        }
        // Eight bytes from 0x04 up to 0x0b, ending just before target at 0x0c.
        if (!icon.empty()) file.buffer().put_resref(at + 0x04, icon, "icon");
    }
    return {};
}

}  // namespace

BuiltinResult alter_item_header(BuiltinCall& call) {
    return alter_header(call, "ALTER_ITEM_HEADER", Kind::Itm, item_header_fields);
}

BuiltinResult alter_spell_header(BuiltinCall& call) {
    return alter_header(call, "ALTER_SPELL_HEADER", Kind::Spl, spell_header_fields);
}

BuiltinResult item_effect_to_spell(BuiltinCall& call) {
    const char* function = "ITEM_EFFECT_TO_SPELL";
    EffectFile item(call, function, {Kind::Itm});
    const std::string spell_file = str_param(call, "new_itm_spl", "");
    if (spell_file.empty()) throw Failure("ITEM_EFFECT_TO_SPELL: new_itm_spl is not given");
    // The name without its extension is what the item's new effect refers to; the extension
    // matters for loading and defaults to SPL.
    const auto [base, extension] = split_ext(spell_file);
    std::string spell_bytes =
        resources::load_resource(call.game, true, base, extension.empty() ? "SPL" : extension)
            .bytes;
    // A second call object gives the spell a buffer of its own, so edits through spell change
    // spell_bytes and not the item. spell_bytes must outlive spell, which works through the
    // pointer.
    BuiltinCall spell_call{call.game, {}, {}, &spell_bytes, spell_file};
    EffectFile spell(spell_call, function, {Kind::Spl});
    // The effects go to the spell's first extended header, so there has to be one.
    if (spell.headers() < 1)
        throw Failure("ITEM_EFFECT_TO_SPELL: [" + spell_file + "] has no ability");

    const std::vector<int> lists = selected_headers(call, item, "type", 99);
    if (lists.empty())
        log_and_print("WARNING: %s: no matching ability in [%s]\n", function, call.file.c_str());
    for (int list : lists) {
        const uint32_t count = item.count(list);
        for (uint32_t p = 0; p < count; ++p) {
            // Each effect is appended, so order is kept within and across headers: two headers
            // with 2 and 3 effects add 5 to the spell, the first header's two leading.
            const std::string block = item.buffer().bytes().substr(item.effect_at(list, p), 0x30);
            spell.insert(1, spell.count(1), block);
        }
        // Runs from the back so that the remaining positions stay valid. A count of 3 removes 2,
        // 1, 0, and a count of 0 removes nothing despite the unsigned counter.
        for (uint32_t p = count; p-- > 0;) item.remove(list, p);
        // One effect that refers to the spell takes the place of those moved out. A selected
        // header that had no effects receives it as well.
        std::string block(0x30, '\0');
        FieldBuffer fields(block, function, call.file);
        fields.put(0x00, 2, 146, "opcode");
        fields.put(0x02, 1, 2, "target");
        fields.put(0x08, 4, 1, "parameter2");
        fields.put(0x0c, 1, 1, "timing");
        fields.put(0x12, 1, 100, "probability1");
        fields.put_resref(0x14, base, "resource");
        item.insert(list, 0, block);
    }
    // Written after the loop, once the bytes are final. This also happens when no header matched,
    // in which case the spell is saved as it was loaded.
    Channel out = open_for_writing("override/" + spell_file, true);
    out.write(spell_bytes);
    out.close();
    return {};
}

}  // namespace mirel::installer::library
