// Inside the built-in library: an ITM, SPL or CRE buffer seen as its extended headers and effect
// lists, with insertion and removal that keep every count, index and section offset right.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/library/library_support.h"

namespace mirel::installer::library {

// Both CRE versions share one kind; cre_shift_ holds the difference between them.
enum class Kind { Itm, Spl, Cre };

// ---- Effect blocks ----------------------------------------------------------------------------

struct BlockField {
    // Serves as parameter name and as the field name in failure messages.
    const char* name;
    int v1_offset;  // -1: not in V1 blocks
    int v1_width;
    // V2 blocks move and often widen a field: opcode is two bytes at 0x00 in V1 but four at 0x08
    // in V2. Rows found in V1 blocks must stay first in the table, because matched_fields counts
    // from its start.
    int v2_offset;
    int v2_width;
};

// Integer fields by parameter name, in V1 (0x30 bytes) and V2 (0x108 bytes) blocks.
constexpr BlockField block_fields[] = {
    {"opcode", 0x00, 2, 0x08, 4},        {"target", 0x02, 1, 0x0c, 4},
    {"power", 0x03, 1, 0x10, 4},         {"parameter1", 0x04, 4, 0x14, 4},
    {"parameter2", 0x08, 4, 0x18, 4},    {"timing", 0x0c, 1, 0x1c, 2},
    {"resist_dispel", 0x0d, 1, 0x54, 4}, {"duration", 0x0e, 4, 0x20, 4},
    {"probability1", 0x12, 1, 0x24, 2},  {"probability2", 0x13, 1, 0x26, 2},
    {"dicenumber", 0x1c, 4, 0x30, 4},    {"dicesize", 0x20, 4, 0x34, 4},
    {"savingthrow", 0x24, 4, 0x38, 4},   {"savebonus", 0x28, 4, 0x3c, 4},
    {"special", 0x2c, 4, 0x40, 4},       {"school", -1, 0, 0x44, 4},
    {"min_level", -1, 0, 0x4c, 4},       {"max_level", -1, 0, 0x50, 4},
    {"parameter3", -1, 0, 0x58, 4},      {"parameter4", -1, 0, 0x5c, 4},
};
// The fields ALTER_EFFECT and its relatives match and change: those of V1 blocks.
constexpr size_t matched_fields = 15;

// Needs no widths, as a resource name takes eight bytes in both layouts. An offset of -1 again
// means that V1 blocks lack the field.
struct ResrefField {
    const char* name;
    int v1_offset;
    int v2_offset;
};
constexpr ResrefField resref_fields[] = {
    {"resource", 0x14, 0x28}, {"resource2", -1, 0x68}, {"resource3", -1, 0x70}};

// ---- Files and their effect lists -------------------------------------------------------------

// An ITM, SPL or CRE buffer, checked when it is opened: every list lies inside the buffer.
class EffectFile {
  public:
    // Recognises the kind by signature, refuses kinds the function does not accept, then checks
    // the layout. The accessors below depend on all three having passed.
    EffectFile(BuiltinCall& call, const char* function, std::initializer_list<Kind> accepted)
        : buffer_(patched(call, function), function, call.file) {
        // A buffer shorter than eight bytes gives a shorter string, which matches no signature and
        // is reported as the wrong kind.
        const std::string signature = buffer_.bytes().substr(0, 8);
        if (signature == "ITM V1  ")
            kind_ = Kind::Itm;
        else if (signature == "SPL V1  ")
            kind_ = Kind::Spl;
        else if (signature == "CRE V1.0")
            kind_ = Kind::Cre, cre_shift_ = 0;
        else if (signature == "CRE V9.0")
            kind_ = Kind::Cre, cre_shift_ = 0x68;
        else
            kind_.reset();
        if (!kind_ || std::find(accepted.begin(), accepted.end(), *kind_) == accepted.end())
            buffer_.wrong_kind(kinds_text(accepted).c_str());
        // Has to come last, because the checks read offsets that depend on kind_ and cre_shift_.
        check();
    }

    Kind kind() const { return *kind_; }
    FieldBuffer& buffer() { return buffer_; }
    // In a CRE the byte at 0x33 selects the block layout, and 1 means V2. ITM and SPL files use V1
    // blocks.
    bool v2_blocks() const {
        return kind() == Kind::Cre && buffer_.get(0x33, 1, "effect version") == 1;
    }
    size_t block_size() const { return v2_blocks() ? 0x108 : 0x30; }

    // List 0 is the global one; lists 1 to headers() those of the extended headers.
    int headers() const {
        // A CRE has the global list alone, so loops from 1 to headers() do nothing for it.
        return kind() == Kind::Cre ? 0 : static_cast<int>(buffer_.get(0x68, 2, "header count"));
    }
    // An index in blocks, not bytes, into the one effect table that the lists share. The single
    // list of a CRE starts at 0.
    uint32_t first(int list) const {
        if (kind() == Kind::Cre) return 0;
        if (list == 0) return buffer_.get(0x6e, 2, "first global effect");
        return buffer_.get(header_at(list) + 0x20, 2, "first header effect");
    }
    uint32_t count(int list) const {
        if (kind() == Kind::Cre) return buffer_.get(cre(0x2c8), 4, "effect count");
        if (list == 0) return buffer_.get(0x70, 2, "global effect count");
        return buffer_.get(header_at(list) + 0x1e, 2, "header effect count");
    }
    size_t header_size() const { return kind() == Kind::Itm ? 0x38 : 0x28; }
    // Where extended header `list` (from 1) lies.
    size_t header_at(int list) const {
        // Lists count from 1, so list 0 must not be passed. With ITM headers at 0x72, list 2 lies
        // at 0x72 + 0x38 = 0xaa.
        return buffer_.get(0x64, 4, "header offset") +
               static_cast<size_t>(list - 1) * header_size();
    }
    // Byte 0x00 of the header: the ITM attack type or the SPL form.
    uint32_t header_type(int list) const { return buffer_.get(header_at(list), 1, "header type"); }
    // Where effect `position` of the list lies.
    size_t effect_at(int list, uint32_t position) const {
        // With the table at 0xaa, a list whose first is 2 and V1 blocks, position 1 lies at 0xaa +
        // 3 * 0x30 = 0x13a.
        return table() + (static_cast<size_t>(first(list)) + position) * block_size();
    }

    // A block inserted before `position` of the list (position == count appends).
    void insert(int list, uint32_t position, const std::string& block) {
        const uint32_t k = first(list) + position;
        const size_t at = table() + static_cast<size_t>(k) * block_size();
        buffer_.insert(at, block, "effect table");
        // Must come before the loop below: the extended headers may themselves have moved, and
        // header_at finds them through the offset updated here.
        move_sections(at, static_cast<int64_t>(block.size()), true);
        // Lists that start at or after the new block move up by one. If the global list holds
        // blocks 0 and 1 and header 1 starts at 2, appending to the global list gives k = 2 and
        // header 1 then starts at 3. The list that receives the block keeps its start.
        if (kind() != Kind::Cre)
            for (int other = 0; other <= headers(); ++other)
                if (other != list && first(other) >= k) set_first(other, first(other) + 1);
        set_count(list, count(list) + 1);
    }

    // The reverse of insert; position must be below count(list).
    void remove(int list, uint32_t position) {
        const uint32_t k = first(list) + position;
        const size_t at = table() + static_cast<size_t>(k) * block_size();
        buffer_.erase(at, block_size(), "effect table");
        move_sections(at, -static_cast<int64_t>(block_size()), false);
        // The comparison is strict, unlike in insert: a list starting exactly at k stays there,
        // since the following block slides into that place.
        if (kind() != Kind::Cre)
            for (int other = 0; other <= headers(); ++other)
                if (other != list && first(other) > k) set_first(other, first(other) - 1);
        set_count(list, count(list) - 1);
    }

    // ---- Fields of one block -------------------------------------------------------------------

    std::optional<int64_t> field(size_t block, const BlockField& f) const {
        // A field missing from this layout gives nothing, which callers can tell apart from a
        // stored 0.
        const int offset = v2_blocks() ? f.v2_offset : f.v1_offset;
        if (offset < 0) return std::nullopt;
        const int width = v2_blocks() ? f.v2_width : f.v1_width;
        return buffer_.get(block + offset, width, f.name);
    }
    void set_field(size_t block, const BlockField& f, int64_t value) {
        const int offset = v2_blocks() ? f.v2_offset : f.v1_offset;
        // Setting a field that V1 blocks lack does nothing and raises no failure.
        if (offset < 0) return;
        buffer_.put(block + offset, v2_blocks() ? f.v2_width : f.v1_width, value, f.name);
    }
    std::optional<std::string> resref(size_t block, const ResrefField& f) const {
        const int offset = v2_blocks() ? f.v2_offset : f.v1_offset;
        if (offset < 0) return std::nullopt;
        return buffer_.resref(block + offset, f.name);
    }
    void set_resref(size_t block, const ResrefField& f, const std::string& name) {
        const int offset = v2_blocks() ? f.v2_offset : f.v1_offset;
        if (offset >= 0) buffer_.put_resref(block + offset, name, f.name);
    }

  private:
    FieldBuffer buffer_;

    // Static because it runs while buffer_ is being initialised, before the other members exist.
    static std::string& patched(BuiltinCall& call, const char* function) {
        if (!call.buffer) throw Failure(std::string(function) + ": no file is being patched");
        return *call.buffer;
    }
    std::optional<Kind> kind_;
    // How much further on the CRE V9.0 header fields lie than in V1.0: the effect offset is at
    // 0x2c4 in V1.0 and at 0x32c in V9.0. The effect version byte at 0x33 is read without it.
    size_t cre_shift_ = 0;

    // Joins the accepted kinds for the message, for example "ITM or SPL".
    static std::string kinds_text(std::initializer_list<Kind> kinds) {
        std::string text;
        for (Kind k : kinds) {
            if (!text.empty()) text += " or ";
            text += k == Kind::Itm ? "ITM" : k == Kind::Spl ? "SPL" : "CRE";
        }
        return text;
    }
    size_t cre(size_t v1_offset) const { return v1_offset + cre_shift_; }
    size_t table() const {
        if (kind() == Kind::Cre) return buffer_.get(cre(0x2c4), 4, "effect offset");
        return buffer_.get(0x6a, 4, "effect offset");
    }
    // The section offsets of the header; the effect table's own is the receiving section.
    std::vector<size_t> section_fields() const {
        // The effect table's own offset is left out of these lists, because the table's start must
        // stay put even when a block goes in at its first position.
        if (kind() == Kind::Cre) {
            std::vector<size_t> fields;
            for (size_t f : {0x2a0, 0x2a8, 0x2b0, 0x2b8, 0x2bc}) fields.push_back(cre(f));
            return fields;
        }
        return {0x64};
    }
    void move_sections(size_t at, int64_t by, bool inserted) {
        for (size_t f : section_fields()) {
            const uint32_t value = buffer_.get(f, 4, "section offset");
            // The tie decides which section gives way. Two V1 blocks at 0xaa end at 0x10a;
            // appending a third there must push a section starting at 0x10a on to 0x13a. On
            // removal, a section that starts exactly at the removed place keeps its offset.
            if (inserted ? value >= at : value > at)
                buffer_.put(f, 4, value + by, "section offset");
        }
    }
    void set_first(int list, uint32_t value) {
        buffer_.put(list == 0 ? 0x6e : header_at(list) + 0x20, 2, value, "first effect");
    }
    void set_count(int list, uint32_t value) {
        // The CRE count is four bytes wide, the ITM and SPL counts two.
        if (kind() == Kind::Cre) return buffer_.put(cre(0x2c8), 4, value, "effect count");
        buffer_.put(list == 0 ? 0x70 : header_at(list) + 0x1e, 2, value, "effect count");
    }

    void check() const {
        const size_t header = kind() == Kind::Cre ? cre(0x2d4) : 0x72;
        // The fixed header comes first, since the offsets and counts read below lie in it. For ITM
        // and SPL it ends at 0x72, just after the global effect count at 0x70.
        if (!buffer_.holds(0, header)) buffer_.malformed("header");
        if (kind() == Kind::Cre) {
            // Multiplied in 64 bits so that a huge count in a damaged file cannot wrap round to a
            // small size and pass.
            if (!buffer_.holds(table(), static_cast<uint64_t>(count(0)) * block_size()))
                buffer_.malformed("effect offset");
            return;
        }
        // Must precede the loop, which reads each list's first and count out of these headers.
        if (!buffer_.holds(buffer_.get(0x64, 4, "header offset"),
                           static_cast<uint64_t>(headers()) * header_size()))
            buffer_.malformed("header offset");
        // Each list is measured from the table's start to its own end. An empty list is held to
        // this too: with first 5 and count 0, the table must still have room for five blocks.
        for (int list = 0; list <= headers(); ++list)
            if (!buffer_.holds(table(),
                               (static_cast<uint64_t>(first(list)) + count(list)) * block_size()))
                buffer_.malformed(list == 0 ? "global effects" : "header effects");
    }
};

}  // namespace mirel::installer::library
