// The area functions: structures added to and removed from ARE V1.0 files, entrances moved and
// items replaced.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/library/library_support.h"

namespace mirel::installer::library {

namespace {

// The lists of an area and where the header keeps them.
struct AreaList {
    const char* type;
    size_t size;          // of one structure
    size_t offset_field;  // (D)
    // Its place relative to offset_field varies: actors keep the count at 0x58 after the offset at
    // 0x54, regions keep it at 0x5a before the offset at 0x5c.
    size_t count_field;
    // Must match the file. The actor count at 0x58 is directly followed by the region count at
    // 0x5a, so reading it four bytes wide would mix the two.
    int count_width;
};

// Other code reaches a row through list_of and move_sections compares rows by address, so pass
// references into this array, not copies. A row added here also becomes a type that canonical_type
// accepts, and it then needs its own table and branch in fields_of.
constexpr AreaList area_lists[] = {
    {"actor", 0x110, 0x54, 0x58, 2},    {"region", 0xc4, 0x5c, 0x5a, 2},
    {"spawn", 0xc8, 0x60, 0x64, 4},     {"entrance", 0x68, 0x68, 0x6c, 4},
    {"container", 0xc0, 0x70, 0x74, 2}, {"itm", 0x14, 0x78, 0x76, 2},
    {"vertex", 4, 0x7c, 0x80, 2},       {"ambient", 0xd4, 0x84, 0x82, 2},
    {"variable", 0x54, 0x88, 0x8c, 4},  {"door", 0xc8, 0xa8, 0xa4, 4},
    {"animation", 0x4c, 0xb0, 0xac, 4}, {"tiled", 0x6c, 0xb8, 0xb4, 4},
    {"mapnote", 0x34, 0xc4, 0xc8, 4},   {"projtrap", 0x1c, 0xcc, 0xd0, 4},
};
// Header fields that hold the offsets of further sections. No structure is added to or taken from
// those sections here, but they shift in the file when a list before them grows or shrinks, so
// move_sections has to update them.
constexpr size_t other_section_fields[] = {0xa0, 0xbc, 0xc0};

// Returns the row itself, not a copy, which lets move_sections recognise the receiving list by its
// address. The match is exact, so the name must already be in the lower-case form that
// canonical_type gives.
const AreaList& list_of(std::string_view type) {
    for (const AreaList& list : area_lists)
        if (type == list.type) return list;
    throw Failure("unknown area list");
}

// An ARE V1.0 buffer whose lists are checked to lie inside it when it is opened.
class AreaFile {
  public:
    // The checks run from the outside in, since each relies on the one before: the signature, then
    // the header, then the lists the header describes, then the CRE data the actors point to.
    AreaFile(BuiltinCall& call, const char* function)
        : buffer_(patched(call, function), function, call.file) {
        if (buffer_.bytes().compare(0, 8, "AREAV1.0") != 0) buffer_.wrong_kind("ARE");
        if (!buffer_.holds(0, 0x11c)) buffer_.malformed("header");
        // The product is formed in 64 bits so that a huge count cannot pass. With 0x20000000
        // entrances of 0x68 bytes it is 0xd00000000, whose low 32 bits are zero, and a 32-bit
        // product would look like an empty list.
        for (const AreaList& list : area_lists)
            if (!buffer_.holds(offset(list), static_cast<uint64_t>(count(list)) * list.size))
                buffer_.malformed(list.type);
        // Actors may carry an embedded CRE elsewhere in the file, given by an offset at 0x88 and a
        // size at 0x8c. An offset of zero means there is none. The others are checked here because
        // move_sections adjusts these offsets later.
        for (uint32_t i = 0; i < count(list_of("actor")); ++i) {
            const size_t actor = at(list_of("actor"), i);
            if (buffer_.get(actor + 0x88, 4, "actor CRE offset") != 0 &&
                !buffer_.holds(buffer_.get(actor + 0x88, 4, "actor CRE offset"),
                               buffer_.get(actor + 0x8c, 4, "actor CRE size")))
                buffer_.malformed("actor CRE offset");
        }
    }

    FieldBuffer& buffer() { return buffer_; }
    uint32_t offset(const AreaList& list) const {
        return buffer_.get(list.offset_field, 4, list.type);
    }
    // Read from the header on each call, not cached, so a loop bounded by it follows insertions
    // and removals at once.
    uint32_t count(const AreaList& list) const {
        return buffer_.get(list.count_field, list.count_width, list.type);
    }
    void set_count(const AreaList& list, uint32_t value) {
        buffer_.put(list.count_field, list.count_width, value, list.type);
    }
    // The index is not checked. An index equal to the count gives the end of the list, which is
    // where insert appends. The result depends on the current header, so a position taken before
    // an insert or remove may be stale afterwards and has to be computed again.
    size_t at(const AreaList& list, uint32_t index) const {
        return offset(list) + static_cast<size_t>(index) * list.size;
    }

    // Bytes put at position `index` of a list (index == count appends); the count grows.
    void insert(const AreaList& list, uint32_t index, const std::string& bytes) {
        // Taken before anything changes, because the same position decides both where the bytes go
        // and which sections lie behind them.
        const size_t p = at(list, index);
        buffer_.insert(p, bytes, list.type);
        // The list is passed as the receiver so that its own offset stays. When an empty list and
        // another section both start at 0x200 and 0x14 bytes go in, the list stays at 0x200 and
        // the other section moves to 0x214.
        move_sections(p, static_cast<int64_t>(bytes.size()), &list);
        // The bytes may hold several structures in a row: three vertices arrive as 12 bytes and
        // raise the count by 12 / 4 = 3. Bytes that are not a multiple of the structure size would
        // leave the list out of step with its count.
        set_count(list, count(list) + static_cast<uint32_t>(bytes.size() / list.size));
    }

    // No receiver has to be named: the list's own offset is at most the removal position, and on a
    // removal only offsets greater than that position move. Taking out the first structure
    // therefore leaves the list's start where it is.
    void remove(const AreaList& list, uint32_t index) {
        const size_t p = at(list, index);
        buffer_.erase(p, list.size, list.type);
        move_sections(p, -static_cast<int64_t>(list.size), nullptr);
        set_count(list, count(list) - 1);
    }

  private:
    FieldBuffer buffer_;

    // Runs in the constructor's initialiser list, so a missing buffer is reported before the
    // FieldBuffer is built. The reference leads to the caller's own data, so edits are made in
    // place and there is no separate step to store them.
    static std::string& patched(BuiltinCall& call, const char* function) {
        if (!call.buffer) throw Failure(std::string(function) + ": no file is being patched");
        return *call.buffer;
    }

    // The section offsets at or after an insertion (after a removal) move by `by`, all but the
    // receiving list's own.
    void move_sections(size_t p, int64_t by, const AreaList* receiving) {
        auto move = [&](size_t field) {
            const uint32_t value = buffer_.get(field, 4, "section offset");
            // The boundary differs by direction. On an insertion a section starting exactly at p
            // is pushed back by the new bytes. On a removal a section starting at p keeps its
            // offset, since what followed the removed bytes slides down to p.
            if (by > 0 ? value >= p : value > p)
                buffer_.put(field, 4, value + by, "section offset");
        };
        // Goes before the actor loop below, which finds the actors through their list offset. If
        // the actor list itself has moved, that offset must already be the new one.
        for (const AreaList& list : area_lists)
            if (&list != receiving) move(list.offset_field);
        for (size_t field : other_section_fields) move(field);
        const AreaList& actors = list_of("actor");
        for (uint32_t i = 0; i < count(actors); ++i) {
            const size_t cre = at(actors, i) + 0x88;
            // Zero marks an actor without an embedded CRE and has to stay zero.
            if (buffer_.get(cre, 4, "actor CRE offset") != 0) move(cre);
        }
    }
};

// ---- Fields of the structures -----------------------------------------------------------------

enum class Width { B = 1, W = 2, D = 4, Resref = 8, Name = 32 };

// The name serves both as the parameter to look up in the call and as the label handed on with the
// write. The offset counts from the start of the structure, not of the file.
struct AreaField {
    const char* name;
    size_t offset;
    Width width;
    // Used for the numeric widths when the parameter is missing. Resref and Name fields fall back
    // to an empty text instead and ignore it.
    int64_t fallback = 0;
};

using W = Width;

// The tables list just the fields that one parameter fills directly. Bytes not listed stay zero
// from new_structure unless new_structure or add_structure sets them separately. The tables are
// static, so they are built once and the returned reference stays valid.
const std::vector<AreaField>& fields_of(std::string_view type) {
    // The destination at 0x24 and 0x26 is left out because its default comes from another
    // parameter, which a fixed fallback cannot express; new_structure writes it.
    static const std::vector<AreaField> actor{{"fj_name", 0x00, W::Name},
                                              {"fj_loc_x", 0x20, W::W},
                                              {"fj_loc_y", 0x22, W::W},
                                              {"fj_flags", 0x28, W::D, 1},
                                              {"fj_spawned", 0x2c, W::W},
                                              {"fj_animation", 0x30, W::D},
                                              {"fj_orientation", 0x34, W::W},
                                              {"fj_removal_timer", 0x38, W::D, -1},
                                              {"fj_move_distance", 0x3c, W::W},
                                              {"fj_move_distance_object", 0x3e, W::W},
                                              {"fj_schedule", 0x40, W::D, 0xffffff},
                                              {"fj_num_talked", 0x44, W::D},
                                              {"fj_dlg_resref", 0x48, W::Resref},
                                              {"fj_bcs_override", 0x50, W::Resref},
                                              {"fj_bcs_general", 0x58, W::Resref},
                                              {"fj_bcs_class", 0x60, W::Resref},
                                              {"fj_bcs_race", 0x68, W::Resref},
                                              {"fj_bcs_default", 0x70, W::Resref},
                                              {"fj_bcs_specific", 0x78, W::Resref},
                                              {"fj_cre_resref", 0x80, W::Resref}};
    // The vertex count at 0x2a and the first vertex at 0x2c are missing here on purpose: they
    // depend on the area's vertex list, so add_structure fills them in.
    static const std::vector<AreaField> region{{"fj_name", 0x00, W::Name},
                                               {"fj_type", 0x20, W::W},
                                               {"fj_box_left", 0x22, W::W},
                                               {"fj_box_top", 0x24, W::W},
                                               {"fj_box_right", 0x26, W::W},
                                               {"fj_box_bottom", 0x28, W::W},
                                               {"fj_trigger_value", 0x30, W::D},
                                               {"fj_cursor_idx", 0x34, W::D},
                                               {"fj_destination_area", 0x38, W::Resref},
                                               {"fj_destination_name", 0x40, W::Name},
                                               {"fj_flags", 0x60, W::D},
                                               {"fj_info_point", 0x64, W::D},
                                               {"fj_trap_detect", 0x68, W::W},
                                               {"fj_trap_remove", 0x6a, W::W},
                                               {"fj_trap_active", 0x6c, W::W},
                                               {"fj_trap_status", 0x6e, W::W},
                                               {"fj_trap_loc_x", 0x70, W::W},
                                               {"fj_trap_loc_y", 0x72, W::W},
                                               {"fj_key_resref", 0x74, W::Resref},
                                               {"fj_reg_script", 0x7c, W::Resref},
                                               {"fj_alt_x", 0x84, W::W},
                                               {"fj_alt_y", 0x86, W::W}};
    static const std::vector<AreaField> entrance{{"fj_name", 0x00, W::Name},
                                                 {"fj_loc_x", 0x20, W::W},
                                                 {"fj_loc_y", 0x22, W::W},
                                                 {"fj_orientation", 0x24, W::W}};
    // The item range at 0x40 and 0x44 and the vertex range at 0x50 and 0x54 are not parameters.
    // They index the area's shared lists, and add_structure sets them where zero would not do.
    static const std::vector<AreaField> container{{"fj_name", 0x00, W::Name},
                                                  {"fj_loc_x", 0x20, W::W},
                                                  {"fj_loc_y", 0x22, W::W},
                                                  {"fj_type", 0x24, W::W},
                                                  {"fj_lock_diff", 0x26, W::W},
                                                  {"fj_flags", 0x28, W::D},
                                                  {"fj_trap_detect_diff", 0x2c, W::W},
                                                  {"fj_trap_remove_diff", 0x2e, W::W},
                                                  {"fj_trapped", 0x30, W::W},
                                                  {"fj_trap_detected", 0x32, W::W},
                                                  {"fj_trap_loc_x", 0x34, W::W},
                                                  {"fj_trap_loc_y", 0x36, W::W},
                                                  {"fj_box_left", 0x38, W::W},
                                                  {"fj_box_top", 0x3a, W::W},
                                                  {"fj_box_right", 0x3c, W::W},
                                                  {"fj_box_bottom", 0x3e, W::W},
                                                  {"fj_trap_script", 0x48, W::Resref},
                                                  {"fj_range", 0x56, W::W},
                                                  {"fj_owner", 0x58, W::Name},
                                                  {"fj_key_resref", 0x78, W::Resref},
                                                  {"fj_break_diff", 0x80, W::D},
                                                  {"fj_lockpick_strref", 0x84, W::D, -1}};
    static const std::vector<AreaField> itm{
        {"fj_name", 0x00, W::Resref}, {"fj_expiry", 0x08, W::W},  {"fj_charge0", 0x0a, W::W},
        {"fj_charge1", 0x0c, W::W},   {"fj_charge2", 0x0e, W::W}, {"fj_flags", 0x10, W::D}};
    // The gap between 0x24 and 0x76 holds the ten creature resrefs and their count, written by
    // resref_series.
    static const std::vector<AreaField> spawn{{"fj_name", 0x00, W::Name},
                                              {"fj_loc_x", 0x20, W::W},
                                              {"fj_loc_y", 0x22, W::W},
                                              {"fj_spawn_num", 0x76, W::W},
                                              {"fj_frequency", 0x78, W::W},
                                              {"fj_method", 0x7a, W::W},
                                              {"fj_max_num", 0x84, W::W},
                                              {"fj_enabled", 0x86, W::W, 1},
                                              {"fj_schedule", 0x88, W::D, 0xffffff},
                                              {"fj_day_prob", 0x8c, W::W, 100},
                                              {"fj_night_prob", 0x8e, W::W, 100}};
    // The sounds from 0x30 on and their count at 0x80 are likewise left to resref_series.
    static const std::vector<AreaField> ambient{{"fj_name", 0x00, W::Name},
                                                {"fj_loc_x", 0x20, W::W},
                                                {"fj_loc_y", 0x22, W::W},
                                                {"fj_radius", 0x24, W::W},
                                                {"fj_volume", 0x2e, W::W, 100},
                                                {"fj_interval", 0x84, W::D},
                                                {"fj_schedule", 0x8c, W::D, 0xffffff},
                                                {"fj_flags", 0x90, W::D}};
    static const std::vector<AreaField> variable{{"fj_name", 0x00, W::Name},
                                                 {"fj_value", 0x28, W::D}};
    static const std::vector<AreaField> door{{"fj_name", 0x00, W::Name},
                                             {"fj_door_id", 0x20, W::Resref},
                                             {"fj_flags", 0x28, W::D},
                                             {"fj_hp", 0x54, W::W},
                                             {"fj_cursor_idx", 0x68, W::D},
                                             {"fj_key_resref", 0x78, W::Resref},
                                             {"fj_door_script", 0x80, W::Resref},
                                             {"fj_lock_diff", 0x8c, W::D},
                                             {"fj_lockpick_strref", 0x98, W::D, -1},
                                             {"fj_dlg_resref", 0xc0, W::Resref}};
    static const std::vector<AreaField> animation{
        {"fj_name", 0x00, W::Name},         {"fj_loc_x", 0x20, W::W},
        {"fj_loc_y", 0x22, W::W},           {"fj_schedule", 0x24, W::D, 0xffffff},
        {"fj_bam_resref", 0x28, W::Resref}, {"fj_sequence", 0x30, W::W},
        {"fj_frame", 0x32, W::W},           {"fj_flags", 0x34, W::D},
        {"fj_height", 0x38, W::W},          {"fj_transparency", 0x3a, W::W},
        {"fj_palette", 0x40, W::Resref}};
    static const std::vector<AreaField> mapnote{
        {"fj_loc_x", 0x00, W::W},  {"fj_loc_y", 0x02, W::W},
        {"fj_strref", 0x04, W::D}, {"fj_strref_location", 0x08, W::W, 1},
        {"fj_colour", 0x0a, W::W}, {"fj_note_id", 0x0c, W::D}};
    static const std::vector<AreaField> tiled{
        {"fj_name", 0x00, W::Name}, {"fj_tile_id", 0x20, W::Resref}, {"fj_flags", 0x28, W::D}};
    static const std::vector<AreaField> projtrap{{"fj_pro_resref", 0x00, W::Resref},
                                                 {"fj_missile", 0x0e, W::W},
                                                 {"fj_loc_x", 0x14, W::W},
                                                 {"fj_loc_y", 0x16, W::W}};
    if (type == "actor") return actor;
    if (type == "region") return region;
    if (type == "entrance") return entrance;
    if (type == "container") return container;
    if (type == "itm") return itm;
    if (type == "spawn") return spawn;
    if (type == "ambient") return ambient;
    if (type == "variable") return variable;
    if (type == "door") return door;
    if (type == "animation") return animation;
    if (type == "mapnote") return mapnote;
    if (type == "tiled") return tiled;
    // Reached by whatever matched no branch above. Since canonical_type lets through just the
    // known types, that is projtrap; a new type without a branch would silently get these fields.
    return projtrap;
}

void write_field(BuiltinCall& call, FieldBuffer& out, const AreaField& f) {
    if (f.width == W::Resref) {
        out.put_resref(f.offset, str_param(call, f.name, ""), f.name);
    } else if (f.width == W::Name) {
        std::string name = str_param(call, f.name, "");
        // Cuts a longer name and pads a shorter one with zeros. It must be exactly 32 bytes, or
        // the replace below would change the structure's size. A name of 32 or more characters
        // ends up without a terminating zero.
        name.resize(32, '\0');
        out.bytes().replace(f.offset, 32, name);
    } else {
        out.put(f.offset, static_cast<int>(f.width), int_param(call, f.name, f.fallback), f.name);
    }
}

// fj_vertex_0, fj_vertex_1, ... up to the first one missing.
std::string given_vertices(BuiltinCall& call) {
    std::string vertices;
    for (int i = 0; has_param(call, "fj_vertex_" + std::to_string(i)); ++i) {
        std::string v(4, '\0');
        FieldBuffer field(v, "fj_are_structure", call.file);
        // One number fills the whole four-byte vertex, so the two coordinates are not given as
        // separate parameters.
        field.put(0, 4, int_param(call, "fj_vertex_" + std::to_string(i), 0), "vertex");
        vertices += v;
    }
    return vertices;
}

// Ignores case and maps the alternative names to those of area_lists. A vertex is refused as a
// type of its own because vertices are added along with a region or container. An empty result
// means unknown, which fj_are_structure turns into a Failure.
std::string canonical_type(std::string type) {
    type = ascii_lower(type);
    if (type == "trigger") return "region";
    if (type == "item") return "itm";
    if (type == "automap") return "mapnote";
    for (const AreaList& list : area_lists)
        if (type == list.type && type != "vertex") return type;
    return "";
}

// The structure's bytes with its fields (vertices and items are set by the caller).
std::string new_structure(BuiltinCall& call, const std::string& type) {
    // Starts from zeros, so fields without a parameter, such as an actor's CRE offset, have a
    // defined value.
    std::string bytes(list_of(type).size, '\0');
    FieldBuffer out(bytes, "fj_are_structure", call.file);
    for (const AreaField& f : fields_of(type)) write_field(call, out, f);
    if (type == "actor") {
        // Without a destination the actor's is its own location: with fj_loc_x 300 and no
        // fj_dest_x, both 0x20 and 0x24 receive 300.
        out.put(0x24, 2, int_param(call, "fj_dest_x", int_param(call, "fj_loc_x", 0)), "fj_dest_x");
        out.put(0x26, 2, int_param(call, "fj_dest_y", int_param(call, "fj_loc_y", 0)), "fj_dest_y");
    }
    // Reads numbered parameters such as fj_wav0, fj_wav1 up to the first gap, stores them eight
    // bytes apart and writes how many there were at count_at. With 0, 1 and 3 given, two are
    // stored.
    auto resref_series = [&](const char* prefix, size_t first, size_t count_at) {
        int n = 0;
        // Ten slots are what fits before the count: 0x24 + 10 * 8 = 0x74 for a spawn and 0x30 + 10
        // * 8 = 0x80 for an ambient. An eleventh would run into the count field.
        for (; n < 10 && has_param(call, prefix + std::to_string(n)); ++n)
            out.put_resref(first + 8 * n, str_param(call, prefix + std::to_string(n), ""), prefix);
        out.put(count_at, 2, n, prefix);
    };
    if (type == "spawn") resref_series("fj_cre_resref", 0x24, 0x74);
    if (type == "ambient") resref_series("fj_wav", 0x30, 0x80);
    return bytes;
}

// A run of entries in the area's one shared item list: the items from first up to, but not
// including, first + count. These are indices, not file offsets, so move_sections does not touch
// them and shift_containers has to.
struct Container {
    uint32_t first;
    uint32_t count;
};

// Returns the stored range unchecked; callers that act on it compare it with the item count
// themselves.
Container container_items(AreaFile& area, uint32_t c) {
    const size_t at = area.at(list_of("container"), c);
    return {area.buffer().get(at + 0x40, 4, "container items"),
            area.buffer().get(at + 0x44, 4, "container item count")};
}

void set_container_items(AreaFile& area, uint32_t c, Container items) {
    const size_t at = area.at(list_of("container"), c);
    area.buffer().put(at + 0x40, 4, items.first, "container items");
    area.buffer().put(at + 0x44, 4, items.count, "container item count");
}

// Every other container's first item moves when an item is put in or taken out at `index`.
void shift_containers(AreaFile& area, uint32_t except, uint32_t index, int by) {
    const AreaList& containers = list_of("container");
    for (uint32_t c = 0; c < area.count(containers); ++c) {
        // The container that gains or loses the item is handled by the caller, which changes its
        // count and keeps its first index.
        if (c == except) continue;
        Container items = container_items(area, c);
        // The same boundary rule as in move_sections. For containers starting at 3, 5 and 7, an
        // item put in at 5 gives 3, 6 and 8, while one taken out at 5 gives 3, 5 and 6.
        if (by > 0 ? items.first >= index : items.first > index) {
            items.first += by;
            set_container_items(area, c, items);
        }
    }
}

void add_structure(BuiltinCall& call, AreaFile& area, const std::string& type) {
    const AreaList& list = list_of(type);
    std::string bytes = new_structure(call, type);
    FieldBuffer out(bytes, "fj_are_structure", call.file);
    if (type == "itm") {
        const AreaList& containers = list_of("container");
        const uint32_t n = area.count(containers);
        if (n == 0) throw Failure("fj_are_structure: [" + call.file + "] has no container");
        // The last container is the default, so items added right after a container go into it
        // without an index. The test for zero has to come first, as n - 1 would wrap round in
        // unsigned arithmetic.
        const int64_t wanted = int_param(call, "fj_con_itm_idx", n - 1);
        if (wanted < 0 || wanted >= n)
            throw Failure(format("fj_are_structure: [%s] has no container %lld", call.file.c_str(),
                                 static_cast<long long>(wanted)));
        const auto c = static_cast<uint32_t>(wanted);
        Container items = container_items(area, c);
        // Just behind the container's present items, which keeps its run unbroken.
        const uint32_t index = items.first + items.count;
        if (index > area.count(list)) area.buffer().malformed("container items");
        area.insert(list, index, bytes);
        ++items.count;
        set_container_items(area, c, items);
        // The receiver must be left out. An empty container starting at 4 gets its item at index 4
        // and has to go on starting there, while another one starting at 4 moves to 5.
        shift_containers(area, c, index, 1);
        return;
    }
    if (type == "region" || type == "container") {
        const std::string vertices = given_vertices(call);
        const AreaList& vertex_list = list_of("vertex");
        // Read before the insertion, when the count equals the index the first new vertex will
        // have. Appending leaves the vertex indices already stored in other structures valid.
        const uint32_t first = area.count(vertex_list);
        if (!vertices.empty()) area.insert(vertex_list, first, vertices);
        const auto given = static_cast<uint32_t>(vertices.size() / 4);
        // The two structures store the same pair in different places and in opposite order, so
        // they cannot share the writes.
        if (type == "region") {
            out.put(0x2a, 2, given, "vertex count");
            out.put(0x2c, 4, first, "first vertex");
        } else {
            out.put(0x50, 4, first, "first vertex");
            out.put(0x54, 2, given, "vertex count");
            // An empty range at the end of the item list: the count at 0x44 stays zero, and a
            // first item added later is appended to the list.
            out.put(0x40, 4, area.count(list_of("itm")), "first item");
        }
    }
    // The position is worked out only now because adding vertices may have moved this list.
    // Appending keeps the indices of the existing structures, which callers use for deletion.
    area.insert(list, area.count(list), bytes);
}

// n must not be negative, which fj_are_structure ensures. An index past the end gives a warning
// and leaves the area unchanged. Vertices of a deleted region or container stay in the list, so
// the vertex indices of other structures remain right.
void delete_structure(BuiltinCall& call, AreaFile& area, const std::string& type, int64_t n) {
    const AreaList& list = list_of(type);
    if (n >= area.count(list)) {
        log_and_print("WARNING: fj_are_structure: no %s number %lld in [%s]\n", type.c_str(),
                      static_cast<long long>(n), call.file.c_str());
        return;
    }
    const auto index = static_cast<uint32_t>(n);
    if (type == "container") {
        // Its items go with it, the last first.
        const Container items = container_items(area, index);
        // Added in 64 bits, as a first item of 0xffffffff with a count of 2 would wrap to 1 and
        // pass the test.
        if (static_cast<uint64_t>(items.first) + items.count > area.count(list_of("itm")))
            area.buffer().malformed("container items");
        // Going backwards keeps the indices still to be removed valid: with first 3 and count 2,
        // item 4 goes and then item 3. The test before the decrement lets the unsigned counter
        // stop at zero without wrapping into the body.
        for (uint32_t i = items.count; i-- > 0;) {
            area.remove(list_of("itm"), items.first + i);
            // Done after each single removal so the other containers stay in step. One starting at
            // 5 moves to 4 when item 4 goes and to 3 when item 3 goes.
            shift_containers(area, index, items.first + i, -1);
        }
    }
    if (type == "itm") {
        const AreaList& containers = list_of("container");
        for (uint32_t c = 0; c < area.count(containers); ++c) {
            Container items = container_items(area, c);
            if (items.first <= index && index < items.first + items.count) {
                // Just the count changes. If the container's first item is the one removed, the
                // next one slides into its index.
                --items.count;
                set_container_items(area, c, items);
                shift_containers(area, c, index, -1);
                // Needed because of the shift above: after item 5 is taken from a container
                // holding only that one, the next container moves from 6 to 5 and would look like
                // the owner too, losing an item from its count.
                break;
            }
        }
    }
    // Comes last and finds the position afresh, since removing a container's items may have moved
    // the container list.
    area.remove(list, index);
}

}  // namespace

// One parameter chooses the action: a negative fj_delete_mode, the default, adds a structure,
// while zero or more is the index of the one to delete.
BuiltinResult fj_are_structure(BuiltinCall& call) {
    AreaFile area(call, "fj_are_structure");
    const std::string written = str_param(call, "fj_structure_type", "");
    const std::string type = canonical_type(written);
    if (type.empty()) throw Failure("fj_are_structure: unknown structure type [" + written + "]");
    const int64_t mode = int_param(call, "fj_delete_mode", -1);
    if (mode < 0)
        add_structure(call, area, type);
    else
        delete_structure(call, area, type, mode);
    return {};
}

BuiltinResult alter_area_entrance(BuiltinCall& call) {
    AreaFile area(call, "ALTER_AREA_ENTRANCE");
    const std::string name = str_param(call, "entrance_name", "");
    const AreaList& entrances = list_of("entrance");
    bool any = false;
    // Does not stop at the first match, so entrances sharing the name are changed alike.
    for (uint32_t i = 0; i < area.count(entrances); ++i) {
        const size_t at = area.at(entrances, i);
        std::string have = area.buffer().bytes().substr(at, 32);
        // The name field is zero-terminated only if it is shorter than 32 bytes; a full one is
        // taken whole.
        if (size_t nul = have.find('\0'); nul != std::string::npos) have.resize(nul);
        if (ascii_upper(have) != ascii_upper(name)) continue;
        any = true;
        const char* params[] = {"x_coord", "y_coord", "orient"};
        for (int k = 0; k < 3; ++k) {
            const int64_t v = int_param(call, params[k], -1);
            // -1 stands for a missing parameter and leaves the field alone, so -1 itself cannot be
            // written. The steps of two give 0x20, 0x22 and 0x24, the x, y and orientation fields
            // of an entrance.
            if (v != -1) area.buffer().put(at + 0x20 + 2 * k, 2, v, params[k]);
        }
    }
    if (!any)
        log_and_print("WARNING: ALTER_AREA_ENTRANCE: no entrance [%s] in [%s]\n", name.c_str(),
                      call.file.c_str());
    return {};
}

BuiltinResult replace_area_item(BuiltinCall& call) {
    AreaFile area(call, "REPLACE_AREA_ITEM");
    const std::string old_item = str_param(call, "old_item", "");
    const std::string new_item = str_param(call, "new_item", "");
    const AreaList& items = list_of("itm");
    // Goes through the area's whole item list regardless of container. Items are overwritten in
    // place, so no offset, count or container range has to follow.
    for (uint32_t i = 0; i < area.count(items); ++i) {
        const size_t at = area.at(items, i);
        if (ascii_upper(area.buffer().resref(at, "item")) != ascii_upper(old_item)) continue;
        area.buffer().put_resref(at, new_item, "item");
        const char* charges[] = {"charges1", "charges2", "charges3"};
        for (int k = 0; k < 3; ++k) {
            const int64_t v = int_param(call, charges[k], -1);
            // Charges lie two bytes apart at 0x0a, 0x0c and 0x0e. As with the flags below, -1
            // keeps the value the old item had.
            if (v != -1) area.buffer().put(at + 0x0a + 2 * k, 2, v, charges[k]);
        }
        if (const int64_t flags = int_param(call, "flags", -1); flags != -1)
            area.buffer().put(at + 0x10, 4, flags, "flags");
    }
    return {};
}

}  // namespace mirel::installer::library
