// The BCS writer: the exact text of the layout table in bcs_script.h.

#include <charconv>

#include "scripts/bcs_script.h"

namespace mirel::scripts {

namespace {

// Room for any 32-bit number and the character after it.
constexpr size_t number_room = 12;

size_t object_room(const BcsObject& object) {
    return 32 + 19 * number_room + object.name.size();
}

size_t script_room(const BcsScript& script) {
    size_t room = 6;
    for (const CondResponse& block : script) {
        room += 18;
        for (const BcsTrigger& t : block.triggers) {
            room += 12 + 5 * number_room + t.str1.size() + t.str2.size() + object_room(t.object);
        }
        for (const BcsResponse& r : block.responses) {
            room += 6 + number_room;
            for (const BcsAction& a : r.actions) {
                room += 14 + 6 * number_room + a.str1.size() + a.str2.size() +
                        object_room(a.actor) + object_room(a.object2) + object_room(a.object3);
            }
        }
    }
    return room;
}

class BcsWriter {
  public:
    BcsWriter(std::string& out, bool extended) : out(out), extended(extended) {}

    void script(const BcsScript& script) {
        out += "SC\n";
        for (const CondResponse& b : script) block(b);
        out += "SC\n";
    }

    void block(const CondResponse& block) {
        out += "CR\nCO\n";
        for (const BcsTrigger& t : block.triggers) trigger(t);
        out += "CO\nRS\n";
        for (const BcsResponse& r : block.responses) response(r);
        out += "RS\nCR\n";
    }

  private:
    void number(int32_t value) {
        // Most fields of a script are small: one digit needs no conversion.
        if (value >= 0 && value <= 9) {
            out += static_cast<char>('0' + value);
            return;
        }
        char digits[number_room];
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        out.append(digits, result.ptr);
    }
    void number_then(int32_t value, char after) {
        number(value);
        out += after;
    }
    void quoted(const std::string& text) {
        out += '"';
        out += text;
        out += '"';
    }

    void trigger(const BcsTrigger& t) {
        out += "TR\n";
        number_then(t.id, ' ');
        number_then(t.int1, ' ');
        out += t.negated ? "1 " : "0 ";
        number_then(t.int2, ' ');
        number_then(t.int3, ' ');
        quoted(t.str1);
        out += ' ';
        quoted(t.str2);
        out += ' ';
        object(t.object);
        out += "TR\n";
    }

    void response(const BcsResponse& r) {
        out += "RE\n";
        number(r.weight);
        for (const BcsAction& a : r.actions) action(a);
        out += "RE\n";
    }

    void action(const BcsAction& a) {
        out += "AC\n";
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
        out += ' ';
        quoted(a.str2);
        out += " AC\n";
    }

    void object(const BcsObject& o) {
        out += "OB\n";
        if (extended) {
            for (int32_t v : {o.ea, o.general, o.race, o.subrace, o.specific, o.gender, o.alignment,
                              o.class_}) {
                number_then(v, ' ');
            }
            for (int32_t v : o.identifiers) number_then(v, ' ');
            out += '[';
            number_then(o.region[0], '.');
            number_then(o.region[1], '.');
            number_then(o.region[2], '.');
            number_then(o.region[3], ']');
            out += ' ';
            quoted(o.name);
            out += ' ';
            number_then(o.extra1, ' ');
            number_then(o.extra2, ' ');
            out += "OB\n";
        } else {
            for (int32_t v :
                 {o.ea, o.general, o.race, o.class_, o.specific, o.gender, o.alignment}) {
                number_then(v, ' ');
            }
            for (int32_t v : o.identifiers) number_then(v, ' ');
            quoted(o.name);
            out += "OB\n";
        }
    }

    std::string& out;
    bool extended;
};

}  // namespace

void save_bcs(bool has_subrace_ids, ScriptOutput& output, const BcsScript& script) {
    size_t room = script_room(script);
    if (std::string* buffer = output.buffer()) {
        buffer->reserve(buffer->size() + room);
        BcsWriter(*buffer, has_subrace_ids).script(script);
        return;
    }
    std::string text;
    text.reserve(room);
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
