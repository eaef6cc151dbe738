// The manual page and the bash completion made from the option table.

#include "cli/manual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cli/cli.h"
#include "cli/run_options.h"

namespace mirel::testing {
namespace {

// The usage header is passed along with the table because the first options take their heading
// from it.
std::vector<DocumentedOption> real_options() {
    return documented_options(option_table(driver_state()), usage_header());
}

// The shell's own lookup decides and its output is thrown away, so only the exit status counts.
// The name goes into the command unquoted and must be a plain command name.
bool have_command(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in dir and returns what it wrote to standard output and error.
std::string shell_output(const TempDir& dir, const std::string& command) {
    // The braces make the redirection cover the whole command, even one of several parts. The file
    // named output lies in dir itself and is overwritten by the next call.
    std::string line = "cd '" + dir.path() + "' && { " + command + " ; } >output 2>&1";
    // The exit status is dropped, so a failing command shows only in the text it prints.
    std::system(line.c_str());
    return dir.read("output");
}

TEST(Manual, EveryOptionOfTheTableUnderItsHeading) {
    // What one option must look like once its table entry is split up. An option without a value
    // has an empty placeholder and takes_value false, as --uninstall does.
    struct Case {
        const char* name;
        const char* heading;
        const char* placeholder;
        const char* description;
        bool takes_value;
    };
    // Headings come from the usage header, from the end of the entry before, and from entries
    // of their own.
    const Case cases[] = {
        {"--game", "General Input Options", "X", "set main game directory to X", true},
        {"--uninstall", "General Input Options", "", "answer all TP2 questions with 'Uninstall'",
         false},
        {"--out", "General Output Options", "X", "emit all output files in directory X", true},
        {"--biff-get-rest", "BIFF Options", "X, Y, ...",
         "extract resources X, Y, ... from game BIFFs (regexp allowed)", true},
        {"--automate", "ARE/ITM/SPL/CRE Options", "X",
         "automatically make a TP2 file for ARE/ITM/SPL/CRE files in X", true},
        {"--string", "TLK String Options", "X", "display string reference #X (cumulative)", true},
        {"--help", "Help Options", "", "display this list of options", false},
    };
    std::vector<DocumentedOption> options = real_options();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = std::find_if(options.begin(), options.end(),
                               [&](const DocumentedOption& o) { return o.name == c.name; });
        // The test must stop here if the option is missing, because the checks below dereference
        // the iterator.
        ASSERT_NE(it, options.end());
        EXPECT_EQ(it->heading, c.heading);
        EXPECT_EQ(it->placeholder, c.placeholder);
        EXPECT_EQ(it->description, c.description);
        EXPECT_EQ(it->takes_value, c.takes_value);
    }

    // Nothing of the table is lost on the way into either document.
    const std::vector<std::string> examples = {"mirel --nogame  # no game"};
    std::string page = manual_page(options, examples);
    std::string completion = bash_completion(options);
    // The completion's words stand between single quotes after -W. The marker is four characters
    // long, so adding 4 lands on the first word.
    size_t words_at = completion.find("-W '") + 4;
    // A space on each side lets the first and last words match too. Searching for a name with its
    // spaces keeps --tlkout from passing for a shorter name such as --tlk.
    std::string words =
        " " + completion.substr(words_at, completion.find('\'', words_at) - words_at) + " ";
    size_t table_options = 0;
    for (const command_line::OptionEntry& entry : option_table(driver_state())) {
        // An entry without a name is no option, so it is neither counted nor looked for.
        if (entry.name.empty()) continue;
        ++table_options;
        std::string roff_name;
        // The page writes each hyphen as a backslash and a hyphen, so --out is searched for as
        // \-\-out. The font change after the name in the next check makes the whole name match,
        // not just its beginning.
        for (char ch : entry.name) roff_name += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(page.find(".TP\n\\fB" + roff_name + "\\fR"), std::string::npos) << entry.name;
        EXPECT_NE(words.find(" " + entry.name + " "), std::string::npos) << entry.name;
    }
    EXPECT_EQ(options.size(), table_options + 2);  // and -help, --help
    for (const char* section :
         {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n", ".SH FILES\n",
          ".SH EXAMPLES\n", ".SH EXIT STATUS\n"})
        EXPECT_NE(page.find(section), std::string::npos) << section;
}

TEST(Manual, ExamplesAreTheFirstBlockOfTheReadmesUsage) {
    // One block stands before the heading and a second follows the wanted one, so taking the wrong
    // block shows. The fence lines are not part of the result.
    const std::string readme =
        "# M\n\n```\nnot this\n```\n\n## Using it\n\nText.\n\n```\n"
        "mirel --nogame          # no game\nmirel a.baf\n```\n\n```\nnor this\n```\n";
    EXPECT_EQ(readme_examples(readme),
              (std::vector<std::string>{"mirel --nogame          # no game", "mirel a.baf"}));
    // Three ways to have no examples: the heading is missing, the block belongs to the next
    // section, or the block is never closed. Each must throw rather than give an empty or wrong
    // list.
    EXPECT_THROW(readme_examples("# M\n\n## Other\n\n```\nx\n```\n"), Failure);
    EXPECT_THROW(readme_examples("## Using it\n\nText.\n\n## Next\n\n```\nx\n```\n"), Failure);
    EXPECT_THROW(readme_examples("## Using it\n\n```\nx\n"), Failure);
}

// Help texts are the program's own, so roff must show them as they are.
TEST(Manual, RendersWithoutWarningsAndShowsTextLiterally) {
    if (!have_command("groff")) GTEST_SKIP() << "groff is not installed";
    TempDir dir;
    dir.write("mirel.1", manual_page(real_options(), {"mirel --out out guard.baf  # compile"}));
    // With -z groff prints no page and with -ww it reports every warning, so empty output means it
    // had nothing to report.
    EXPECT_EQ(shell_output(dir, "groff -man -ww -z mirel.1"), "");

    // Each text holds something roff would read as its own: a backslash, or a dot or apostrophe
    // that makes a request when it starts a line. The end of the --quote text carries the heading
    // for the option after it.
    std::vector<command_line::OptionEntry> table = {
        {"--make", command_line::TextValue{}, "X\tmake data\\X.bif"},
        {"--dot", command_line::Action{}, "\t.TH looks like a request"},
        {"--quote", command_line::Action{}, "\t'br looks like one too\n\nNext Options:\n"},
        {"--a-b", command_line::Action{}, "\tuse --a-b with force-ifying"},
    };
    dir.write("odd.1", manual_page(documented_options(table, "First Options:\n"),
                                   {".x # .y", "mirel a\\b  # c\\d"}));
    EXPECT_EQ(shell_output(dir, "groff -man -ww -z odd.1"), "");
    // The -P options tell the terminal driver to leave out colour escapes, overstriking and
    // underlining, which would otherwise stand between the letters and defeat the plain searches
    // below.
    std::string text = shell_output(dir, "groff -man -Tascii -P-cbou odd.1");
    for (const char* shown :
         {"make data\\X.bif", ".TH looks like a request", "'br looks like one too", "Next Options",
          "use --a-b with force-ifying", ".x", ".y", "mirel a\\b", "c\\d"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

TEST(Manual, CompletionOffersOptionsAndFilesByTheOptionsKind) {
    if (!have_command("bash")) GTEST_SKIP() << "bash is not installed";
    TempDir dir;
    dir.write("completion", bash_completion(real_options()));
    dir.write("game folder/chitin.key", "");
    // The space would split this name in two and the star would be expanded if the completion
    // script left names unquoted.
    dir.write("my mod*.tp2", "");
    struct Case {
        std::string words;  // the command line so far, as a bash array body
        std::string offered;
    };
    // In turn: options by prefix, a value for which nothing can be offered, a folder after --game,
    // a tp2 file after an option without a value, and a single hyphen, which must not bring up
    // --help. The order of the offers is compared too.
    const Case cases[] = {
        {"mirel --tlk", "--tlkin\n--tlkmerge\n--tlkout\n--tlkcmp-from\n--tlkcmp-to\n"},
        {"mirel --traify", "--traify\n--traify#\n--traify-tlk\n"},
        {"mirel --string ''", ""},
        {"mirel --game ga", "game folder\n"},
        {"mirel --yes my", "my mod*.tp2\n"},
        {"mirel -h", "-help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Sets the variables bash fills in when Tab is pressed, with the last word as the one
        // being completed: "mirel --game ga" has three words, so the index is 2. With no offers
        // printf still prints one empty line, which grep removes, leaving the empty text the
        // --string case expects.
        std::string script = ". ./completion; COMP_WORDS=(" + c.words +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _mirel; "
                             "printf '%s\\n' \"${COMPREPLY[@]}\" | grep -v '^$'";
        dir.write("run.sh", script);
        // The script is handed to bash by name because std::system may use a shell without arrays.
        EXPECT_EQ(shell_output(dir, "bash run.sh"), c.offered);
    }
}

}  // namespace
}  // namespace mirel::testing
