// Install runs: the language menu, the decisions (--yes, --uninstall, high-level questions, the
// question per component), the actions this build runs, and the rollback of a failed component.

#include "installer/run/install_run.h"

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "base/exit_commands.h"
#include "base/output.h"
#include "installer/install_run_fixture.h"
#include "installer/run/completion.h"
#include "installer/language/tp2_variables.h"

namespace mirel::installer::install_testing {
namespace {

using mirel::testing::count_of;

// The exact question for a component that is not installed yet. Tests count its occurrences to see
// how often an answer was refused and the question repeated.
std::string ask(const std::string& name) {
    return "\nInstall Component [" + name + "]\n[Y]es or [N]o or [Q]uit? ";
}

// A mod of n components named C0 to C(n-1) without actions, so that installing one has nothing to
// fail on and a test can look at the decisions alone.
std::string components(int n) {
    std::string text = kHeader;
    for (int i = 0; i < n; ++i) text += "BEGIN ~C" + std::to_string(i) + "~\n";
    return text;
}

// "7" is out of range, "x" is no number and "" is empty, so the menu comes up three more times
// before "1" picks Deutsch: four in all. The last answer, "y", goes to the component, whose name
// @1 is looked up in the chosen language's TRA file. l0/setup.tra does not exist, which does no
// harm while English is not chosen.
TEST_F(InstallRun, LanguageMenuAsksUntilAnIndexInRange) {
    dir.write("l1/setup.tra", "@1 = ~Zweite~\n");
    dir.write("m.tp2", std::string(kHeader) +
                           "LANGUAGE ~English~ en ~l0/setup.tra~\n"
                           "LANGUAGE ~Deutsch~ de ~l1/setup.tra~\n"
                           "LANGUAGE ~Francais~ fr\n"
                           "BEGIN @1\n");
    std::string out = run("m.tp2", {"7", "x", "", "1", "y"});
    const std::string menu = "\nChoose your language:\n 0 [English]\n 1 [Deutsch]\n 2 [Francais]\n";
    EXPECT_EQ(count_of(out, menu), 4) << out;
    EXPECT_NE(out.find("Using Language [Deutsch]\n[Deutsch] has 1 top-level TRA files\n"),
              std::string::npos);
    EXPECT_NE(out.find(ask("Zweite")), std::string::npos) << out;
    // The log keeps the index of the language, #1, next to the component number #0.
    EXPECT_NE(dir.read("Mirel.log").find("~M.TP2~ #1 #0 ~Zweite~\r\n"), std::string::npos);
}

// The single answer "y" has to reach the component question; a language menu would have swallowed
// it.
TEST_F(InstallRun, OneLanguageIsChosenWithoutAQuestionAndNoneChoosesNothing) {
    dir.write("one.tp2", std::string(kHeader) + "LANGUAGE ~Only~ o\nBEGIN ~A~\n");
    std::string out = run("one.tp2", {"y"});
    EXPECT_EQ(out.find("Choose your language"), std::string::npos);
    EXPECT_NE(out.find("Using Language [Only]\n"), std::string::npos);

    dir.write("none.tp2", std::string(kHeader) + "BEGIN ~B~\n");
    out = run("none.tp2", {"y"});
    EXPECT_EQ(out.find("Using Language"), std::string::npos);
}

// "9" is refused, the menu is printed a second time, and then there is nothing left to read. The
// run must end with a Failure there and not loop.
TEST_F(InstallRun, LanguageMenuFailsWhenTheInputEnds) {
    dir.write("m.tp2", std::string(kHeader) + "LANGUAGE a a LANGUAGE b b BEGIN ~A~\n");
    EXPECT_THROW(run("m.tp2", {"9"}), Failure);
    // run threw and returned nothing, so the text printed up to then is taken from the fixture's
    // last_output.
    EXPECT_EQ(count_of(last_output, "Choose your language"), 2);
}

// Answers are matched as whole lines in either case. "yes" is refused and C0 asked again, "y"
// installs it, "N" skips C1, "maybe" is refused and "Y" installs C2. Three components are too few
// for the high-level questions.
TEST_F(InstallRun, ComponentQuestionTakesWholeAnswerLines) {
    dir.write("m.tp2", components(3));
    std::string out = run("m.tp2", {"yes", "y", "N", "maybe", "Y"});
    EXPECT_EQ(out.find("This mod has"), std::string::npos);
    EXPECT_EQ(count_of(out, ask("C0")), 2);
    EXPECT_NE(out.find("\nSkipping [C1]\n"), std::string::npos);
    EXPECT_EQ(count_of(out, ask("C2")), 2);
    EXPECT_EQ(entries(), "M.TP2 0\nM.TP2 2\n");
    // One message for each component installed, in the order of installation; the skipped C1
    // leaves none.
    EXPECT_EQ(completion_state().messages,
              (std::vector<std::string>{"\nSUCCESSFULLY INSTALLED [C0]\n",
                                        "\nSUCCESSFULLY INSTALLED [C2]\n"}));
    EXPECT_EQ(dir.read("Mirel.log"),
              "// Log of Currently Installed Mirel Mods\r\n"
              "// The top of the file is the 'oldest' mod\r\n"
              "// ~TP2_File~ #language_number #component_number\r\n"
              "~M.TP2~ #0 #0 ~C0~\r\n~M.TP2~ #0 #2 ~C2~\r\n");

    // Installed components get the other question.
    out = run("m.tp2", {"n", "q"});
    // "n" means No Change for the installed C0, and "q" then answers the question for C1, which
    // was skipped before.
    EXPECT_NE(out.find("\nInstall Component [C0]\n[R]e-Install, [N]o Change or [U]ninstall or "
                       "[Q]uit? "),
              std::string::npos)
        << out;
}

TEST_F(InstallRun, QuitSkipsTheRestButStillWritesTheLog) {
    dir.write("m.tp2", components(3) + "BEGIN ~Old~ DEPRECATED ~gone~\n");
    // The component is put in the list by hand and saved, so that memory and file agree that it is
    // installed before the run starts.
    install_log_state().entries.push_back({"M.TP2", 0, 3, "Old", LogState::Installed});
    save_log();
    std::string out = run("m.tp2", {"q"});
    EXPECT_EQ(count_of(out, "Install Component"), 1);
    // Quitting passes over the deprecated component too, but every component still lists the
    // log (on the screen, as no log file is open).
    EXPECT_EQ(out.find("deprecated"), std::string::npos);
    // One listing for each of the four components, C0 to C2 and Old, although the run was quit at
    // the first question.
    EXPECT_EQ(count_of(out, "M.TP2 0 3 ~Old~ Installed\n"), 4) << out;
    EXPECT_EQ(entries(), "M.TP2 3\n");
    EXPECT_TRUE(dir.exists("Mirel.log"));
    // The end of the input answers like Q.
    out = run("m.tp2", {});
    EXPECT_EQ(count_of(out, "Install Component"), 1);
}

// The high-level questions start at five components, unless the mod says ASK_EVERY_COMPONENT.
// Where they are asked, "x" is refused, so the question appears twice, and "i" installs all five.
// Otherwise "x" and "i" are both wrong answers to the question for C0, and "q" ends the run.
TEST_F(InstallRun, HighLevelQuestionsFromFiveComponents) {
    struct Case {
        int components;
        const char* extra;
        bool asked;
    };
    const Case cases[] = {{4, "", false}, {5, "", true}, {5, "ASK_EVERY_COMPONENT\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.components) + c.extra);
        // The cases share one fixture, so the state of the previous run has to be cleared by hand.
        testing::reset_program_state();
        std::string text = components(c.components);
        // Inserted right behind the header, so the flag stands before the first BEGIN and belongs
        // to the mod, not to a component.
        text.insert(std::string(kHeader).size(), c.extra);
        dir.write("m.tp2", text);
        // The second case logs five installed components. Without an empty log the third would
        // start with them installed and get other questions.
        dir.write("Mirel.log", "");
        std::string out = run("m.tp2", {"x", "i", "q"});
        EXPECT_EQ(out.find("\nThis mod has 5 distinct optional components.\nTo save time, you can "
                           "choose what to do with them at a high level rather\nthan being asked "
                           "about each one.\n") != std::string::npos,
                  c.asked);
        if (!c.asked) continue;
        EXPECT_EQ(count_of(out,
                           "\nWhat should be done with all components that are NOT YET "
                           "installed?\n[I]nstall them, [S]kip them, [A]sk about each one? "),
                  2);
        // "i" decides for every component, so no single one is asked about and "q" is never
        // needed.
        EXPECT_EQ(out.find("Install Component"), std::string::npos);
        EXPECT_EQ(count_of(entries(), "M.TP2"), 5);
    }
}

// Three runs build on one another. "s" skips all five; "a" passes the decision on to the five
// single questions, where C0 and C4 get "y"; the last run then finds both groups present and asks
// about each.
TEST_F(InstallRun, HighLevelAnswersForInstalledComponents) {
    dir.write("m.tp2", components(5));
    run("m.tp2", {"s"});
    EXPECT_EQ(entries(), "");
    run("m.tp2", {"a", "y", "n", "n", "n", "y"});
    // The question about components not yet installed comes first, so "s" leaves C1 to C3 alone
    // and "u" removes C0 and C4.
    EXPECT_EQ(entries(), "M.TP2 0\nM.TP2 4\n");
    // Not yet installed: skip; installed: uninstall.
    std::string out = run("m.tp2", {"s", "u"});
    EXPECT_NE(out.find("\nWhat should be done with all components that are ALREADY installed?\n"
                       "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? "),
              std::string::npos);
    EXPECT_NE(out.find("\nRemoving [C4]\n"), std::string::npos);
    EXPECT_EQ(entries(), "M.TP2 0 (gone)\nM.TP2 4 (gone)\n");
}

// Six components are enough for the high-level questions, so a run without any "?" shows that the
// flags suppress those as well as the question per component. No answers are supplied.
TEST_F(InstallRun, YesAndUninstallDecideWithoutQuestions) {
    dir.write("m.tp2", components(6));
    install_run_state().yes = true;
    std::string out = run("m.tp2");
    EXPECT_EQ(out.find("?"), std::string::npos) << out;
    EXPECT_EQ(count_of(entries(), "M.TP2"), 6);

    // Switched off so that the uninstall flag alone decides in the runs that follow.
    install_run_state().yes = false;
    install_run_state().uninstall = true;
    dir.write("m2.tp2", components(2));
    // Nothing of m2.tp2 is installed, so uninstalling it asks nothing and removes nothing.
    out = run("m2.tp2");
    EXPECT_EQ(out.find("?"), std::string::npos) << out;
    EXPECT_EQ(out.find("Removing [C0]"), std::string::npos);
    out = run("m.tp2");
    EXPECT_EQ(count_of(out, "\nRemoving [C"), 6);
    EXPECT_EQ(count_of(entries(), "(gone)"), 6);
}

// Bad overwrites one file and creates another before its APPEND fails for want of a.2da, so the
// rollback has both a restore and a deletion to do. Good comes before it and must survive; Fails
// comes after it and shows that the run goes on past a failure.
TEST_F(InstallRun, FailedComponentIsRolledBackAndNotLogged) {
    dir.write("override/old.itm", "original");
    dir.write("m.tp2",
              std::string(kHeader) +
                  "BEGIN ~Good~ COPY ~good~ ~override/good.itm~\n"
                  "BEGIN ~Bad~ COPY ~changed~ ~override/old.itm~ COPY ~x~ ~override/new.itm~"
                  " APPEND ~a.2da~ ~row~\n"
                  "BEGIN ~Fails~ FAIL ~it went wrong~\n");
    // The failure message names the open log file, run.debug.
    open_log("run.debug");
    // With yes set, a failed component is skipped automatically; asking again would repeat the
    // same answer.
    install_run_state().yes = true;
    std::string out = run("m.tp2");
    EXPECT_NE(out.find("\nERROR Installing [Bad], rolling back to previous state\n"),
              std::string::npos);
    EXPECT_NE(out.find("ERROR: resource [A.2DA] not found\n"
                       "PLEASE email the file run.debug to me@example.com\n"
                       "Automatically Skipping [Bad] because of error.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("FAILURE:\nit went wrong\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR: it went wrong\n"), std::string::npos);
    EXPECT_EQ(dir.read("override/old.itm"), "original");
    EXPECT_FALSE(dir.exists("override/new.itm"));
    // Targets are expected to hold the name of their COPY source as text, which shows which COPY
    // wrote a file last.
    EXPECT_EQ(dir.read("override/good.itm"), "good");
    EXPECT_EQ(entries(), "M.TP2 0\n");
    EXPECT_EQ(completion_state().messages,
              std::vector<std::string>{"\nSUCCESSFULLY INSTALLED [Good]\n"});
}

// The counterpart without yes: "y" runs into the missing file, the same question returns, and "n"
// then skips the component.
TEST_F(InstallRun, FailedAnswerIsAskedAgainWithoutYes) {
    dir.write("m.tp2", std::string(kHeader) + "BEGIN ~A~ REQUIRE_FILE ~missing.txt~ ~Need it~\n");
    std::string out = run("m.tp2", {"y", "n"});
    EXPECT_NE(out.find("Checking for required files ...\n[missing.txt] not found\n\nNeed it\n"),
              std::string::npos);
    EXPECT_NE(out.find("ERROR: missing.txt\n"), std::string::npos);
    EXPECT_EQ(count_of(out, ask("A")), 2);
    EXPECT_NE(out.find("\nSkipping [A]\n"), std::string::npos);
}

// Component 0 lacks its required component and is skipped with its message, and the deprecated
// component 1 is passed over as it is not installed. That leaves component 2, even though yes is
// set for the whole run.
TEST_F(InstallRun, ComponentFlagsSkipOrRemove) {
    dir.write("m.tp2", std::string(kHeader) +
                           "BEGIN ~Needs~ REQUIRE_COMPONENT ~other.tp2~ ~0~ ~Install other first~\n"
                           "BEGIN ~Old~ DEPRECATED ~Gone now~\n"
                           "BEGIN ~Base~\n");
    install_run_state().yes = true;
    std::string out = run("m.tp2");
    EXPECT_NE(out.find("\nSKIPPING: [Needs]\n\tInstall other first\n"), std::string::npos);
    EXPECT_EQ(entries(), "M.TP2 2\n");

    // A deprecated component that is installed is removed with a note.
    install_log_state().entries.push_back({"M.TP2", 0, 1, "Old", LogState::Installed});
    save_log();
    // An empty list of changed files makes the made-up installation removable: there is nothing to
    // restore, but the list can be read.
    dir.write("bk/1/UNINSTALL.1", "");
    install_run_state().yes = false;
    out = run("m.tp2", {"n", "n"});
    EXPECT_NE(out.find("\nNOTE: [Old] is deprecated. Uninstalling!\n\tGone now\n"),
              std::string::npos);
    EXPECT_NE(out.find("\n\nSUCCESSFULLY REMOVED [Old]\n\n"), std::string::npos);
    // Old was added to the list after Base, so its removal touches no later component and Base
    // stays as it is.
    EXPECT_EQ(entries(), "M.TP2 2\nM.TP2 1 (gone)\n");
}

TEST_F(InstallRun, ActionsThisBuildRuns) {
    dir.write("present.txt", "12345");
    // Set before the run, and still there when PRINT expands %x% to 3.
    tp2_set_var("x", "3");
    dir.write("m.tp2",
              std::string(kHeader) +
                  "ALWAYS PRINT ~always~ END\n"
                  "BEGIN ~A~\n"
                  "  PRINT ~value %x% DESC~\n"
                  "  ACTION_IF FILE_EXISTS ~present.txt~ THEN BEGIN MKDIR ~yes1~ ~yes2~ END"
                  " ELSE BEGIN MKDIR ~no~ END\n"
                  "  REQUIRE_FILE ~present.txt~ ~x~ FORBID_FILE ~absent.txt~ ~y~\n"
                  "  AT_EXIT ~VIEW readme~ AT_INTERACTIVE_EXIT ~echo hi~ AT_EXIT ~VIEW readme~\n"
                  "  AT_UNINSTALL ~echo later~\n"
                  "BEGIN ~B~ FORBID_FILE ~present.txt~ ~Remove it~\n");
    // The first "y" installs A. The second goes to B, which fails on the forbidden file and is
    // asked about again; the input has ended by then, which counts as quitting.
    std::string out = run("m.tp2", {"y", "y"});
    // The order matters here: the ALWAYS block runs ahead of the component's own actions, which
    // then follow as written. The THEN branch makes two directories, and present.txt is reported
    // with its 5 bytes.
    EXPECT_NE(out.find("\nInstalling [A]\n\nalways\n\nvalue 3 DESC\nIF evaluates to true\n"
                       "Creating 2 directories\nChecking for required files ...\n[present.txt] 5 "
                       "bytes"),
              std::string::npos)
        << out;
    EXPECT_TRUE(dir.exists("yes2"));
    EXPECT_FALSE(dir.exists("no"));
    // VIEW readme is given twice but kept once, and VIEW has become xdg-open. The AT_UNINSTALL
    // command is absent, since it does not belong to the end of this run.
    EXPECT_EQ(exit_command_state().commands,
              (std::vector<std::string>{"echo hi", "xdg-open readme"}));
    EXPECT_NE(out.find("Checking for forbidden files ...\n[present.txt] found: 5 bytes\n\nRemove "
                       "it\n"),
              std::string::npos);
    EXPECT_EQ(entries(), "M.TP2 0\n");
}

// Both actions must look for present.txt and not for a file literally called %name%.txt. If the
// name were left unexpanded, the required file would be missing and the forbidden one never found,
// so A would fail and B would be installed: the reverse of the log expected below.
TEST_F(InstallRun, RequiredAndForbiddenFilesAreNamedThroughVariables) {
    dir.write("present.txt", "12345");
    tp2_set_var("name", "present");
    dir.write("m.tp2", std::string(kHeader) +
                           "BEGIN ~A~ REQUIRE_FILE ~%name%.txt~ ~x~\n"
                           "BEGIN ~B~ FORBID_FILE ~%name%.txt~ ~Remove it~\n");
    install_run_state().yes = true;
    std::string out = run("m.tp2");
    EXPECT_NE(out.find("[present.txt] 5 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("[present.txt] found: 5 bytes\n"), std::string::npos) << out;
    EXPECT_EQ(entries(), "M.TP2 0\n");
}

}  // namespace
}  // namespace mirel::installer::install_testing
