/*
 * Turns the option table and the README's examples into a manual page and a bash completion
 * script, both returned as text. documented_options comes first: it flattens the table into one
 * record per option, and manual_page and bash_completion both read those records. readme_examples
 * supplies the lines for the page's EXAMPLES section. Text from the table and the README is
 * escaped by roff or roff_prose, and names are checked by shell_word. The functions share no
 * state; unusable input raises Failure.
 */
#include "cli/manual.h"

#include <cctype>
#include <utility>
#include <variant>

#include "base/channel.h"
#include "base/failure.h"
#include "base/output.h"

namespace mirel {

namespace {

using command_line::OptionEntry;

// Keeps line breaks inside the text. Text made of nothing else gives an empty string, as there is
// no first position to cut from.
std::string trim_line_breaks(const std::string& text) {
    size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of('\n');
    return text.substr(first, last - first + 1);
}

// "General Input Options:" -> "General Input Options".
std::string heading_of(const std::string& text) {
    // The line breaks go first: in "\nHelp Options:\n" the colon is the last character only once
    // they are gone.
    std::string h = trim_line_breaks(text);
    if (!h.empty() && h.back() == ':') h.pop_back();
    return h;
}

// Trims first, because a text that ends in a line break, as the usage header does, would otherwise
// have an empty last line.
std::string last_line(const std::string& text) {
    std::string t = trim_line_breaks(text);
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

std::string skip_leading(const std::string& text, char c) {
    size_t first = text.find_first_not_of(c);
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Text for the body of a man page line: no escape sequences, no control line.
std::string roff(const std::string& text) {
    // Works one character at a time, so an added backslash is not escaped again. A line break
    // becomes a blank because it would start a new input line.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '\n' || c == '\t')
            out += ' ';
        else
            out += c;
    }
    // A line opening with a full stop or an apostrophe is read as a request; the zero-width \& in
    // front makes it text, so ".baf" becomes "\&.baf".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Prose keeps its hyphens as hyphens; only option-like words get the minus sign.
std::string roff_prose(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A hyphen gets the minus sign at the start of the text or after a blank, an apostrophe or
        // another hyphen: both in "see --tlkout" do, the one in "role-playing" does not.
        bool starts_word = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\'';
        if (c == '-' && (starts_word || (i > 0 && text[i - 1] == '-')))
            out += "\\-";
        else if (c == '-')
            out += '-';
        else
            out += roff(std::string(1, c));
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A word safe inside a bash case pattern and a word list.
std::string shell_word(const std::string& name) {
    // No blank, quote or wildcard can get into the script this way. The cast is needed because
    // isalnum is undefined for negative char values.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '#'))
            throw Failure("option name [" + name + "] cannot be completed");
    // Quoting makes the shell take # as a plain character, so --traify# enters the case pattern as
    // '--traify#'.
    if (name.find('#') == std::string::npos) return name;
    return "'" + name + "'";
}

}  // namespace

// Walks the table once while `heading` holds the current section, so the order of the entries
// decides which heading each option gets.
std::vector<DocumentedOption> documented_options(const std::vector<OptionEntry>& table,
                                                 const std::string& usage_header) {
    std::vector<DocumentedOption> options;
    // The first section has no heading entry of its own; its title is the last line of the usage
    // header.
    std::string heading = heading_of(last_line(usage_header));
    bool has_short_help = false, has_long_help = false;
    for (const OptionEntry& entry : table) {
        if (entry.name.empty()) {
            heading = heading_of(entry.help);
            continue;
        }
        DocumentedOption o;
        o.heading = heading;
        o.name = entry.name;
        std::string help = entry.help;
        // A heading carried at the end of the help text belongs to the entries after this one.
        std::string next_heading;
        // For --uninstall the help text is cut at the double line break: the front stays as its
        // description, and "General Output Options" becomes the next heading.
        if (size_t pos = help.find("\n\n"); pos != std::string::npos) {
            next_heading = heading_of(help.substr(pos));
            help.erase(pos);
        }
        // The part before the first tab is the placeholder: "X\tset main game directory to X"
        // gives "X", while a text that starts with the tab gives an empty one.
        size_t tab = help.find('\t');
        if (tab == std::string::npos) {
            o.description = help;
        } else {
            o.placeholder = help.substr(0, tab);
            o.description = skip_leading(help.substr(tab), '\t');
        }
        o.takes_integer = std::holds_alternative<command_line::IntegerValue>(entry.kind);
        o.takes_value = o.takes_integer ||
                        std::holds_alternative<command_line::TextValue>(entry.kind) ||
                        std::holds_alternative<command_line::RestArguments>(entry.kind);
        has_short_help |= entry.name == "-help";
        has_long_help |= entry.name == "--help";
        options.push_back(o);
        // Changed only after the push, so the entry that carried the new heading stays in its own
        // section.
        if (!next_heading.empty()) heading = next_heading;
    }
    // The command-line reader answers these two itself.
    for (auto [name, present] : {std::pair{"-help", has_short_help}, {"--help", has_long_help}})
        if (!present) options.push_back({heading, name, "", "display this list of options"});
    return options;
}

std::vector<std::string> readme_examples(const std::string& readme) {
    size_t section = readme.find("\n## Using it\n");
    if (section == std::string::npos) throw Failure("the README has no \"Using it\" section");
    size_t open = readme.find("\n```", section);
    // Starting one further on skips this section's own heading, which would match as well.
    size_t next_section = readme.find("\n## ", section + 1);
    if (open == std::string::npos || (next_section != std::string::npos && open > next_section))
        throw Failure("the README's \"Using it\" section has no examples");
    size_t begin = readme.find('\n', open + 1);
    // The search starts at the line break ending the opening fence line, so a block closed on the
    // very next line is found and yields no lines.
    size_t close = readme.find("\n```", begin);
    if (begin == std::string::npos || close == std::string::npos)
        throw Failure("the README's examples are not closed");
    std::vector<std::string> lines;
    // `close` is the line break that ends the last example line, so every search in the loop finds
    // one and pos passes `close` after that line. Blank lines are dropped.
    for (size_t pos = begin + 1; pos <= close;) {
        size_t end = readme.find('\n', pos);
        std::string line = readme.substr(pos, end - pos);
        if (!line.empty()) lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

std::string manual_page(const std::vector<DocumentedOption>& options,
                        const std::vector<std::string>& examples) {
    std::string page;
    page += format(".TH MIREL 1 \"\" \"Mirel %s\" \"User Commands\"\n", kVersion);
    // The fixed parts are raw strings already written as roff, so they bypass the escaping
    // functions.
    page += R"(.SH NAME
mirel \- make and install mods of the Infinity Engine games
.SH SYNOPSIS
\fBmirel\fR [\fIoptions\fR] [\fIfile\fR ...]
.br
\fBsetup\-\fImod\fR [\fIoptions\fR]
.SH DESCRIPTION
Mirel makes and installs modifications of the Infinity Engine role-playing games.
It works directly on a game's data (\fBchitin.key\fR, the BIFF archives, the \fBoverride\fR
folder and the talk tables), compiles D dialogue sources and BAF scripts, installs and
uninstalls TP2 mods with full backups, and offers the mod author's tools for listing,
searching, extracting and comparing game resources.
.PP
Run it in a game's folder (the one holding \fBchitin.key\fR), or name one with \fB\-\-game\fR;
\fB\-\-nogame\fR runs without a game.
Every argument that is not an option is a file, handled by its extension:
\fB.baf\fR scripts are compiled, \fB.bcs\fR and \fB.bs\fR scripts decompiled, \fB.d\fR
dialogues compiled, \fB.dlg\fR names a game dialogue to decompile, \fB.eff\fR, \fB.itm\fR and
\fB.spl\fR have their effects listed, \fB.tlk\fR is the talk table to load, \fB.tp\fR and
\fB.tp2\fR mods are installed and \fB.tra\fR translations are loaded.
.PP
Under a name that contains \(lqsetup\(rq, such as a copy of the program or a symbolic link
named \fBsetup\-\fImod\fR in the game folder, Mirel is the installer of that mod: it installs
\fBsetup\-\fImod\fB.tp2\fR or else \fImod\fB.tp2\fR found beside it, reads and writes the talk
tables \fBdialog.tlk\fR and \fBdialogf.tlk\fR, logs to \fBSETUP\-\fIMOD\fB.DEBUG\fR and waits
for Enter before it ends.
It also brings other \fBsetup\-*.exe\fR copies in the folder that are more than a minute older
up to its own build; it never writes through a symbolic link, so an installed program is left
alone, nor over a program built for another system.
.PP
Started without arguments under any other name, it prints the option list and asks for the
arguments.
.PP
Paths and names behave as on a Windows file system: both \fB\e\fR and \fB/\fR separate path
components, and file names are matched ignoring letter case.
.SH OPTIONS
)";
    std::string heading;
    for (const DocumentedOption& o : options) {
        // A subsection starts when the heading differs from the previous option's, so the options
        // of one section must be adjacent or its title appears twice.
        if (o.heading != heading) {
            heading = o.heading;
            page += ".SS \"" + roff(heading) + "\"\n";
        }
        page += ".TP\n\\fB" + roff(o.name) + "\\fR";
        if (!o.placeholder.empty()) page += " \\fI" + roff(o.placeholder) + "\\fR";
        page += "\n" + roff_prose(o.description) + "\n";
    }
    page += R"(.SH FILES
.TP
\fBchitin.key\fR, \fBdata/*.bif\fR, \fBoverride/\fR, \fBdialog.tlk\fR, \fBdialogf.tlk\fR
The game's resource index, archives, loose resources and talk tables, read from the game
folder; an installation writes its files to \fBoverride/\fR and its new strings to the talk
tables.
.TP
\fBMirel.log\fR
The installation log in the game folder: every installed component of every mod, in the order
installed, so that any of them can be removed later.
.TP
\fIbackup\fB/\fIn\fB/\fR, \fIbackup\fB/\fIn\fB/UNINSTALL.\fIn\fR
For component \fIn\fR of a mod, the original of every game file it changed and the list of
files it wrote, under the backup folder the mod names (usually inside the mod's own folder).
Uninstalling puts these files back.
.TP
\fBSETUP\-\fIMOD\fB.DEBUG\fR, \fBMSETUP.DEBUG\fR
The log of a setup run, and the log that \fB\-\-autolog\fR opens.
.SH EXAMPLES
)";
    for (const std::string& line : examples) {
        // The blank before # matters: "mirel --list-biffs  # list them" splits into command and
        // comment, but the # of --traify# does not. Without a match the whole line is the command.
        size_t hash = line.find(" #");
        std::string command = line.substr(0, hash);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        std::string comment;
        if (hash != std::string::npos) comment = skip_leading(line.substr(hash + 2), ' ');
        page += ".TP\n\\fB" + roff(command) + "\\fR\n";
        // The \& stands in for a missing comment, so the tagged entry still has a body line.
        page += (comment.empty() ? std::string("\\&") : roff_prose(comment)) + "\n";
    }
    page += R"(.SH EXIT STATUS
.TP
.B 0
The run ended, also when an error ended it early after its \(lqERROR:\(rq message;
\fB\-\-help\fR.
.TP
.B 1
A file argument of an unknown kind, or an empty answer when asked for arguments.
.TP
.B 2
An unknown option, a missing value, or a value that is not a number.
.PP
Arguments typed when asked for them are run as a new command, whose status is returned.
)";
    return page;
}

std::string bash_completion(const std::vector<DocumentedOption>& options) {
    std::string all, text_values, integer_values;
    for (const DocumentedOption& o : options) {
        std::string word = shell_word(o.name);
        // The plain name is enough here because the script puts the whole list in single quotes,
        // and shell_word has already refused a name holding a quote.
        all += (all.empty() ? "" : " ") + o.name;
        // Tested before takes_value, which documented_options sets for integer options too; the
        // other way round they would be offered file names.
        if (o.takes_integer)
            integer_values += (integer_values.empty() ? "" : "|") + word;
        else if (o.takes_value)
            text_values += (text_values.empty() ? "" : "|") + word;
    }
    // mapfile keeps names with blanks or wildcards whole.
    std::string script = "# bash completion for mirel\n";
    script += "_mirel()\n{\n";
    script += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    script += "    COMPREPLY=()\n";
    script += "    case $prev in\n";
    // A case arm without a pattern is a syntax error in bash, so an empty list leaves its arm out.
    // After an integer option COMPREPLY stays empty and nothing is offered.
    if (!integer_values.empty()) script += "        " + integer_values + ") return ;;\n";
    if (!text_values.empty())
        script += "        " + text_values +
                  ") mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return ;;\n";
    script += "    esac\n";
    // Reached only when the word before takes no value: a leading hyphen brings option names,
    // anything else file names.
    script += "    if [[ $cur == -* ]]; then\n";
    script += "        mapfile -t COMPREPLY < <(compgen -W '" + all + "' -- \"$cur\")\n";
    script += "    else\n";
    script += "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    script += "    fi\n";
    script += "}\n";
    script += "complete -o filenames -F _mirel mirel\n";
    return script;
}

}  // namespace mirel
