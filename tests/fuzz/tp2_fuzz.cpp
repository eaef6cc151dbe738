// Mod descriptions: each input is parsed as a TP2 file (twice, which must give the same tree),
// and every value, assignment, text and array form in it is evaluated once, in file order, with
// a small buffer standing for the patched file. Loops are not run: the language has no iteration
// limit, so a loop that never ends is the mod's choice, not a fault. Actions that touch files are
// left alone.
#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/parse_context.h"
#include "fuzz/fuzz_support.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_parser.h"
#include "installer/language/tp2_statements.h"
#include "installer/language/tp2_variables.h"
#include "resources/game_context.h"

using namespace mirel;
using namespace mirel::installer;

namespace {

// Texts may double with each assignment; past this much, stop evaluating the input.
constexpr size_t kMaxVariableBytes = size_t{1} << 20;

// Returns nothing when the parser turns the text down: the exception leaves before tp2 is
// assigned. The state is not reset here, so the caller does that before each call.
std::optional<Tp2File> parse(const std::string& text) {
    std::optional<Tp2File> tp2;
    fuzz::accepted([&] {
        auto buffer = start_from_text("FUZZ.TP2", text);
        tp2 = parse_tp2(buffer);
    });
    return tp2;
}

// Walks the parsed tree by mutual recursion: list calls item for each element, item picks the
// node's type, and control descends into nested lists. Only value and statement evaluate anything.
// buffer is the pristine text that each Copy action patches a copy of.
struct Walker {
    std::string buffer;

    // Counts names as well as values, afresh before each evaluation. The limit stops the next
    // step, not the current one: with 600,000 bytes held, a doubling to 1,200,000 still runs, and
    // after it nothing more is evaluated.
    bool within_bounds() const {
        size_t total = 0;
        for (const auto& [name, value] : variable_state().variables)
            total += name.size() + value.size();
        return total < kMaxVariableBytes;
    }
    // Each expression has its own accepted call, so one that fails is skipped and the walk goes on
    // with the next.
    void value(const Tp2Expr& e) const {
        if (within_bounds()) fuzz::accepted([&] { eval_expr(e); });
    }
    void statement(const Tp2Statement& s) const {
        if (within_bounds()) fuzz::accepted([&] { run_statement(s); });
    }

    // The node types are nested in Tp2Control<Item>, from which Item cannot be deduced, so callers
    // must write control<Tp2Patch>(n) or control<Tp2Action>(n). Both branches are walked whatever
    // the condition gives, so code behind a false condition is reached too.
    template <typename Item>
    void control(const typename Tp2Control<Item>::If& n) {
        value(n.condition);
        list(n.then_list);
        list(n.else_list);
    }
    template <typename Item>
    void control(const typename Tp2Control<Item>::While& n) {
        value(n.condition);
        list(n.body);
    }
    // The order is that of a single pass through the loop, so the condition and body see what init
    // assigned.
    template <typename Item>
    void control(const typename Tp2Control<Item>::For& n) {
        list(n.init);
        value(n.condition);
        list(n.body);
        list(n.step);
    }
    // Every case is walked, matching or not, and then the default, so later cases see variables
    // set by earlier bodies.
    template <typename Item>
    void control(const typename Tp2Control<Item>::Match& n) {
        value(n.subject);
        for (const auto& c : n.cases) {
            for (const Tp2Expr& v : c.values) value(v);
            for (const Tp2Expr& w : c.when) value(w);
            list(c.body);
        }
        list(n.default_list);
    }
    // Only the body is walked here and in the two overloads below. The loop variables are not set,
    // so the body sees whatever earlier statements left in them.
    template <typename Item>
    void control(const typename Tp2Control<Item>::ForEach& n) {
        list(n.body);
    }
    template <typename Item>
    void control(const typename Tp2Control<Item>::PhpEach& n) {
        list(n.body);
    }
    template <typename Item>
    void control(const typename Tp2Control<Item>::BashFor& n) {
        list(n.body);
    }

    void item(const Tp2Patch& p) {
        using P = Tp2Patch;
        // Node kinds not listed in the branches fall through without effect. decay_t strips the
        // const reference from decltype(n), without which no is_same_v test would match.
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, Tp2Statement>) {
                    statement(n);
                } else if constexpr (std::is_same_v<T, P::If> || std::is_same_v<T, P::While> ||
                                     std::is_same_v<T, P::For> || std::is_same_v<T, P::Match> ||
                                     std::is_same_v<T, P::ForEach> ||
                                     std::is_same_v<T, P::PhpEach> ||
                                     std::is_same_v<T, P::BashFor>) {
                    control<Tp2Patch>(n);
                }
            },
            p.node);
    }
    // Same dispatch as for patches, plus Copy, which is where an action list leads into a patch
    // list.
    void item(const Tp2Action& a) {
        using A = Tp2Action;
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, Tp2Statement>) {
                    statement(n);
                } else if constexpr (std::is_same_v<T, A::Copy>) {
                    // The patches run on a scratch buffer; nothing is copied.
                    std::string scratch = buffer;
                    // scratch is declared before the scope so that it outlives it. The conditions
                    // below are evaluated inside the same scope, after the patches, and so with
                    // the patched text.
                    PatchScope scope(scratch, static_cast<int64_t>(scratch.size()));
                    list(n.patches);
                    for (const CopyCondition& c : n.conditions)
                        if (const auto* e = std::get_if<CopyCondition::IfEval>(&c.node))
                            value(e->expression);
                } else if constexpr (std::is_same_v<T, A::If> || std::is_same_v<T, A::While> ||
                                     std::is_same_v<T, A::For> || std::is_same_v<T, A::Match> ||
                                     std::is_same_v<T, A::ForEach> ||
                                     std::is_same_v<T, A::PhpEach> ||
                                     std::is_same_v<T, A::BashFor>) {
                    control<Tp2Action>(n);
                }
            },
            a.node);
    }
    template <typename Item>
    void list(const std::vector<Item>& items) {
        for (const Item& i : items) item(i);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::input_bytes(data, size));
    fuzz::begin_input();
    std::optional<Tp2File> tp2 = parse(text);
    if (!tp2) return 0;
    // Without this second reset, state left by the first parse could make the trees differ, or
    // hide a difference.
    fuzz::begin_input();
    std::optional<Tp2File> again = parse(text);
    // A second parse that is rejected is a finding as well: again is then empty and the comparison
    // is not reached.
    fuzz::require(again && *again == *tp2, "the same text parses to another tree");

    resources::GameContext game = resources::empty_game();
    // Must follow begin_input, which would clear it. The pointer refers to a local, so the reset
    // at the end has to run before this function returns.
    eval_state().game = &game;
    eval_state().auto_eval_strings = tp2->auto_eval_strings;
    // BYTE_AT and its relatives read the first bytes of the input.
    Walker walker{text.substr(0, std::min<size_t>(text.size(), 64))};
    // These actions run before the components, which therefore see the variables they set.
    for (const Tp2Flag& flag : tp2->tp2_flags)
        if (const auto* always = std::get_if<Tp2Flag::Always>(&flag.node))
            walker.list(always->actions);
    for (const Tp2Component& component : tp2->components) {
        // The predicate's result is not used: the component's actions are walked even when it is
        // false. Variables also carry over from one component to the next.
        for (const ComponentFlag& flag : component.component_flags)
            if (const auto* p = std::get_if<ComponentFlag::RequirePredicate>(&flag.node))
                walker.value(p->condition);
        walker.list(component.actions);
    }
    eval_state().reset();
    return 0;
}
