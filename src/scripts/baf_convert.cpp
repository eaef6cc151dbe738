// Matching written arguments to the prototype of an action or trigger, and building the record
// from the matched values.

#include <optional>
#include <utility>

#include "base/channel.h"
#include "base/failure.h"
#include "base/parse_context.h"
#include "base/text.h"
#include "scripts/baf_compile.h"

namespace mirel::scripts {

namespace {

// The matched arguments in parameter order, taken out by type: the first of its type not yet
// taken. Taking marks a value rather than erasing it, so that the others stay where they are.
struct Matched {
    ArgType type;
    ArgValue value;
    // pack_strings sets this back to false for a joined string, so that the string can be taken
    // again.
    bool taken = false;
};
using ValueList = std::vector<Matched>;

// The pointer leads into the vector and holds only until something is inserted. With the values
// Integer 5, String "a", Integer 7, two calls for Integer give 5 and then 7.
Matched* take(ValueList& values, ArgType type) {
    for (Matched& m : values) {
        if (!m.taken && m.type == type) {
            m.taken = true;
            return &m;
        }
    }
    return nullptr;
}
// Null from take means that no value of this type is left. The field then gets 0, and the three
// functions below fall back to a default in the same way, so a call with too few arguments still
// yields a complete record.
int32_t take_int(ValueList& values) {
    Matched* m = take(values, ArgType::Integer);
    return m ? std::get<int32_t>(m->value) : 0;
}
std::string take_string(ValueList& values) {
    Matched* m = take(values, ArgType::String);
    return m ? std::get<std::string>(std::move(m->value)) : std::string();
}
BcsObject take_object(ValueList& values) {
    Matched* m = take(values, ArgType::Object);
    return m ? std::get<BcsObject>(std::move(m->value)) : empty_object();
}
BcsPoint take_point(ValueList& values) {
    Matched* m = take(values, ArgType::Point);
    return m ? std::get<BcsPoint>(m->value) : BcsPoint{};
}

// The entry of symbol in an IDS file; none when it is absent or the file cannot be loaded (the
// loader has reported why).
const IdsEntry* find_symbol(const ScriptGame& game, std::string_view ids, std::string_view symbol) {
    // The Failure becomes null so that the caller decides what a miss means: ids_symbol tries the
    // text as a number, while set_specifier and entry_of end the compilation.
    try {
        return &ids_entry_of_name(game.ids, ids, symbol);
    } catch (const Failure&) {
        return nullptr;
    }
}

void require_game(const ScriptGame& game) {
    if (!game.ids.fetch) parse_error("no game loaded");
}

class ArgConverter {
  public:
    ArgConverter(const ScriptGame& game, const std::string& name) : game(game), name(name) {}

    // Pairs arguments and parameters by position, as far as both lists reach. Surplus arguments
    // are dropped after a report; missing ones add no value, which leaves the defaults to the take
    // functions. The counts are compared last, so a mismatch that ends the compilation comes
    // before any report about them.
    ValueList match(const std::vector<BafArg>& args, const std::vector<IdsParam>& params) {
        ValueList values;
        size_t count = std::min(args.size(), params.size());
        values.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            values.push_back(Matched{params[i].type, convert(args[i], params[i])});
        }
        if (args.size() < params.size()) {
            print_error_report("PARSE",
                               format("Not enough arguments to [%s]. Recovering.", name.c_str()));
        } else if (args.size() > params.size()) {
            print_error_report("PARSE",
                               format("Too many arguments to [%s]. Recovering.", name.c_str()));
        }
        return values;
    }

    BcsObject object_of(const BafArg& arg) {
        BcsObject object = empty_object();
        int counter = 4;
        build_object(arg, object, counter);
        return object;
    }

  private:
    // The value returned has the alternative that belongs to param.type, as the take functions
    // need for their std::get. Every branch may return mismatch, because that yields an int for
    // Integer parameters and ends the compilation for the others.
    ArgValue convert(const BafArg& arg, const IdsParam& param) {
        const auto* symbol = std::get_if<BafSymbol>(&arg.value);
        const auto* string = std::get_if<BafString>(&arg.value);
        const auto* bracket = std::get_if<BafBracket>(&arg.value);
        switch (param.type) {
            case ArgType::Object:
                // Refused here so that the report names the parameter; build_object has only a
                // general message, which still serves for an integer nested in a compound.
                if (std::holds_alternative<int32_t>(arg.value)) return mismatch(arg, param);
                return object_of(arg);
            case ArgType::Point:
                if (bracket && bracket->elements.size() == 2 &&
                    std::holds_alternative<int32_t>(bracket->elements[0]) &&
                    std::holds_alternative<int32_t>(bracket->elements[1])) {
                    return BcsPoint{std::get<int32_t>(bracket->elements[0]),
                                    std::get<int32_t>(bracket->elements[1])};
                }
                return mismatch(arg, param);
            case ArgType::String:
                // A bare word where a string belongs is reported but used as the text, so
                // forgotten quotes do not stop the compilation.
                if (symbol) {
                    print_error_report("PARSE", format("Type mismatch in \"%s\" argument of "
                                                       "[%s].\n\tExpecting type \"%s\". "
                                                       "Recovering.",
                                                       param.name.c_str(), name.c_str(),
                                                       arg_type_name(param.type)));
                    return symbol->text;
                }
                if (string) return string->text;
                return mismatch(arg, param);
            case ArgType::Integer:
                if (const auto* n = std::get_if<int32_t>(&arg.value)) return *n;
                if (symbol) return ids_symbol(arg, symbol->text, param);
                if (string) return ids_symbol(arg, string->text, param);
                // A single word in brackets counts as that symbol. A lone integer in brackets is
                // not accepted.
                if (bracket && bracket->elements.size() == 1) {
                    if (const auto* word = std::get_if<std::string>(&bracket->elements[0])) {
                        return ids_symbol(arg, *word, param);
                    }
                }
                return mismatch(arg, param);
            case ArgType::Action:
                return mismatch(arg, param);
        }
        return mismatch(arg, param);
    }

    // A symbol of the parameter's IDS file, or a number written as text.
    int32_t ids_symbol(const BafArg& arg, const std::string& symbol, const IdsParam& param) {
        if (param.ids_file.empty()) return mismatch(arg, param);
        // The table is tried before the number, so an entry whose name looks like a number wins.
        // When the table lacks the text or cannot be loaded, "12" still compiles to 12, while
        // "abc" is reported and compiles to 0.
        if (const IdsEntry* entry = find_symbol(game, ascii_upper(param.ids_file), symbol)) {
            return entry->number;
        }
        if (auto n = decimal_value(symbol)) return *n;
        print_error_report("PARSE", format("[%s] argument [%s] not found in [%s.IDS]", name.c_str(),
                                           symbol.c_str(), param.ids_file.c_str()));
        return 0;
    }

    // A string given for an integer without IDS file is read as a number, quietly; every other
    // mismatch ends the compilation.
    int32_t mismatch(const BafArg& arg, const IdsParam& param) {
        const auto* string = std::get_if<BafString>(&arg.value);
        // "12" gives 12 and "abc" gives 0, the latter without a report.
        if (string && param.type == ArgType::Integer)
            return decimal_value(string->text).value_or(0);
        parse_error(format("Type mismatch in \"%s\" argument of [%s].\n\tExpecting type \"%s\".",
                           param.name.c_str(), name.c_str(), arg_type_name(param.type)));
    }

    // counter is the identifier position still free, counted down from 4 (identifiers[4 - p]).
    void build_object(const BafArg& arg, BcsObject& object, int& counter) {
        // For Outer(Inner(Myself)) the recursion reaches Myself first and stores it in
        // identifiers[0], leaving counter at 3. On the way back Inner goes to identifiers[1] and
        // Outer to identifiers[2]. A string or a bracket at the centre leaves counter at 4, so the
        // function around it takes identifiers[0].
        if (const auto* symbol = std::get_if<BafSymbol>(&arg.value)) {
            object.identifiers[0] =
                ids_entry_of_name(game.ids, object_ids_name, symbol->text).number;
            counter -= 1;
        } else if (const auto* string = std::get_if<BafString>(&arg.value)) {
            object.name = string->text;
        } else if (const auto* bracket = std::get_if<BafBracket>(&arg.value)) {
            for (size_t i = 0; i < bracket->elements.size(); ++i) {
                set_specifier(object, static_cast<int>(i), bracket->elements[i]);
            }
        } else if (const auto* n = std::get_if<int32_t>(&arg.value)) {
            parse_error(
                format("expecting compound object specifier or "
                       "[bracket.object.specifier], got integer %ld",
                       static_cast<long>(*n)));
        } else {
            const auto& compound = std::get<BafCompound>(arg.value);
            int32_t number = ids_entry_of_name(game.ids, object_ids_name, compound.word).number;
            build_object(*compound.inner, object, counter);
            // Around a symbol four functions fit, in positions 1 to 4; a fifth finds counter at -1
            // and would write to identifiers[5]. The check must therefore come before the index is
            // formed.
            if (counter < 0) throw Failure("assign to unknown compound position");
            object.identifiers[static_cast<size_t>(4 - counter)] = number;
            counter -= 1;
        }
    }

    // A word is looked up in the IDS file that belongs to its position, so it can be valid in one
    // place and unknown in another. An integer is stored without a lookup.
    void set_specifier(BcsObject& object, int position, const BafElement& element) {
        bool extended = game.ids.has_subrace_ids;
        int32_t value = 0;
        if (const auto* word = std::get_if<std::string>(&element)) {
            std::string ids = specifier_ids_name(extended, position);
            const IdsEntry* entry = find_symbol(game, ids, *word);
            if (!entry) {
                parse_error(format("unknown object %s specifier [%s]", ids.c_str(), word->c_str()));
            }
            value = entry->number;
        } else {
            value = std::get<int32_t>(element);
        }
        int32_t* field = specifier_field(object, extended, position);
        if (!field) throw Failure("assign to unknown bracket position");
        *field = value;
    }

    static int32_t* specifier_field(BcsObject& o, bool extended, int position) {
        int32_t* const extended_fields[] = {&o.ea,     &o.general,  &o.race,   &o.subrace,
                                            &o.class_, &o.specific, &o.gender, &o.alignment};
        int32_t* const short_fields[] = {&o.ea,       &o.general, &o.race,     &o.class_,
                                         &o.specific, &o.gender,  &o.alignment};
        if (position < 0) return nullptr;
        if (extended) return position < 8 ? extended_fields[position] : nullptr;
        return position < 7 ? short_fields[position] : nullptr;
    }

    const ScriptGame& game;
    const std::string& name;
};

// Variables and their scopes are written as two strings and stored as one, the scope first.
// The joined strings are the first strings taken after, in the order of their pairs.
void pack_strings(ValueList& values, int32_t number) {
    auto text = [](Matched* m) {
        return m ? std::get<std::string>(std::move(m->value)) : std::string();
    };
    // A joined string goes where the first of its pair was.
    auto put_back = [](Matched* m, std::string joined) {
        m->value = std::move(joined);
        m->taken = false;
    };
    switch (packing_kind(number)) {
        case 1: {
            Matched* s1 = take(values, ArgType::String);
            Matched* s2 = take(values, ArgType::String);
            // The strings "Met", "GLOBAL" become "GLOBALMet". s2 stays marked as taken, so a third
            // string, if present, is the next one taken after the joined one.
            std::string joined = text(s2) + text(s1);
            if (s1)
                put_back(s1, std::move(joined));
            else
                values.insert(values.begin(), Matched{ArgType::String, std::move(joined)});
            break;
        }
        case 2: {
            // The strings "a", "b", "c", "d" become "ba" and "dc". With only three, s4 is null and
            // adds nothing, so the second result is just "c".
            Matched* s1 = take(values, ArgType::String);
            Matched* s2 = take(values, ArgType::String);
            Matched* s3 = take(values, ArgType::String);
            Matched* s4 = take(values, ArgType::String);
            std::string first = text(s2) + text(s1);
            std::string second = text(s4) + text(s3);
            if (s1 && s3) {
                put_back(s1, std::move(first));
                put_back(s3, std::move(second));
            } else {
                // Fewer than three strings: none is left after the joined ones.
                values.insert(values.begin(), Matched{ArgType::String, std::move(second)});
                // Inserted last so that it stands before the second one. Inserting can move the
                // elements, so s1 to s4 must not be used after this.
                values.insert(values.begin(), Matched{ArgType::String, std::move(first)});
            }
            break;
        }
        default:
            break;
    }
}

const IdsEntry& entry_of(const ScriptGame& game, const char* ids, const std::string& name) {
    require_game(game);
    const IdsEntry* entry = find_symbol(game, ids, name);
    if (!entry) parse_error(format("[%s] not found in %s.IDS", name.c_str(), ids));
    return *entry;
}

}  // namespace

BcsTrigger compile_trigger(const ScriptGame& game, bool negated, const std::string& name,
                           const std::vector<BafArg>& args) {
    const IdsEntry& entry = entry_of(game, "TRIGGER", name);
    ValueList values = ArgConverter(game, name).match(args, entry.params);
    // Has to run between match, which supplies the strings, and the takes, which would otherwise
    // put the name and its scope into separate fields.
    pack_strings(values, entry.number);
    BcsTrigger trigger = empty_trigger();
    trigger.id = entry.number;
    trigger.negated = negated;
    trigger.int1 = take_int(values);
    trigger.int2 = take_int(values);
    trigger.str1 = take_string(values);
    trigger.str2 = take_string(values);
    trigger.object = take_object(values);
    return trigger;
}

BcsAction compile_action(const ScriptGame& game, const std::string& name,
                         const std::vector<BafArg>& args) {
    const IdsEntry& entry = entry_of(game, "ACTION", name);
    ValueList values = ArgConverter(game, name).match(args, entry.params);
    pack_strings(values, entry.number);
    BcsAction action = empty_action();
    action.id = entry.number;
    // The first object goes to object2, because actor is left to apply_action_override. Takes of
    // different types do not affect each other, so only the order among takes of the same type
    // matters.
    action.object2 = take_object(values);
    action.object3 = take_object(values);
    action.int1 = take_int(values);
    action.point = take_point(values);
    action.int2 = take_int(values);
    action.int3 = take_int(values);
    action.str1 = take_string(values);
    action.str2 = take_string(values);
    return action;
}

void apply_action_override(const ScriptGame& game, const BafArg& actor, BcsAction& action) {
    const std::string override_name = "ActionOverride";
    const std::vector<IdsParam> params{IdsParam{ArgType::Object, "Actor", ""}};
    // The prototype made up here sends the actor through the same conversion as a written
    // argument, and a mismatch is reported under the name ActionOverride. One argument meets one
    // parameter, so no report about their number can arise.
    ValueList values = ArgConverter(game, override_name).match({actor}, params);
    action.actor = take_object(values);
}

}  // namespace mirel::scripts
