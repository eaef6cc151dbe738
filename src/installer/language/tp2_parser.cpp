// The TP2 file: header, header flags, languages, components and their actions.

#include "installer/language/tp2_parser.h"

#include <set>
#include <utility>

#include "base/text.h"
#include "installer/language/tp2_grammar.h"

namespace mirel::installer {

namespace detail {

using dialogue::TokenKind;
using A = Tp2Action;

namespace {

// Pairs of source and destination for as long as a source follows; a string followed by an
// assignment operator is the first patch.
std::vector<FilePair> file_pairs(Tp2Grammar& g) {
    // Each turn takes two strings, so "a b c d" gives the pairs a to b and c to d. Only a String
    // token can begin a pair, while the destination goes through string(). In "a b x = 5" the
    // check for a bare assignment stops the loop at x, which is left for patches(); without it x
    // would be taken as a third source.
    std::vector<FilePair> pairs;
    while (g.tokens().at(TokenKind::String) && !g.begins_bare_assignment()) {
        FilePair pair;
        pair.source = g.tokens().take_text();
        pair.destination = g.string();
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// COPY [+] [GLOB], COPY_EXISTING [+], COPY_EXISTING_REGEXP [+], after the keyword.
CopySpec copy_spec(Tp2Grammar& g, bool get_existing, bool use_regexp, bool allow_glob) {
    // The modifiers are tried in one fixed order, +, then -, then GLOB, each at most once. The two
    // flags set from + and - start out true and the sign clears them, so a plain COPY both makes a
    // backup and writes its result.
    CopySpec copy_spec;
    copy_spec.get_existing = get_existing;
    copy_spec.use_regexp = use_regexp;
    copy_spec.make_backup = !g.tokens().accept(TokenKind::Plus);
    copy_spec.write_result = !g.tokens().accept(TokenKind::Minus);
    // When allow_glob is false the && skips accept(), so a GLOB token stays unread in the stream
    // rather than being swallowed and ignored.
    copy_spec.use_glob = allow_glob && g.tokens().accept(TokenKind::Glob);
    copy_spec.file_pairs = file_pairs(g);
    // Patches are read once, before the loop over conditions. A patch written after a condition or
    // a modifier is therefore not part of this copy.
    copy_spec.patches = g.patches();
    // Conditions and the modifiers in any mix.
    for (;;) {
        // conditions() is called again after each modifier, so its results are appended rather
        // than assigned. The loop ends on the first round in which no modifier follows the
        // conditions.
        std::vector<CopyCondition> conditions = g.conditions();
        for (CopyCondition& condition : conditions) copy_spec.conditions.push_back(std::move(condition));
        if (g.tokens().accept_keyword("BUT_ONLY") || g.tokens().accept_keyword("BUT_ONLY_IF_IT_CHANGES"))
            copy_spec.but_only = true;
        else if (g.tokens().accept_keyword("IF_EXISTS"))
            copy_spec.if_exists = true;
        else
            break;
    }
    return copy_spec;
}

// target source patch... [USING tra_file...], after the keyword.
template <typename Node>
Tp2Action extend(Tp2Grammar& g, bool use_regexp) {
    // Node is ExtendTop or ExtendBottom, which are filled alike; the regexp keywords share those
    // nodes and differ only in use_regexp.
    Node node;
    node.use_regexp = use_regexp;
    node.target = g.string();
    node.source = g.string();
    node.patches = g.patches();
    if (g.tokens().accept(TokenKind::Using)) node.using_files = g.strings();
    return {std::move(node)};
}

// For the actions whose node is built from a single string, such as AT_EXIT and its relatives.
template <typename Node>
Tp2Action command(Tp2Grammar& g) {
    return {Node{g.string()}};
}

// The source writes the kit's fields in another order than KitSpec keeps them.
KitSpec kit_spec(Tp2Grammar& g) {
    KitSpec kit;
    // Each call consumes the next token, so the order of these statements is the grammar itself.
    // Sorting them to match KitSpec would still compile, but would put values in the wrong fields.
    kit.kit_name = g.string();
    kit.clasweap_row = g.string();
    kit.weapprof_values = g.string();
    kit.abclasrq_row = g.string();
    kit.abclsmod_row = g.string();
    kit.abdcdsrq_row = g.string();
    kit.abdcscrq_row = g.string();
    kit.alignmnt_row = g.string();
    kit.dualclas_row = g.string();
    kit.clab_file = g.string();
    kit.kit_tables = g.string();
    kit.kitlist_tail = g.string();
    kit.abbreviation = g.string();
    // The one string is cut into a value for each column, with "$" standing for an empty one.
    kit.weapon_style_values = split_column_values(g.string());
    // The three texts each need their own SAY in front, and come in the order lower name, mixed
    // name, help.
    g.tokens().require(TokenKind::Say);
    kit.lower_name = g.string_source();
    g.tokens().require(TokenKind::Say);
    kit.mixed_name = g.string_source();
    g.tokens().require(TokenKind::Say);
    kit.help_text = g.string_source();
    return kit;
}

}  // namespace

// Reads one action and leaves the stream just after it. Control keywords and statements are tried
// first, by spelling, then the token kinds, and last game_action() and function_action(). A
// spelling that several of these know goes to the earliest.
Tp2Action Tp2Grammar::action() {
    dialogue::TokenStream& t = tokens_;
    // A keyword's spelling outlives the token.
    const std::string_view spelling = keyword_spelling(t.peek());
    // control() and statement() are given the spelling with the keyword already dropped, so they
    // start at the first argument.
    if (is_control(spelling, false)) {
        t.drop();
        return control<Tp2Action>(spelling);
    }
    if (is_statement(spelling, false)) {
        t.drop();
        return {statement(spelling)};
    }
    if (t.accept(TokenKind::Copy)) return {copy_spec(*this, false, false, true)};
    if (t.accept(TokenKind::CopyExisting)) return {copy_spec(*this, true, false, false)};
    if (t.accept(TokenKind::CopyExistingRegexp)) {
        // GLOB adds the files of override to the index; it comes before + and -.
        const bool with_override = t.accept(TokenKind::Glob);
        // copy_spec() is told not to accept GLOB here because it was already looked for above. It
        // leaves use_glob false, so the flag has to be set after the call.
        CopySpec copy = copy_spec(*this, true, true, false);
        copy.use_glob = with_override;
        return {std::move(copy)};
    }
    if (t.accept(TokenKind::CopyRandom)) {
        A::CopyRandom node;
        node.files = strings();
        node.patches = patches();
        return {std::move(node)};
    }
    if (t.accept(TokenKind::RandomSeed)) return {A::RandomSeed{int32_number()}};
    if (t.accept(TokenKind::Compile)) {
        A::Compile node;
        // The keyword may stand before or after the file list, and may be repeated; each
        // occurrence sets the same flag. The second call has to come before the test for USING, or
        // a keyword after the files would hide it.
        auto evaluate = [&] {
            while (t.accept_keyword("EVALUATE_BUFFER") || t.accept_keyword("EVAL")) node.evaluate = true;
        };
        evaluate();
        node.files = strings();
        evaluate();
        if (t.accept(TokenKind::Using)) node.using_files = strings();
        return {std::move(node)};
    }
    if (t.accept(TokenKind::Mkdir)) return {A::Mkdir{strings()}};
    if (t.accept(TokenKind::RequireFile)) {
        // The file is read in its own statement before the message, which keeps the two in source
        // order.
        std::string file = string();
        return {A::RequireFile{std::move(file), string_source()}};
    }
    if (t.accept(TokenKind::ForbidFile)) {
        std::string file = string();
        return {A::ForbidFile{std::move(file), string_source()}};
    }
    if (t.accept(TokenKind::Append)) {
        A::Append node;
        node.file = string();
        node.text = string();
        node.conditions = conditions();
        return {std::move(node)};
    }
    if (t.accept(TokenKind::AppendCol)) {
        A::AppendCol node;
        node.file = string();
        // The string is split here, so the node holds one value per column, not the raw text.
        node.values = split_column_values(string());
        node.conditions = conditions();
        return {std::move(node)};
    }
    if (t.accept(TokenKind::ExtendTop)) return extend<A::ExtendTop>(*this, false);
    if (t.accept(TokenKind::ExtendBottom)) return extend<A::ExtendBottom>(*this, false);
    if (t.accept(TokenKind::ExtendTopRegexp)) return extend<A::ExtendTop>(*this, true);
    if (t.accept(TokenKind::ExtendBottomRegexp)) return extend<A::ExtendBottom>(*this, true);
    if (t.accept(TokenKind::AtExit)) return command<A::AtExit>(*this);
    if (t.accept(TokenKind::AtInteractiveExit)) return command<A::AtInteractiveExit>(*this);
    if (t.accept(TokenKind::AtUninstall)) return command<A::AtUninstall>(*this);
    if (t.accept(TokenKind::AtInteractiveUninstall))
        return command<A::AtInteractiveUninstall>(*this);
    if (t.accept(TokenKind::AddKit)) return {kit_spec(*this)};
    if (t.accept(TokenKind::AddMusic)) {
        std::string name = string();
        return {A::AddMusic{std::move(name), string()}};
    }
    if (t.accept(TokenKind::StringSet)) {
        std::string old_text = string();
        return {A::StringSet{std::move(old_text), string_source()}};
    }
    if (t.accept(TokenKind::Uninstall)) {
        std::string file = string();
        return {A::Uninstall{std::move(file), string()}};
    }
    // Unlike control() and statement(), these two are called with the keyword still unread. An
    // empty result means the action is not theirs, and the next one is then tried on the same
    // token.
    if (std::optional<Tp2Action> game = game_action(spelling)) return std::move(*game);
    if (std::optional<Tp2Action> extended = function_action(spelling)) return std::move(*extended);
    // Nothing is returned after this call, so it must leave by throwing.
    t.syntax_error();
}

namespace {

// A flag written on a component, or false when the token being looked at begins none.
bool component_flag(Tp2Grammar& g, Tp2Component& component) {
    dialogue::TokenStream& t = g.tokens();
    // Shared by SUBCOMPONENT and GROUP. The condition is a list holding no entry or one: it stays
    // empty when no value follows the name.
    auto grouping = [&] {
        Tp2Grouping group;
        group.name = g.string_source();
        if (g.begins_value()) group.condition.push_back(g.expression());
        return group;
    };
    if (t.accept(TokenKind::Deprecated)) {
        component.component_flags.push_back({ComponentFlag::Deprecated{g.string_source()}});
    } else if (t.accept(TokenKind::RequireComponent)) {
        ComponentFlag::RequireComponent require;
        require.tp2_file = g.string();
        require.component = g.string();
        require.message = g.string_source();
        component.component_flags.push_back({std::move(require)});
    } else if (t.accept_keyword("FORBID_COMPONENT")) {
        ComponentFlag::ForbidComponent forbid;
        forbid.tp2_file = g.string();
        forbid.component = g.string();
        forbid.message = g.string_source();
        component.component_flags.push_back({std::move(forbid)});
    } else if (t.accept_keyword("REQUIRE_PREDICATE")) {
        ComponentFlag::RequirePredicate require;
        require.condition = g.expression();
        require.message = g.string_source();
        component.component_flags.push_back({std::move(require)});
    } else if (t.accept_keyword("DESIGNATED")) {
        // Overwrites the implicit number that file() put there. Whether the number is already
        // taken is checked by file(), after this function returns.
        component.number = g.int32_number();
    } else if (t.accept_keyword("LABEL")) {
        component.labels.push_back(g.string());
    } else if (t.accept_keyword("SUBCOMPONENT")) {
        // A later SUBCOMPONENT replaces an earlier one, whereas GROUP, LABEL and METADATA add up.
        component.subcomponent.clear();
        component.subcomponent.push_back(grouping());
    } else if (t.accept_keyword("GROUP")) {
        component.groups.push_back(grouping());
    } else if (t.accept_keyword("INSTALL_BY_DEFAULT")) {
        component.install_by_default = true;
    } else if (t.accept_keyword("NO_LOG_RECORD")) {
        component.no_log_record = true;
    } else if (t.accept_keyword("METADATA")) {
        component.metadata.push_back(g.string());
    } else {
        return false;
    }
    return true;
}

// A header item, or false when the token being looked at begins none.
bool header_item(Tp2Grammar& g, Tp2File& tp2) {
    dialogue::TokenStream& t = g.tokens();
    // Only looked at, not accepted, because inline_file() is left to read the token itself.
    // Nothing is added to tp2 for it here.
    if (t.at(TokenKind::InlineFile)) {
        g.inline_file();
    } else if (t.accept(TokenKind::AutoTra)) {
        tp2.tp2_flags.push_back({Tp2Flag::AutoTra{g.string()}});
    } else if (t.accept(TokenKind::MenuStyle)) {
        tp2.tp2_flags.push_back({Tp2Flag::MenuStyle{g.string()}});
    } else if (t.accept(TokenKind::AskEveryComponent)) {
        tp2.tp2_flags.push_back({Tp2Flag::AskEveryComponent{}});
    } else if (t.accept(TokenKind::Always)) {
        // Holds full actions, read by the same action() as those of a component, up to the END
        // that closes the block.
        Tp2Flag::Always always;
        while (!t.accept(TokenKind::End)) always.actions.push_back(g.action());
        tp2.tp2_flags.push_back({std::move(always)});
    } else if (t.accept(TokenKind::AllowMissing)) {
        // Names are stored in upper case, so a lookup has to fold its name the same way to find
        // them.
        for (const std::string& name : g.strings()) tp2.allow_missing.push_back(latin1_upper(name));
    } else if (t.accept(TokenKind::Language)) {
        Tp2Language language;
        language.name = g.string();
        language.directory = g.string();
        language.tra_files = g.strings();
        tp2.languages.push_back(std::move(language));
    } else if (t.accept_keyword("README")) {
        for (std::string& file : g.strings()) tp2.readme_files.push_back(std::move(file));
    } else if (t.accept_keyword("VERSION")) {
        // A repeated VERSION replaces the one before, while README files accumulate.
        tp2.version = {g.string()};
    } else if (t.accept_keyword("AUTO_EVAL_STRINGS")) {
        tp2.auto_eval_strings = true;
    } else if (t.accept_keyword("NO_IF_EVAL_BUG")) {
        tp2.no_if_eval_bug = true;
    } else if (t.accept_keyword("MODDER")) {
        while (t.at(TokenKind::String)) {
            // The option is taken in its own statement because the order in which function
            // arguments are evaluated is not fixed. With both reads inside emplace_back() the
            // option and its value could change places.
            std::string option = t.take().text;
            tp2.modder_options.emplace_back(std::move(option), g.string());
        }
    } else if (t.accept_keyword("QUICK_MENU")) {
        while (t.accept(TokenKind::LParen)) {
            // Each parenthesised group is one menu: a label, then component numbers up to the
            // closing parenthesis. The numbers are not checked against the components, which are
            // read later.
            Tp2QuickMenu menu;
            // One text: a second one would be read as the female form, not as a number.
            if (t.at(TokenKind::String))
                menu.label = dialogue::Literal{dialogue::single_local_string(t.take().text, "")};
            else
                menu.label = g.string_source();
            while (!t.accept(TokenKind::RParen)) menu.components.push_back(g.int32_number());
            tp2.quick_menus.push_back(std::move(menu));
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Reads the whole file in a fixed order: the backup directory, the author or support line, header
// items in any order, then the components. The first token that begins no header item ends the
// header for good.
Tp2File Tp2Grammar::file() {
    Tp2File tp2;
    tokens_.require(TokenKind::Backup);
    tp2.backup_dir = string();
    // SUPPORT is tried first so that, when neither keyword is there, the failure comes from the
    // require() for AUTHOR.
    if (!tokens_.accept_keyword("SUPPORT")) tokens_.require(TokenKind::Author);
    tp2.author = string();

    while (header_item(*this, tp2)) {
    }

    // A component runs up to the next BEGIN or the end of the file.
    std::set<int32_t> numbers;
    // Both sets live across all components, so numbers and labels must be unique in the whole
    // file, not just within one component.
    std::set<std::string> labels;
    int32_t next_number = 0;
    while (tokens_.accept(TokenKind::Begin)) {
        Tp2Component component;
        component.name = string_source();
        // A provisional number, entered in the set only once all flags are read, since a
        // DESIGNATED may still replace it.
        component.number = next_number;
        bool any_designated = false;
        for (;;) {
            // The keyword is noted before component_flag() consumes it; afterwards nothing else
            // would tell which flag was read, and so which check applies.
            const bool designated = tokens_.at_keyword("DESIGNATED");
            any_designated |= designated;
            const bool labelled = tokens_.at_keyword("LABEL");
            if (!component_flag(*this, component)) break;
            // Reported at the number or the label just read.
            if (designated && !numbers.insert(component.number).second)
                parse_error(format("duplicate component number %d", component.number));
            // Compared in upper case, so "Main" and "MAIN" clash, while the component keeps its
            // label as written. back() is valid because component_flag() has just added that
            // label.
            if (labelled && !labels.insert(latin1_upper(component.labels.back())).second)
                parse_error(format("duplicate LABEL [%s]", component.labels.back().c_str()));
        }
        // An implicit number may collide with a DESIGNATED one written earlier.
        if (!any_designated && !numbers.insert(component.number).second)
            parse_error(format("duplicate component number %d", component.number));
        // Counting goes on from the last number used: with DESIGNATED 10 on the second of three
        // components, they get 0, 10 and 11.
        next_number = component.number + 1;
        // Flags are recognised only before the first action; from here on each token goes to
        // action().
        while (!tokens_.at(TokenKind::Begin) && !tokens_.at(TokenKind::Eof))
            component.actions.push_back(action());
        tp2.components.push_back(std::move(component));
    }
    // The loop over actions stops only at BEGIN or the end, so this fails only when there are no
    // components and the header was ended by some other token.
    tokens_.require(TokenKind::Eof);
    return tp2;
}

}  // namespace detail

Tp2File parse_tp2(const std::shared_ptr<LexerBuffer>& buffer) {
    return detail::Tp2Grammar(buffer).file();
}

Tp2File parse_tp2_file(const std::string& file) {
    return parse_file(file, "parsing .tp2 files", parse_tp2);
}

namespace {

// Runs one grammar entry point over text already in memory, timing it and reporting the outcome
// under the given file name. Parse receives the grammar and decides whether actions or patches
// come back.
template <typename Parse>
auto parse_included(const std::string& file, std::string text, Parse parse) {
    auto buffer = start_from_text(file, std::move(text));
    try {
        auto result = stats::time("parsing .tpa files", [&] {
            detail::Tp2Grammar grammar(buffer);
            return parse(grammar);
        });
        // Reached only when parse() returned normally, so a file is reported either as succeeded
        // or as failed.
        mirel::detail::parse_file_succeeded(file);
        return result;
    } catch (const Failure& failure) {
        // The failure is reported and then rethrown unchanged, so the caller still has to handle
        // it. Exceptions of other types pass through without a report.
        mirel::detail::parse_file_failed(file, failure.what());
        throw;
    }
}

}  // namespace

std::vector<Tp2Action> parse_tpa_text(const std::string& file, std::string text) {
    return parse_included(file, std::move(text),
                          [](detail::Tp2Grammar& g) { return g.action_file(); });
}

std::vector<Tp2Patch> parse_tpp_text(const std::string& file, std::string text) {
    return parse_included(file, std::move(text),
                          [](detail::Tp2Grammar& g) { return g.patch_file(); });
}

// Splits on runs of spaces and tabs only; a line break stays inside its word. "3  $ x" gives "3",
// "" and "x". Blanks at either end add no value, and empty or blank text gives an empty list, so
// "$" is the only way to write an empty column.
std::vector<std::string> split_column_values(std::string_view text) {
    std::vector<std::string> values;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        // Tested after the blanks are skipped, so trailing ones end the list instead of adding an
        // empty word.
        if (i == text.size()) return values;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        std::string_view word = text.substr(i, end - i);
        values.emplace_back(word == "$" ? std::string_view() : word);
        i = end;
    }
}

}  // namespace mirel::installer
