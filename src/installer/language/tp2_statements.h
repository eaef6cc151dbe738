// Running the forms that are the same as an action and as a patch (assignments, texts, arrays,
// messages), and the control forms over a list of either.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"

namespace mirel::installer {

// Fails the action or patch (FAIL, ABORT, an evaluation error) with a Failure.
void run_statement(const Tp2Statement& statement);

// The text of SPRINT's parts and of messages: a translation reference gives its text, which is
// then substituted.
std::string part_text(const Tp2TextPart& part);

// The text and, when it reads as one, the number a MATCH subject or case value gives.
std::pair<std::string, std::optional<int32_t>> match_value(const Tp2Expr& value);

// One turn of ACTION_BASH_FOR / PATCH_BASH_FOR: the files of a directory whose names match.
std::vector<std::string> bash_for_files(const std::string& directory, const std::string& pattern);
void set_bash_for_variables(const std::string& directory, const std::string& file);

// The control forms, generic over the list they run: `run_list` runs a list of Items in order.
template <typename Item, typename RunList>
struct ControlRunner {
    RunList run_list;
    bool log_if = false;  // ACTION_IF reports its condition

    using C = Tp2Control<Item>;

    void operator()(const typename C::If& n) {
        const bool holds = expr_is_true(eval_expr(n.condition));
        if (log_if) log_or_print("IF evaluates to %s\n", holds ? "true" : "false");
        run_list(holds ? n.then_list : n.else_list);
    }
    void operator()(const typename C::While& n) {
        while (expr_is_true(eval_expr(n.condition))) run_list(n.body);
    }
    void operator()(const typename C::For& n) {
        run_list(n.init);
        while (expr_is_true(eval_expr(n.condition))) {
            run_list(n.body);
            run_list(n.step);
        }
    }
    void operator()(const typename C::Match& n) {
        auto [subject_text, subject_number] = match_value(n.subject);
        const std::string subject_upper = latin1_upper(subject_text);
        for (const typename C::MatchCase& match_case : n.cases) {
            bool matched = false;
            for (const Tp2Expr& value : match_case.values) {
                auto [text, number] = match_value(value);
                matched = subject_number && number ? *subject_number == *number
                                                   : subject_upper == latin1_upper(text);
                if (matched) break;
            }
            if (!matched) continue;
            if (!match_case.when.empty() && !expr_is_true(eval_expr(match_case.when[0]))) continue;
            run_list(match_case.body);
            return;
        }
        run_list(n.default_list);
    }
    void operator()(const typename C::ForEach& n) {
        std::vector<std::string> items;
        items.reserve(n.items.size());
        for (const Tp2Text& item : n.items) items.push_back(eval_text(item));
        for (const std::string& item : items) {
            tp2_set_var(target_variable(n.variable), item);
            run_list(n.body);
        }
    }
    void operator()(const typename C::PhpEach& n) {
        const std::string array = target_name(n.array);
        for (const std::vector<std::string>& keys : array_keys(array)) {
            const std::string key_var = target_variable(n.key);
            tp2_set_var(key_var, keys.empty() ? std::string() : keys[0]);
            if (keys.size() > 1)
                for (size_t k = 0; k < keys.size(); ++k)
                    tp2_set_var(key_var + "_" + std::to_string(k), keys[k]);
            if (!n.value.name.text.empty() || n.value.is_element) {
                const VariableTable& vars = variable_state().variables;
                auto it = vars.find(array_element_name(array, keys));
                tp2_set_var(target_variable(n.value), it == vars.end() ? std::string() : it->second);
            }
            run_list(n.body);
        }
    }
    void operator()(const typename C::BashFor& n) {
        const std::string directory = eval_text(n.directory);
        for (const std::string& file : bash_for_files(directory, eval_text(n.pattern))) {
            set_bash_for_variables(directory, file);
            run_list(n.body);
        }
    }
};

template <typename Item, typename RunList>
ControlRunner<Item, RunList> control_runner(RunList run_list, bool log_if) {
    return {std::move(run_list), log_if};
}

}  // namespace mirel::installer
