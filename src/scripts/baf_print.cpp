/*
 * Writes compiled triggers and actions back as BAF source. For each record the number selects an
 * IDS entry, the record's fields are laid out as a list of typed values, and the entry's
 * parameters then draw from that list in order. Both the choice of entry and the order of the list
 * therefore decide what is printed. BafPrinter collects the text and passes it to the output in
 * pieces, and print_baf makes sure that the rest is written, even when a record cannot be printed.
 */
#include "scripts/baf_print.h"

#include <optional>
#include <utility>

#include "base/bytes.h"
#include "base/channel.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/text.h"

namespace mirel::scripts {

namespace {

using ValueList = std::vector<std::pair<ArgType, ArgValue>>;

// Printed text is gathered here and handed to the output in large pieces.
constexpr size_t flush_size = 1 << 16;

bool is_strref_name(const std::string& name) {
    std::string upper = ascii_upper(name);
    return upper == "STRREF" || upper == "STRINGREF";
}

size_t string_param_count(const IdsEntry& entry) {
    size_t n = 0;
    for (const IdsParam& p : entry.params) n += p.type == ArgType::String;
    return n;
}

// Tells whether a prototype is plausible for the strings a record holds: a string it asks for must
// not be empty, and one that asks for none needs both empty. With a single string parameter, str2
// is not looked at.
bool strings_fit(const IdsEntry& entry, const std::string& str1, const std::string& str2) {
    size_t n = string_param_count(entry);
    if (n >= 1 && str1.empty()) return false;
    if (n >= 2 && str2.empty()) return false;
    if (n == 0 && !(str1.empty() && str2.empty())) return false;
    return true;
}

// Several prototypes can share a number. The first that fits the strings wins, and the front one
// is used when none fits, so the result depends on ids_entries_of_number listing the last-defined
// entry first.
const IdsEntry& resolve_entry(const ScriptGame& game, const char* ids, const char* what, int32_t id,
                              const std::string& str1, const std::string& str2) {
    std::vector<const IdsEntry*> candidates = ids_entries_of_number(game.ids, ids, id);
    if (candidates.empty()) {
        // The cast through uint32_t keeps a negative number to 32 bits: -1 prints as 0xffffffff
        // even where long has 64 bits.
        log_and_print("Cannot resolve %s 0x%lx\n", what,
                      static_cast<unsigned long>(static_cast<uint32_t>(id)));
        throw NotFound("not found");
    }
    for (const IdsEntry* entry : candidates) {
        if (strings_fit(*entry, str1, str2)) return *entry;
    }
    return *candidates.front();
}

void push_string(ValueList& values, std::string text) {
    values.emplace_back(ArgType::String, std::move(text));
}
// One stored string becomes two values, name first and then scope, so that a prototype with
// separate parameters for them finds them in that order.
void push_scoped(ValueList& values, const std::string& stored) {
    ScopedName scoped = unpack_scope(stored);
    push_string(values, std::move(scoped.name));
    push_string(values, std::move(scoped.scope));
}

// The order within each type is what counts, since arguments() takes the first unused value of the
// type it needs. A non-zero packing kind means that str1 holds a scope as well, which makes seven
// values at most.
ValueList trigger_values(const BcsTrigger& t) {
    ValueList values;
    values.reserve(7);
    values.emplace_back(ArgType::Integer, t.int1);
    values.emplace_back(ArgType::Integer, t.int2);
    values.emplace_back(ArgType::Integer, t.int3);
    if (packing_kind(t.id) == 0) {
        push_string(values, t.str1);
    } else {
        push_scoped(values, t.str1);
    }
    push_string(values, t.str2);
    values.emplace_back(ArgType::Object, t.object);
    return values;
}

// The actor is left out, because action_line prints it as ActionOverride. Packing kind 2 splits
// both strings, other non-zero kinds only str1; with both split there are ten values.
ValueList action_values(const BcsAction& a) {
    ValueList values;
    values.reserve(10);
    values.emplace_back(ArgType::Object, a.object2);
    values.emplace_back(ArgType::Object, a.object3);
    values.emplace_back(ArgType::Integer, a.int1);
    values.emplace_back(ArgType::Point, a.point);
    values.emplace_back(ArgType::Integer, a.int2);
    values.emplace_back(ArgType::Integer, a.int3);
    int kind = packing_kind(a.id);
    if (kind == 0) {
        push_string(values, a.str1);
    } else {
        push_scoped(values, a.str1);
    }
    if (kind == 2) {
        push_scoped(values, a.str2);
    } else {
        push_string(values, a.str2);
    }
    return values;
}

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

// Every method appends to text, and nothing reaches the output until flush. The game, output and
// strref_printer are held by reference, so a printer must not outlive the call that made it.
class BafPrinter {
  public:
    BafPrinter(const ScriptGame& game, ScriptOutput& output, bool comments,
               const StrrefPrinter& strref_printer)
        : game(game), output(output), comments(comments), strref_printer(strref_printer) {}

    void script(const BcsScript& script) {
        for (const CondResponse& block : script) {
            text += "IF\n";
            // Triggers still covered by an OR are indented two columns deeper. After OR(2) the
            // count is 2; the next two triggers bring it to 1 and then 0, and the third is back at
            // the normal indent. An OR within that range adds its own count to what is left.
            int32_t or_count = 0;
            for (const BcsTrigger& trigger : block.triggers) {
                if (or_count > 0) {
                    --or_count;
                    text += "    ";
                } else {
                    text += "  ";
                }
                const IdsEntry& entry = trigger_line(trigger);
                if (ascii_upper(entry.name) == "OR") or_count += trigger.int1;
            }
            text += "THEN\n";
            for (const BcsResponse& response : block.responses) {
                text += format("  RESPONSE #%d\n", response.weight);
                for (const BcsAction& action : response.actions) {
                    text += "    ";
                    action_line(action);
                }
            }
            text += "END\n\n";
            // Checked between blocks only, so text can grow past flush_size by the length of a
            // block.
            if (text.size() >= flush_size) flush();
        }
    }

    void actions(const std::vector<BcsAction>& list) {
        for (const BcsAction& action : list) action_line(action);
    }
    void triggers(const std::vector<BcsTrigger>& list) {
        for (const BcsTrigger& trigger : list) trigger_line(trigger);
    }

    void flush() {
        output.write(text);
        text.clear();
    }

  private:
    const IdsEntry& trigger_line(const BcsTrigger& trigger) {
        if (trigger.negated) text += '!';
        const IdsEntry& entry = resolve_trigger_entry(game, trigger);
        text += entry.name;
        text += '(';
        ValueList values = trigger_values(trigger);
        arguments(entry, values);
        text += ')';
        if (comments) {
            if (entry.name == "Dead") {
                resource_comment(trigger.str1, "CRE");
            } else if (entry.name == "HasItem" || entry.name == "PartyHasItem") {
                resource_comment(trigger.str1, "ITM");
            } else if (!trigger.object.name.empty()) {
                resource_comment(trigger.object.name, "CRE");
            }
        }
        text += '\n';
        return entry;
    }

    void action_line(const BcsAction& action) {
        // With an actor set, the action is wrapped as ActionOverride(actor,action), and the second
        // closing parenthesis below belongs to that wrapper.
        bool has_actor = object_is_set(action.actor);
        if (has_actor) {
            text += "ActionOverride(";
            object(action.actor);
            text += ',';
        }
        const IdsEntry& entry = resolve_action_entry(game, action);
        text += entry.name;
        text += '(';
        ValueList values = action_values(action);
        arguments(entry, values);
        text += ')';
        if (has_actor) text += ')';
        if (comments) action_comments(entry, action);
        text += '\n';
    }

    void action_comments(const IdsEntry& entry, const BcsAction& action) {
        // Stops at the first strref parameter, so a line gets at most one talk-table text.
        for (const IdsParam& param : entry.params) {
            if (is_strref_name(param.name)) {
                text += "  // ";
                text += talk_text(action.int1);
                break;
            }
        }
        const std::string& name = entry.name;
        if (is_one_of(name, {"AddSpecialAbility", "ApplySpellRES", "ForceSpellRES",
                             "ReallyForceSpellRES", "SpellRES"})) {
            resource_comment(action.str1, "SPL");
        } else if (is_one_of(name, {"CreateCreature", "CreateCreatureObject",
                                    "CreateCreatureObjectDoor", "CreateCreatureObjectOffScreen",
                                    "CreateCreatureOffScreen", "CutSceneId"})) {
            resource_comment(action.str1, "CRE");
        } else if (is_one_of(name, {"CreateItem", "DestroyItem", "GiveItem", "GiveItemCreate",
                                    "UseItem"})) {
            resource_comment(action.str1, "ITM");
        } else if (name == "MarkSpellAndObject") {
            // The spells are numbers of four digits each, written one after the other.
            for (size_t i = 0; i + 4 <= action.str1.size(); i += 4) {
                // Each spell gets a comment line of its own: 22121304 gives one for 2212 and one
                // for 1304. A rest shorter than four characters is not printed.
                text += "\n      // ";
                text += spell_name(action.str1.substr(i, 4));
            }
        }
    }

    std::string spell_name(const std::string& group) {
        std::optional<int32_t> number = decimal_value(group);
        if (!number) return "???";
        try {
            const IdsEntry* entry = get_ids_table(game.ids, spell_ids_name).find_number(*number);
            if (entry) return entry->name;
        } catch (const Failure&) {
            // A missing SPELL.IDS leaves the comment unnamed.
        }
        return "???";
    }

    std::string talk_text(int32_t strref) {
        if (game.strref_text) return game.strref_text(strref);
        return format("<Invalid Strref %d>", strref);
    }

    // The game's name of a creature, item or spell: the strref in its name field.
    void resource_comment(const std::string& name, const char* ext) {
        text += "  // ";
        // The strref takes four bytes, so an SPL must have at least 12 bytes and the other kinds
        // 16. A resource that is shorter or not found is shown by its name instead.
        uint64_t offset = std::string_view(ext) == "SPL" ? 8 : 12;
        std::optional<std::string> bytes;
        if (game.find_resource) bytes = game.find_resource(name, ext);
        if (!bytes || bytes->size() < offset + 4) {
            text += name;
            return;
        }
        text += talk_text(ByteReader(*bytes, name + "." + ext).i32(offset));
    }

    void arguments(const IdsEntry& entry, ValueList& values) {
        for (size_t i = 0; i < entry.params.size(); ++i) {
            const IdsParam& param = entry.params[i];
            if (i > 0) text += ',';
            // Takes the first value left of the parameter's type. With the integers 5, 0, 0 and
            // the strings A, B, a prototype of string, integer, string prints "A",5,"B". Types are
            // matched independently, so their order relative to each other in the list does not
            // matter.
            auto it = values.begin();
            while (it != values.end() && it->first != param.type) ++it;
            if (it == values.end()) throw Failure("cannot find an argument of the right type");
            // Moved out before erase destroys the element; the erase is what lets the next
            // parameter of this type get the following value.
            ArgValue value = std::move(it->second);
            values.erase(it);
            argument(param, value);
        }
    }

    void argument(const IdsParam& param, const ArgValue& value) {
        if (const auto* n = std::get_if<int32_t>(&value)) {
            // An IDS file takes precedence over the strref notation, and a plain number is the
            // last resort.
            if (!param.ids_file.empty()) {
                text += ids_name_of_number(game.ids, param.ids_file, *n);
            } else if (strref_printer && is_strref_name(param.name)) {
                text += strref_printer(*n);
            } else {
                text += std::to_string(*n);
            }
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            text += '"';
            text += *s;
            text += '"';
        } else if (const auto* o = std::get_if<BcsObject>(&value)) {
            object(*o);
        } else {
            const auto& p = std::get<BcsPoint>(value);
            text += format("[%ld.%ld]", static_cast<long>(p.x), static_cast<long>(p.y));
        }
    }

    // Functions from the outermost in, then the specifiers or the name they apply to.
    void object(const BcsObject& o) {
        size_t opened = 0;
        bool any_identifier = false;
        // The highest non-zero index is the outermost function. With A at index 1, B at index 0
        // and the name X, this prints A(B("X")): one parenthesis is opened here before B, another
        // before the name, and opened = 2 closes both.
        for (int i = 4; i >= 0; --i) {
            int32_t id = o.identifiers[static_cast<size_t>(i)];
            if (id == 0) continue;
            if (any_identifier) {
                text += '(';
                ++opened;
            }
            text += ids_name_of_number(game.ids, object_ids_name, id);
            any_identifier = true;
        }
        bool extended = game.ids.has_subrace_ids;
        const int32_t extended_list[] = {o.ea,     o.general,  o.race,   o.subrace,
                                         o.class_, o.specific, o.gender, o.alignment};
        const int32_t short_list[] = {o.ea,       o.general, o.race,     o.class_,
                                      o.specific, o.gender,  o.alignment};
        const int32_t* specifiers = extended ? extended_list : short_list;
        int count = extended ? 8 : 7;
        // Trailing zeros are dropped, but zeros before the last set specifier must stay to keep
        // the positions: 2, 0, 5 followed by zeros prints three elements with 0 in the middle.
        int last = -1;
        for (int i = 0; i < count; ++i) {
            if (specifiers[i] != 0) last = i;
        }
        // Specifiers or a name need a parenthesis only as the argument of a function. If both are
        // set, the specifiers are printed and the name is not.
        const char* open = any_identifier ? "(" : "";
        if (last >= 0) {
            text += open;
            text += '[';
            for (int i = 0; i <= last; ++i) {
                if (i > 0) text += '.';
                text += specifiers[i] == 0
                            ? std::string("0")
                            : ids_name_of_number(game.ids, specifier_ids_name(extended, i),
                                                 specifiers[i]);
            }
            text += ']';
            if (any_identifier) ++opened;
        } else if (!o.name.empty()) {
            text += open;
            text += '"';
            text += o.name;
            text += '"';
            if (any_identifier) ++opened;
        } else if (!any_identifier) {
            // Only an object with nothing set gets here; the parser reads [ANYONE] back as a
            // single 0. After a function, nothing is added.
            text += "[ANYONE]";
        }
        text.append(opened, ')');
    }

    const ScriptGame& game;
    ScriptOutput& output;
    bool comments;
    const StrrefPrinter& strref_printer;
    std::string text;
};

}  // namespace

const IdsEntry& resolve_trigger_entry(const ScriptGame& game, const BcsTrigger& trigger) {
    return resolve_entry(game, "TRIGGER", "trigger", trigger.id, trigger.str1, trigger.str2);
}

const IdsEntry& resolve_action_entry(const ScriptGame& game, const BcsAction& action) {
    return resolve_entry(game, "ACTION", "action", action.id, action.str1, action.str2);
}

void print_baf(const ScriptGame& game, ScriptOutput& output, const PrintItem& item, bool comments,
               const StrrefPrinter& strref_printer) {
    BafPrinter printer(game, output, comments, strref_printer);
    try {
        if (const auto* script = std::get_if<print_item::Script>(&item)) {
            printer.script(script->value);
        } else if (const auto* actions = std::get_if<print_item::Actions>(&item)) {
            printer.actions(actions->value);
        } else {
            printer.triggers(std::get<print_item::Triggers>(item).value);
        }
    } catch (const Failure&) {
        // What was printed before the failure stays in the output.
        printer.flush();
        throw;
    }
    // Writes what has gathered since the last flush; for bare action and trigger lists that is the
    // whole text.
    printer.flush();
}

}  // namespace mirel::scripts
