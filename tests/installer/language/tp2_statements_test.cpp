// Assignments, texts, arrays, loops, MATCH and messages, run as the actions of a component.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/run/install_log.h"
#include "installer/run/install_run.h"
#include "resources/game_context.h"
#include "support/temp_dir.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using namespace tp2_test;
using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Runs the actions of body (a component of a file with `header` items) and gives what they
// printed; a failure is given as "FAILED: " and its text after the output.
std::string run_body(const std::string& body, const std::string& header = "") {
    // The body becomes the only component of a minimal file, which is why at(0) finds it below.
    // The header goes before BEGIN, where file-wide flags such as AUTO_EVAL_STRINGS stand. Parsing
    // is outside the try block, so a syntax error leaves this function as an exception and is not
    // turned into "FAILED" text.
    Tp2File tp2 = parse_text("BACKUP ~b~ AUTHOR ~a~ " + header + "\nBEGIN ~c~\n" + body);
    resources::GameContext game = resources::empty_game();
    InstallContext ctx(game);
    // The evaluator's state is shared beyond this call, and here it is made to refer to the locals
    // `game` and `ctx`. It has to be reset before they go out of scope.
    eval_state().game = &game;
    eval_state().auto_eval_strings = tp2.auto_eval_strings;
    // The component may be given as a number or a label. When resolve_component finds no number
    // for it, the answer is false rather than a failure.
    eval_state().mod_is_installed = [&](const std::string& file, const std::string& component) {
        std::optional<int> n = resolve_component(parser_of(ctx), file, component);
        return n && is_installed(file, *n);
    };
    // Started after parsing, so the captured text holds only what the run prints.
    CaptureStdout();
    std::string failure;
    try {
        // The first Failure ends the loop: later actions do not run, but what was printed before
        // it is kept.
        for (const Tp2Action& action : tp2.components.at(0).actions) run_action(ctx, tp2, action);
    } catch (const Failure& f) {
        failure = std::string("FAILED: ") + f.what();
    }
    // Reached on success and after a Failure alike, so no reference to the locals is left for the
    // next run.
    eval_state().reset();
    return GetCapturedStdout() + failure;
}

// `printed` is the complete result of run_body, including the "FAILED: " tail when the body is
// expected to fail.
struct Case {
    const char* body;
    const char* printed;
};

void check(const std::vector<Case>& cases, const std::string& header = "") {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each case gets a directory and a run of its own.
        TempDir dir;
        EXPECT_EQ(run_body(c.body, header), c.printed);
    }
}

// PRINT puts an empty line before its text and a line break after it, hence the `\n` at both ends
// of the expected output. In the indirection row, key holds `cost` and cost holds 9: `%%key%%`
// reaches 9 as a value or under EVAL, but a plain text is substituted once and stays `%cost%`.
TEST(Tp2Statements, AssignmentsAndSubstitution) {
    // Only the first `=` assigns: x gets `(2 + 12) = 14`, which is 1, and y gets `(7 & 3) = 3`,
    // also 1. The second row runs 5, 8, 16, 15, 5, 13, 12, 13, 12, 11. OUTER_SNPRINT with -2 keeps
    // the last two characters, and a count beyond the length keeps the whole text. `%u` shows -1
    // as an unsigned 32-bit number.
    check({
        {"OUTER_SET x = 2 + 3 * 4 = 14 OUTER_SET y = 7 & 3 = 3 OUTER_SET z = 1 ? 2 : 0 ? 3 : 4 "
         "PRINT ~%x% %y% %z%~",
         "\n1 1 2\n"},
        {"OUTER_SET n = 5 OUTER_SET n += 3 OUTER_SET n *= 2 OUTER_SET n -= 1 OUTER_SET n /= 3 "
         "OUTER_SET n |= 8 OUTER_SET n &= BNOT 1 OUTER_SET ++n OUTER_SET --n OUTER_SET --n "
         "PRINT ~%n%~",
         "\n11\n"},
        // Single and double indirection, as a value, a text and a target.
        {"OUTER_SPRINT key ~cost~ OUTER_SET cost = 9 OUTER_SET c = \"%%key%%\" "
         "OUTER_SPRINT t ~%%key%%~ OUTER_SPRINT u EVAL ~%%key%%~ OUTER_SPRINT EVAL ~%key%~ ~x~ "
         "PRINT ~%c% %t% %u% %cost%~",
         "\n9 %cost% 9 x\n"},
        {"OUTER_SPRINT v ~a~ OUTER_SPRINT ~%v%~ ~b~ PRINT ~%v%~", "\nb\n"},
        {"OUTER_SPRINT path ~%TAB%~ ^ ~/~ ^ EVAL ~x~ PRINT ~[%path%]~", "\n[\t/x]\n"},
        {"OUTER_SNPRINT 3 a ~abcdef~ OUTER_SNPRINT (0 - 2) b ~abcdef~ OUTER_SNPRINT 9 c ~ab~ "
         "PRINT ~%a% %b% %c%~",
         "\nabc ef ab\n"},
        {"OUTER_SPRINTF h ~%04x|%-3d|%u|%c|%s%%~ (255 7 (0 - 1) 65 12) PRINT ~%h%~",
         "\n00ff|7  |4294967295|A|12%\n"},
        {"OUTER_SPRINT s ~MiXeD~ ACTION_TO_LOWER s OUTER_SPRINT t ~%s%~ ACTION_TO_UPPER %t% "
         "PRINT ~%s% %t%~",
         "\nmixed MIXED\n"},
        {"PRINT ~DIALOG DESC~ OUTER_SET o = DIALOG + 4 PRINT ~%o%~", "\nDIALOG DESC\n\n720\n"},
        // Failures name what is missing.
        {"OUTER_SET n = missing + 1",
         "ERROR: cannot convert ~missing~ (or ~missing~) to an integer\n"
         "FAILED: cannot convert ~missing~ (or ~missing~) to an integer"},
        {"OUTER_SET n += 1",
         "ERROR: cannot convert ~n~ (or ~n~) to an integer\n"
         "FAILED: cannot convert ~n~ (or ~n~) to an integer"},
        {"OUTER_SPRINTF h ~%d %d~ (1)", "FAILED: SPRINTF: not enough values"},
        {"ACTION_TO_LOWER nothing", "FAILED: variable [nothing] is not set"},
        {"OUTER_SET x = BYTE_AT 0", "FAILED: BYTE_AT used outside a patch"},
        {"OUTER_SET x = THIS", "FAILED: THIS used outside a WRITE patch"},
    });
    // With AUTO_EVAL_STRINGS a target name is substituted once.
    check({{"OUTER_SPRINT v ~a~ OUTER_SPRINT ~%v%~ ~b~ PRINT ~%v% %a%~", "\na b\n"},
           {"OUTER_SPRINT kind ~arrows~ OUTER_SET ~count_%kind%~ = 3 PRINT ~%count_arrows%~",
            "\n3\n"}},
          "AUTO_EVAL_STRINGS");
}

// Comparisons return an order and equality tests a truth value, so equal texts give 0 from the
// first and 1 from the second. The words do not agree on case: STRING_COMPARE and STRING_EQUAL
// respect it, STRING_COMPARE_CASE and STR_EQ ignore it.
TEST(Tp2Statements, StringComparisonsAndTextForms) {
    // `~abc~ STRING_COMPARE ~ABC~` is 1 because lower-case letters sort after capitals, and `~ab~`
    // against `~abc~` is -1 because a prefix sorts first. STRING_COMPARE_REGEXP must match from
    // the start, so the leading `x` gives 1, while STRING_CONTAINS_REGEXP searches the text.
    // Positions count from 0: in `a/b/c` the slashes are at 1 and 3, a search from 2 finds 3, and
    // -1 means not found.
    check({
        {"OUTER_SPRINT v ~abc~ OUTER_SET a = ~%v%~ STRING_COMPARE_CASE ~ABC~ = 0 "
         "OUTER_SET b = ~abc~ STRING_COMPARE ~ABC~ OUTER_SET c = ~abc~ STRING_COMPARE ~abd~ "
         "OUTER_SET d = ~Abc~ STR_EQ ~aBC~ OUTER_SET e = ~abc~ STRING_EQUAL ~ABC~ "
         "OUTER_SET f = ~b~ STRING_COMPARE ~a~ OUTER_SET g = ~ab~ STR_CMP ~abc~ "
         "PRINT ~%a% %b% %c% %d% %e% %f% %g%~",
         "\n1 1 -1 1 0 1 -1\n"},
        // The regular-expression forms give 0 for a match and ignore case.
        {"OUTER_SET a = ~SW1H05~ STRING_MATCHES_REGEXP ~sw1h[0-9]+~ "
         "OUTER_SET b = ~xSW1H05~ STRING_COMPARE_REGEXP ~sw1h[0-9]+~ "
         "OUTER_SET c = ~a b c~ STRING_CONTAINS_REGEXP ~b~ "
         "OUTER_SET d = ~a b c~ STRING_CONTAINS_REGEXP ~z~ PRINT ~%a% %b% %c% %d%~",
         "\n0 1 0 1\n"},
        {"OUTER_SET a = ~x~ STRING_MATCHES_REGEXP ~\\(~", "FAILED: invalid regular expression [\\(]"},
        {"OUTER_SPRINT p ~a/b/c~ OUTER_SET i = INDEX (~/~ ~%p%~) OUTER_SET r = RINDEX (~/~ ~%p%~) "
         "OUTER_SET n = INDEX (CASE_INSENSITIVE EXACT_MATCH ~B~ ~%p%~) "
         "OUTER_SET m = INDEX (~z~ ~%p%~) OUTER_SET s = INDEX (~/~ ~%p%~ 2) "
         "OUTER_SET l = STRING_LENGTH ~%p%~ PRINT ~%i% %r% %n% %m% %s% %l%~",
         "\n1 3 2 -1 3 5\n"},
        {"OUTER_SET n = 4 OUTER_SET a = IS_AN_INT ~12~ OUTER_SET b = IS_AN_INT n "
         "OUTER_SET c = IS_AN_INT ~abc~ OUTER_SET d = VARIABLE_IS_SET missing "
         "OUTER_SPRINT w ~n~ OUTER_SET e = VARIABLE_IS_SET ~%w%~ PRINT ~%a% %b% %c% %d% %e%~",
         "\n1 1 0 0 1\n"},
    });
}

// An array element is also an ordinary variable named after the array and its key: `$slot(~3~)`
// can be read as `%slot_3%`, and a missing `$nothing(~1~)` is reported as `nothing_1`.
TEST(Tp2Statements, ArraysAndTheirLoops) {
    // In the first row the associative form adds to the existing array, so key 0 changes from x to
    // z and key 1 keeps y. In the slot row the keys sum to 1 + 2 + 3 = 6, and `s2` has length 2.
    // The numeric sort puts 2 before 10 and leaves the non-numeric key x last.
    check({
        {"ACTION_DEFINE_ARRAY a BEGIN x y END ACTION_DEFINE_ASSOCIATIVE_ARRAY a BEGIN 0 => z END "
         "ACTION_PHP_EACH a AS k => v BEGIN PRINT ~%k%=%v%~ END PRINT ~%a_1%~",
         "\n0=z\n\n1=y\n\ny\n"},
        // DEFINE_ARRAY starts afresh; associative entries with two keys set key_0 and key_1.
        {"ACTION_DEFINE_ASSOCIATIVE_ARRAY t BEGIN r1, ~c%TAB%~ => 5 END "
         "ACTION_DEFINE_ARRAY t BEGIN only END ACTION_PHP_EACH t AS k => v BEGIN PRINT ~%k% %v%~ "
         "END ACTION_DEFINE_ASSOCIATIVE_ARRAY u BEGIN r1, c2 => 5 END "
         "ACTION_PHP_EACH u AS k => _ BEGIN PRINT ~%k% %k_0% %k_1% %_%~ END",
         "\n0 only\n\nr1 r1 c2 5\n"},
        {"OUTER_FOR (i = 1; i <= 3; ++i) BEGIN OUTER_SPRINT $slot(~%i%~) ~s%i%~ END "
         "OUTER_SET n = 0 ACTION_PHP_EACH slot AS k => v BEGIN OUTER_SET n += k END "
         "OUTER_SET l = STRING_LENGTH $slot(~2~) PRINT ~%slot_3% %n% %l%~",
         "\ns3 6 2\n"},
        {"ACTION_DEFINE_ASSOCIATIVE_ARRAY k BEGIN 10 => a 2 => b x => c END "
         "ACTION_SORT_ARRAY_INDICES k NUMERICALLY ACTION_PHP_EACH k AS i => _ BEGIN "
         "PRINT ~%i%~ END ACTION_CLEAR_ARRAY k OUTER_SET s = VARIABLE_IS_SET $k(~2~) "
         "PRINT ~%s%~",
         "\n2\n\n10\n\nx\n\n0\n"},
        {"OUTER_SET r = $nothing(~1~)",
         "ERROR: cannot convert ~$nothing~ (or ~nothing_1~) to an integer\n"
         "FAILED: cannot convert ~$nothing~ (or ~nothing_1~) to an integer"},
        {"ACTION_FOR_EACH w IN a ~b c~ BEGIN PRINT ~<%w%>~ END", "\n<a>\n\n<b c>\n"},
        // A target written "%N%" names N: the loop ends.
        {"OUTER_FOR (\"i\" = 3; \"i\" >= 1; \"%i%\" -= 1) BEGIN PRINT ~%i%~ END",
         "\n3\n\n2\n\n1\n"},
        {"OUTER_SET i = 0 OUTER_WHILE i < 2 BEGIN OUTER_SET i += 1 PRINT ~w%i%~ END",
         "\nw1\n\nw2\n"},
    });
}

// ACTION_IF prints the outcome of each condition it tests, so an ELSE chain gives one line per
// test. LOG leaves nothing on the console, whereas FAIL and ABORT print their text and then stop
// the run with it.
TEST(Tp2Statements, ControlFlowAndMessages) {
    // `kit` matches the label KIT in spite of its case, and one case may list several labels. With
    // c = 19 the label 0x13 has the same value, but its WHEN 0 turns the case down and matching
    // goes on to the plain 19, which prints y.
    check({
        {"ACTION_IF 0 BEGIN PRINT a END ELSE ACTION_IF 1 THEN BEGIN PRINT b END ELSE BEGIN "
         "PRINT c END",
         "IF evaluates to false\nIF evaluates to true\n\nb\n"},
        {"OUTER_SPRINT kind ~kit~ ACTION_MATCH ~%kind%~ WITH RACE BEGIN PRINT r END "
         "CLASS KIT BEGIN PRINT k END DEFAULT PRINT d END",
         "\nk\n"},
        // Numbers compare by value, WHEN can veto a case, and DEFAULT is optional.
        {"OUTER_SET c = 19 ACTION_MATCH c WITH 1 0x13 WHEN 0 BEGIN PRINT x END 19 BEGIN PRINT y "
         "END END ACTION_MATCH ~q~ WITH p BEGIN PRINT z END END",
         "\ny\n"},
        {"ACTION_MATCH 7 WITH 1 BEGIN END DEFAULT PRINT d END", "\nd\n"},
        {"WARN ~w~ LOG ~only logged~ PRINT ~p~", "\nw\n\np\n"},
        {"FAIL ~No %TAB%!~", "FAILURE:\nNo \t!\nFAILED: No \t!"},
        {"ABORT ~stop~", "ABORT:\nstop\nFAILED: stop"},
        {"SILENT VERBOSE PRINT ~shown~", "\nshown\n"},
    });
}

// The log's mod names match ignoring a leading "SETUP-", their folder and letter case.
TEST(Tp2Statements, ModIsInstalledMatchesModNames) {
    // The log entries must exist before the body runs, so this test calls run_body itself instead
    // of going through check.
    TempDir dir;
    install_log_state().entries.push_back(LogEntry{"X/X.TP2", 0, 0, {}, LogState::Installed});
    // A temporarily uninstalled component still counts as installed, which makes b 1.
    install_log_state().entries.push_back(
        LogEntry{"SETUP-Y.TP2", 0, 3, {}, LogState::TemporarilyUninstalled});
    // A permanently uninstalled one does not count, which makes c 0.
    install_log_state().entries.push_back(
        LogEntry{"Z.TP2", 0, 1, {}, LogState::PermanentlyUninstalled});
    // `~0x3~` is read as component 3 and finds the second entry. d is 0 because x.tp2 is logged
    // with component 0 only, and e because the label resolves to no number.
    EXPECT_EQ(run_body("OUTER_SET a = MOD_IS_INSTALLED ~setup-x.tp2~ 0 "
                       "OUTER_SET b = MOD_IS_INSTALLED ~mods/y.tp2~ ~0x3~ "
                       "OUTER_SET c = MOD_IS_INSTALLED ~z.tp2~ 1 "
                       "OUTER_SET d = MOD_IS_INSTALLED ~x.tp2~ 1 "
                       "OUTER_SET e = MOD_IS_INSTALLED ~x.tp2~ ~no_such_label~ "
                       "PRINT ~%a% %b% %c% %d% %e%~"),
              "\n1 1 0 0 0\n");
}

// SILENT hides the installer's progress lines, never the mod's own messages.
TEST(Tp2Statements, SilentHidesProgressOnly) {
    TempDir dir;
    dir.write("a.txt", "a");
    // One progress line is expected for two copies: the first runs under SILENT, and VERBOSE lifts
    // it before the second. The PRINT between them appears although SILENT is still on.
    EXPECT_EQ(run_body("SILENT COPY ~a.txt~ ~b.txt~ PRINT ~mine~ VERBOSE COPY ~a.txt~ ~c.txt~"),
              "\nmine\nCopying 1 file(s) ...\n");
    // The silenced copy must still have been carried out.
    EXPECT_EQ(dir.read("b.txt"), "a");
}

}  // namespace
}  // namespace mirel::installer
