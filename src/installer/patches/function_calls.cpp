/*
 * Defines, finds and runs the functions and macros of mods, and runs included files of actions or
 * patches. Definitions, parsed files, nesting depth and running bodies share one FunctionState. A
 * mod's function gets arguments computed among the caller's variables, runs under a scope
 * snapshot, and has its results copied out and stored once the caller's variables are back. A
 * macro runs directly in the caller's scope, and only its local variables are undone. A null
 * buffer selects the action side, any other the patch side. The action runner must be set before
 * an action list can run.
 */
#include "installer/patches/function_calls.h"

#include <utility>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_parser.h"
#include "installer/language/tp2_statements.h"
#include "installer/patches/patches.h"

#if __has_include("installer/library/builtin.h")
#include "installer/library/builtin.h"
#define MIREL_HAS_BUILTINS 1
#endif

namespace mirel::installer {

namespace {

// Null until set_action_list_runner is called; run_action_list fails while it is.
ActionListRunner action_list_runner = nullptr;
FunctionState functions;

// Counts one call or inclusion for as long as it lives.
class Depth {
  public:
    Depth() {
        // Tested before counting: a constructor that throws gets no destructor call, so the count
        // must not have gone up yet.
        if (functions.depth >= kMaxCallDepth) throw Failure("call nesting deeper than 1000");
        ++functions.depth;
    }
    ~Depth() { --functions.depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
};

// Marks a running function or macro body; a macro's local variables are put back, in reverse
// order, when it ends.
class RunningBody {
  public:
    explicit RunningBody(bool macro) { functions.bodies.push_back({macro, {}}); }
    ~RunningBody() {
        // Moved out before the pop destroys the entry. Each name was recorded once with its oldest
        // value, so one pass restores the state before the macro; a name that was unset then is
        // unset again rather than left empty.
        FunctionState::Body body = std::move(functions.bodies.back());
        functions.bodies.pop_back();
        for (auto it = body.locals.rbegin(); it != body.locals.rend(); ++it) {
            if (it->second)
                tp2_set_var(it->first, *it->second);
            else
                tp2_unset_var(it->first);
        }
    }
    RunningBody(const RunningBody&) = delete;
    RunningBody& operator=(const RunningBody&) = delete;
};

// Tells an unset variable (nullopt) from one that holds an empty string; defaults, results and
// macro locals depend on the difference.
std::optional<std::string> variable(const std::string& name) {
    const VariableTable& vars = variable_state().variables;
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

// An array as (keys, value) pairs in its order.
using ArrayCopy = std::vector<std::pair<std::vector<std::string>, std::string>>;

// Copies the values themselves, so the result outlives the scope the array was read in. A key
// whose element variable is unset gives an empty string.
ArrayCopy copy_array(const std::string& name) {
    ArrayCopy copy;
    for (std::vector<std::string>& keys : array_keys(name)) {
        std::string value = variable(array_element_name(name, keys)).value_or("");
        copy.emplace_back(std::move(keys), std::move(value));
    }
    return copy;
}

// Clears the target first, so that elements of an earlier, longer array do not mix with the new
// ones. An empty copy therefore leaves an empty array.
void store_array(const std::string& name, const ArrayCopy& copy) {
    array_clear(name);
    for (const auto& [keys, value] : copy) {
        tp2_set_var(array_element_name(name, keys), value);
        array_add_keys(name, keys);
    }
}

// The arguments as computed in the caller's scope: name and value, in the order written.
struct Given {
    std::vector<std::pair<std::string, std::string>> int_vars, str_vars;
};

// A STR_VAR value or default: a written string is only substituted (it is no game text, so it
// goes through none of the string services); a translation reference gives its text.
std::string str_text(const Tp2TextPart& part) {
    if (part.element.empty())
        if (const auto* literal = std::get_if<dialogue::Literal>(&part.source))
            return tp2_substitute_rounds(literal->value.text, part.eval_count + 1);
    return part_text(part);
}

// Must run before the callee's snapshot and parameters exist, as the expressions refer to the
// caller's variables. An argument written without a value passes on the caller's variable of the
// same name; if that is unset the argument is dropped, and the parameter's default applies.
Given compute_arguments(const Tp2Arguments& args) {
    Given given;
    for (const Tp2IntParam& p : args.int_vars) {
        if (!p.value.empty())
            given.int_vars.emplace_back(p.name, std::to_string(eval_expr(p.value[0])));
        else if (std::optional<std::string> value = variable(p.name))
            given.int_vars.emplace_back(p.name, *value);
    }
    for (const Tp2StrParam& p : args.str_vars) {
        if (!p.value.empty())
            given.str_vars.emplace_back(p.name, str_text(p.value[0]));
        else if (std::optional<std::string> value = variable(p.name))
            given.str_vars.emplace_back(p.name, *value);
    }
    return given;
}

// Integer arguments are searched first and the first match wins, so a declared parameter can also
// take its value from the other list.
const std::string* find_given(const Given& given, const std::string& name) {
    for (const auto* list : {&given.int_vars, &given.str_vars})
        for (const auto& [n, value] : *list)
            if (n == name) return &value;
    return nullptr;
}

// Declared parameters first (INT_VAR, then STR_VAR, defaults computed now), then the arguments
// the definition does not declare.
void set_parameters(const Tp2Action::DefineFunction& f, const Given& given) {
    std::vector<std::string> declared;
    for (const Tp2IntParam& p : f.declarations.int_vars) {
        declared.push_back(p.name);
        // Parameters are set one by one, so a default can use the parameters declared before it.
        // Without argument or default an integer parameter becomes "0" and a string parameter
        // becomes empty.
        if (const std::string* value = find_given(given, p.name))
            tp2_set_var(p.name, *value);
        else
            tp2_set_var(p.name, p.value.empty() ? "0" : std::to_string(eval_expr(p.value[0])));
    }
    for (const Tp2StrParam& p : f.declarations.str_vars) {
        declared.push_back(p.name);
        if (const std::string* value = find_given(given, p.name))
            tp2_set_var(p.name, *value);
        else
            tp2_set_var(p.name, p.value.empty() ? std::string() : str_text(p.value[0]));
    }
    // An undeclared argument is still set in the callee's scope; the warning goes to the log only.
    for (const auto* list : {&given.int_vars, &given.str_vars})
        for (const auto& [name, value] : *list) {
            bool known = false;
            for (const std::string& d : declared) known |= d == name;
            if (known) continue;
            log_only("WARNING: [%s] is not a parameter of [%s]\n", name.c_str(), f.name.c_str());
            tp2_set_var(name, value);
        }
}

struct Results {
    // Parallel to the lists of the call: rets[i] belongs to args.rets[i]. No value means the
    // callee left that variable unset.
    std::vector<std::optional<std::string>> rets;
    std::vector<ArrayCopy> ret_arrays;
};

void store_results(const Tp2Arguments& args, const Results& results) {
    // A result the callee never set leaves the caller's variable as it was, whereas an array
    // without elements clears the caller's array.
    for (size_t i = 0; i < args.rets.size(); ++i)
        if (results.rets[i]) tp2_set_var(target_variable(args.rets[i].target), *results.rets[i]);
    for (size_t i = 0; i < args.ret_arrays.size(); ++i)
        store_array(target_name(args.ret_arrays[i].target.name), results.ret_arrays[i]);
}

void run_patch_list(resources::GameContext& game, std::string& buffer,
                    const std::vector<Tp2Patch>& patches) {
    for (const Tp2Patch& patch : patches) apply_patch(game, buffer, patch);
}

void run_function(resources::GameContext& game, const Tp2Action::DefineFunction& f,
                  const Tp2Arguments& args, std::string* buffer) {
    // The order matters: arguments come from the caller's variables, results are copied while the
    // callee's are still in place, and they are stored only after the inner block has ended and
    // the snapshot has put the caller's back. If the body throws, the scope is restored and
    // nothing is stored.
    const Given given = compute_arguments(args);
    Depth depth;
    Results results;
    {
        ScopeSnapshot snapshot;
        RunningBody body(false);
        set_parameters(f, given);
        // The patch list needs a buffer, so a function of this kind must not be reached with a
        // null one; run_call looks it up in the patch map only when there is a buffer.
        if (f.kind == FunctionKind::Patch)
            run_patch_list(game, *buffer, f.patches);
        else
            run_action_list(f.actions);
        for (const Tp2RetArg& ret : args.rets) results.rets.push_back(variable(ret.from));
        for (const Tp2RetArg& ret : args.ret_arrays) results.ret_arrays.push_back(copy_array(ret.from));
    }
    store_results(args, results);
}

#ifdef MIREL_HAS_BUILTINS
// The caller's variables and arrays, for the built-ins that read more than their parameters.
template <typename Base>
struct CallerVariables : Base {
    std::optional<std::string> variable(const std::string& name) const override {
        return installer::variable(name);
    }
    std::vector<std::pair<std::string, std::string>> array(const std::string& name) const override {
        std::vector<std::pair<std::string, std::string>> entries;
        for (auto& [keys, value] : copy_array(name)) {
            std::string key;
            // Several keys become one, joined by commas: {"1", "2"} gives "1,2".
            for (size_t i = 0; i < keys.size(); ++i) key += (i ? "," : "") + keys[i];
            entries.emplace_back(std::move(key), std::move(value));
        }
        return entries;
    }
};

template <typename Call>
void set_caller(Call& call) {
    // The test sits in a template so that a call type without this member makes the body vanish
    // instead of failing to compile. set_file does the same.
    if constexpr (requires { call.caller; }) {
        // Static, so the pointer stays valid after this function returns. The object has no state
        // of its own and reads the variables at the moment it is asked.
        static CallerVariables<std::remove_cvref_t<decltype(*call.caller)>> caller;
        call.caller = &caller;
    }
}

template <typename Call>
void set_file(Call& call) {
    if constexpr (requires { call.file; })
        if (std::optional<std::string> source = variable("SOURCE_FILE")) call.file = *source;
}

// Returns false only when no built-in has the name, before any argument is computed, so that
// run_call can report it. A built-in reads its parameters from the call object, and no scope
// snapshot is taken around it.
bool run_builtin(resources::GameContext& game, const Tp2Call& call, std::string* buffer) {
    const library::BuiltinFunction* builtin = library::find_builtin(
        buffer ? library::FunctionKind::Patch : library::FunctionKind::Action, call.name);
    if (!builtin) return false;
    const Given given = compute_arguments(call.arguments);
    library::BuiltinCall builtin_call{game, {}, {}, buffer};
    for (const auto& [name, value] : given.int_vars) builtin_call.int_vars[name] = value;
    for (const auto& [name, value] : given.str_vars) builtin_call.str_vars[name] = value;
    set_caller(builtin_call);
    set_file(builtin_call);
    Depth depth;
    library::BuiltinResult result = (*builtin)(builtin_call);
    for (const Tp2RetArg& ret : call.arguments.rets) {
        // A result the built-in does not return leaves the target alone; an array it does not
        // return clears the target.
        auto it = result.rets.find(ret.from);
        if (it != result.rets.end()) tp2_set_var(target_variable(ret.target), it->second);
    }
    for (const Tp2RetArg& ret : call.arguments.ret_arrays) {
        ArrayCopy copy;
        auto it = result.ret_arrays.find(ret.from);
        if (it != result.ret_arrays.end())
            for (const auto& [key, value] : it->second) copy.push_back({{key}, value});
        store_array(target_name(ret.target.name), copy);
    }
    return true;
}
#else
// Without the built-in library every lookup misses, and run_call reports the function as unknown.
bool run_builtin(resources::GameContext&, const Tp2Call&, std::string*) {
    return false;
}
#endif

// Actions on a file of patches' buffer: what an included file's list runs on.
template <typename Item>
std::shared_ptr<const std::vector<Item>> parsed_file(
    std::map<std::string, std::pair<std::string, std::shared_ptr<const std::vector<Item>>>>& cache,
    const std::string& name, std::string text, bool reinclude) {
    // The cached tree is used only while the text is unchanged, so a file rewritten between two
    // inclusions is parsed again; reinclude forces a new parse in any case.
    auto it = cache.find(name);
    if (!reinclude && it != cache.end() && it->second.first == text) return it->second.second;
    std::shared_ptr<const std::vector<Item>> tree;
    try {
        if constexpr (std::is_same_v<Item, Tp2Action>)
            tree = std::make_shared<const std::vector<Item>>(parse_tpa_text(name, text));
        else
            tree = std::make_shared<const std::vector<Item>>(parse_tpp_text(name, text));
    } catch (const ExitRequest&) {
        throw;
    } catch (const std::exception&) {
        throw Failure("parse error in " + name);
    }
    // The caller holds its own reference to the tree, so a nested inclusion that replaces this
    // entry does not destroy a list still running.
    cache[name] = {std::move(text), tree};
    return tree;
}

}  // namespace

void set_action_list_runner(ActionListRunner runner) {
    action_list_runner = runner;
}

void run_action_list(const std::vector<Tp2Action>& actions) {
    if (!action_list_runner) throw Failure("actions can only run in an install run");
    action_list_runner(actions);
}

// Drops definitions and cached files and sets the depth to 0. It must not run inside a call or
// inclusion, as the guards there still expect to pop their body and lower the count.
void FunctionState::reset() {
    *this = FunctionState{};
}

FunctionState& function_state() {
    return functions;
}

// A function that is neither purely action nor purely patch enters both maps, sharing one copy. A
// later definition of either kind replaces just the entry in its own map.
void define_function(const Tp2Action::DefineFunction& definition) {
    auto shared = std::make_shared<const Tp2Action::DefineFunction>(definition);
    auto define = [&](auto& map) {
        auto [it, added] = map.insert_or_assign(definition.name, shared);
        if (!added) log_only("Redefining [%s]\n", definition.name.c_str());
    };
    if (definition.kind != FunctionKind::Patch) define(functions.action_functions);
    if (definition.kind != FunctionKind::Action) define(functions.patch_functions);
}

void define_macro(const Tp2Action::DefineMacro& definition) {
    auto& map = definition.patch ? functions.patch_macros : functions.action_macros;
    auto [it, added] =
        map.insert_or_assign(definition.name, std::make_shared<const Tp2Action::DefineMacro>(definition));
    if (!added) log_only("Redefining [%s]\n", definition.name.c_str());
}

void run_call(resources::GameContext& game, const Tp2Call& call, std::string* buffer) {
    const char* context = buffer ? "patch" : "action";
    if (call.macro) {
        auto& map = buffer ? functions.patch_macros : functions.action_macros;
        auto it = map.find(call.name);
        if (it == map.end()) {
            log_and_print("ERROR: no %s macro named [%s]\n", context, call.name.c_str());
            throw Failure("unknown macro " + call.name);
        }
        // Holds the macro while it runs, since the body may define a macro of the same name and
        // replace the map entry.
        std::shared_ptr<const Tp2Action::DefineMacro> macro = it->second;
        Depth depth;
        // No snapshot here: what a macro sets stays set for the caller, except for the names
        // run_local records in this body.
        RunningBody body(true);
        if (buffer)
            run_patch_list(game, *buffer, macro->patches);
        else
            run_action_list(macro->actions);
        return;
    }
    auto& map = buffer ? functions.patch_functions : functions.action_functions;
    auto it = map.find(call.name);
    if (it == map.end()) {
        // Built-ins are tried last, so a mod's own definition takes precedence over a built-in of
        // the same name.
        if (run_builtin(game, call, buffer)) return;
        log_and_print("ERROR: no %s function named [%s]\n", context, call.name.c_str());
        throw Failure("unknown function " + call.name);
    }
    // Held here: the body may redefine its own name.
    std::shared_ptr<const Tp2Action::DefineFunction> function = it->second;
    run_function(game, *function, call.arguments, buffer);
}

void run_local(const Tp2Local& local) {
    const std::string name = target_variable(local.target);
    // Computed before the old value is recorded and replaced, so the expression can still use the
    // variable's outer value.
    const std::string value =
        local.sprint ? str_text(local.text[0]) : std::to_string(eval_expr(local.value[0]));
    if (functions.bodies.empty()) {
        log_only("WARNING: %s outside a macro\n", local.sprint ? "LOCAL_SPRINT" : "LOCAL_SET");
    } else if (FunctionState::Body& body = functions.bodies.back(); body.macro) {
        bool recorded = false;
        for (const auto& [n, before] : body.locals) recorded |= n == name;
        if (!recorded) body.locals.emplace_back(name, variable(name));
    }
    tp2_set_var(name, value);
}

void run_include(resources::GameContext& game, const Tp2Include& include, std::string* buffer) {
    for (const Tp2Text& file : include.files) {
        const std::string name = eval_text(file);
        std::optional<std::string> text = read_file_or_inline(name);
        if (!text || text->empty()) {
            log_and_print("ERROR: cannot include [%s]: not found\n", name.c_str());
            throw Failure("INCLUDE: " + name);
        }
        // Text mode, as every source is read.
        std::string source;
        source.reserve(text->size());
        // Turns CR LF into LF and keeps a CR that stands alone. The cache compares the text after
        // this step, so a change of line ends alone causes no new parse.
        for (size_t i = 0; i < text->size(); ++i)
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
                source += (*text)[i];
        // Counted per file, so a file that includes itself ends in a Failure at the depth limit
        // rather than exhausting the stack.
        Depth depth;
        if (buffer) {
            auto tree = parsed_file(functions.patch_files, name, std::move(source), include.reinclude);
            run_patch_list(game, *buffer, *tree);
        } else {
            auto tree = parsed_file(functions.action_files, name, std::move(source), include.reinclude);
            run_action_list(*tree);
        }
        log_only("Included [%s]\n", name.c_str());
    }
}

ScopeSnapshot::ScopeSnapshot() = default;
ScopeSnapshot::~ScopeSnapshot() = default;

std::optional<std::string> read_file_or_inline(const std::string& name) {
    // An empty file counts as not found, so callers need no separate test for a file without
    // content.
    if (file_size(name) <= 0) return std::nullopt;
    return load_file(name);
}

}  // namespace mirel::installer
