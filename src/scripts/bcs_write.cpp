// The BCS writer: the exact text of the layout table in bcs_script.h.

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "scripts/bcs_script.h"

namespace mirel::scripts {

namespace {

// Room for any 32-bit number and the character after it.
constexpr size_t number_room = 12;

size_t object_room(const BcsObject& object) {
    return 32 + 19 * number_room + object.name.size();
}

size_t block_room(const CondResponse& block) {
    size_t room = 18;
    for (const BcsTrigger& t : block.triggers) {
        room += 12 + 5 * number_room + t.str1.size() + t.str2.size() + object_room(t.object);
    }
    for (const BcsResponse& r : block.responses) {
        room += 6 + number_room;
        for (const BcsAction& a : r.actions) {
            room += 14 + 6 * number_room + a.str1.size() + a.str2.size() + object_room(a.actor) +
                    object_room(a.object2) + object_room(a.object3);
        }
    }
    return room;
}

size_t script_room(const BcsScript& script) {
    size_t room = 6;
    for (const CondResponse& block : script) room += block_room(block);
    return room;
}

// Writes through a cursor into a buffer with room for the whole script or block, then appends
// what was written: the text is most of an install's scripts, and appending it a character at a
// time to a string (a capacity check and a terminator each) cost more than the rest of the
// writing. The room is several times the text and is not cleared first.
class BcsWriter {
  public:
    BcsWriter(std::string& out, bool extended) : out(out), extended(extended) {}

    void script(const BcsScript& script) {
        start(script_room(script));
        put("SC\n");
        for (const CondResponse& b : script) block_text(b);
        put("SC\n");
        finish();
    }

    void block(const CondResponse& block) {
        start(block_room(block));
        block_text(block);
        finish();
    }

  private:
    void start(size_t room) {
        buffer = std::make_unique_for_overwrite<char[]>(room);
        at = buffer.get();
        end = at + room;
    }
    void finish() {
        // The room is an upper bound worked out from the layout; past it the heap is damaged.
        if (at > end) std::abort();
        out.append(buffer.get(), static_cast<size_t>(at - buffer.get()));
    }

    void block_text(const CondResponse& block) {
        put("CR\nCO\n");
        for (const BcsTrigger& t : block.triggers) trigger(t);
        put("CO\nRS\n");
        for (const BcsResponse& r : block.responses) response(r);
        put("RS\nCR\n");
    }

    template <size_t N>
    void put(const char (&piece)[N]) {
        std::memcpy(at, piece, N - 1);
        at += N - 1;
    }
    void put(char c) { *at++ = c; }
    void number(int32_t value) {
        // Most fields of a script are small: one digit needs no conversion.
        if (value >= 0 && value <= 9) {
            *at++ = static_cast<char>('0' + value);
            return;
        }
        at = std::to_chars(at, at + number_room, value).ptr;
    }
    void number_then(int32_t value, char after) {
        number(value);
        *at++ = after;
    }
    void quoted(const std::string& text) {
        *at++ = '"';
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        *at++ = '"';
    }

    void trigger(const BcsTrigger& t) {
        put("TR\n");
        number_then(t.id, ' ');
        number_then(t.int1, ' ');
        put(t.negated ? '1' : '0');
        put(' ');
        number_then(t.int2, ' ');
        number_then(t.int3, ' ');
        quoted(t.str1);
        put(' ');
        quoted(t.str2);
        put(' ');
        object(t.object);
        put("TR\n");
    }

    void response(const BcsResponse& r) {
        put("RE\n");
        number(r.weight);
        for (const BcsAction& a : r.actions) action(a);
        put("RE\n");
    }

    void action(const BcsAction& a) {
        put("AC\n");
        number(a.id);
        object(a.actor);
        object(a.object2);
        object(a.object3);
        number_then(a.int1, ' ');
        number_then(a.point.x, ' ');
        number_then(a.point.y, ' ');
        number_then(a.int2, ' ');
        number(a.int3);
        quoted(a.str1);
        put(' ');
        quoted(a.str2);
        put(" AC\n");
    }

    void object(const BcsObject& o) {
        put("OB\n");
        if (extended) {
            for (int32_t v : {o.ea, o.general, o.race, o.subrace, o.specific, o.gender, o.alignment,
                              o.class_}) {
                number_then(v, ' ');
            }
            for (int32_t v : o.identifiers) number_then(v, ' ');
            put('[');
            number_then(o.region[0], '.');
            number_then(o.region[1], '.');
            number_then(o.region[2], '.');
            number_then(o.region[3], ']');
            put(' ');
            quoted(o.name);
            put(' ');
            number_then(o.extra1, ' ');
            number_then(o.extra2, ' ');
            put("OB\n");
        } else {
            for (int32_t v :
                 {o.ea, o.general, o.race, o.class_, o.specific, o.gender, o.alignment}) {
                number_then(v, ' ');
            }
            for (int32_t v : o.identifiers) number_then(v, ' ');
            quoted(o.name);
            put("OB\n");
        }
    }

    std::string& out;
    bool extended;
    std::unique_ptr<char[]> buffer;
    char* at = nullptr;
    char* end = nullptr;
};

}  // namespace

void save_bcs(bool has_subrace_ids, ScriptOutput& output, const BcsScript& script) {
    if (std::string* buffer = output.buffer()) {
        BcsWriter(*buffer, has_subrace_ids).script(script);
        return;
    }
    std::string text;
    BcsWriter(text, has_subrace_ids).script(script);
    output.write(text);
}

void append_bcs_start(std::string& out) {
    out += "SC\n";
}

void append_bcs_block(bool has_subrace_ids, std::string& out, const CondResponse& block) {
    BcsWriter(out, has_subrace_ids).block(block);
}

void append_bcs_end(std::string& out) {
    out += "SC\n";
}

}  // namespace mirel::scripts
