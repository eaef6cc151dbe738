// The D language: dialogue source read into the actions of d_ast.h.
//
//   file        := action*
//   action      := BEGIN name [flags] state...            | APPEND name state... END
//                | EXTEND_TOP name label... [#n] transition... END      (EXTEND_BOTTOM alike)
//                | REPLACE name state... END               | REPLACE_SAY name label text
//                | REPLACE_STATE_TRIGGER name label trigger label...  (ADD_STATE_TRIGGER and
//                  ADD_TRANS_TRIGGER alike)                | SET_WEIGHT name label #n
//                | CHAIN [IF [WEIGHT #w] trigger [THEN]] name label body [== speaker body]... end
//                | INTERJECT name label var [== speaker body]... END exitname exitlabel
//                | INTERJECT_COPY_TRANS name label var [== speaker body]... END
//                | REPLACE_TRIGGER_TEXT name regexp text   (REPLACE_ACTION_TEXT[_PROCESS] alike)
//   state       := IF [WEIGHT #w] trigger [THEN] [BEGIN] label SAY text [= text]...
//                  transition... END
//                | APPENDI name state... END               | CHAIN2 name label text
//                  [(= | ==) text]... END exitname exitlabel
//   body        := [IF trigger [THEN]] text [DO action] [= body]
//   end         := END name label | EXTERN name label | COPY_TRANS name label | EXIT
//                | END transition...
//   transition  := IF trigger [THEN] feature... target | + [trigger] + text feature... target
//                | COPY_TRANS name label
//   feature     := REPLY text | DO action | JOURNAL text | SOLVED_JOURNAL text
//                | UNSOLVED_JOURNAL text | FLAGS n
//   target      := GOTO label | + label | EXTERN name label | EXIT
//
// Trigger and action texts are re-read with the script compiler as they are read (see
// script_check.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/d_ast.h"
#include "base/parse_context.h"

namespace mirel::dialogue {

struct DParseState {
    // The upper-cased dialogue that GOTO, "+ label" and generated states refer to.
    std::optional<std::string> current_unit;
    // Actions made inside state lists (APPENDI, CHAIN2), in the order they were completed; they
    // follow the file's own actions, newest first.
    std::vector<DAction> side_actions;
    // Counters that run on over every file of a run (the D compiler shares the label one).
    int fresh_labels = 0;
    int chain_elements = 0;
    void reset() { *this = DParseState{}; }
};
DParseState& d_parse_state();

// The next generated state label: "!chain_1", "!chain_2", ...
std::string fresh_chain_label();

// The D entry point: the actions of the source in buffer (whose parse context is current), in
// source order, followed by its side actions. A syntax error is a positioned "PARSE" report
// and a ParseFailure.
std::vector<DAction> parse_d(const std::shared_ptr<LexerBuffer>& buffer);

// Reads and parses a D file, timed as "parsing .d files".
std::vector<DAction> parse_d_file(const std::string& file);

}  // namespace mirel::dialogue
