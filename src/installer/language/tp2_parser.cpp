// The TP2 file: header, header flags, languages, components and their actions.

#include "installer/language/tp2_parser.h"

#include <utility>

#include "base/text.h"
#include "installer/language/tp2_grammar.h"

namespace mirel::installer {

namespace detail {

using dialogue::TokenKind;
using A = Tp2Action;

namespace {

// Pairs of source and destination for as long as a source follows.
std::vector<FilePair> file_pairs(Tp2Grammar& g) {
    std::vector<FilePair> pairs;
    while (g.tokens().at(TokenKind::String)) {
        FilePair pair;
        pair.source = g.tokens().take().text;
        pair.destination = g.string();
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// COPY [+] [GLOB], COPY_EXISTING [+], COPY_EXISTING_REGEXP [+], after the keyword.
CopySpec copy_spec(Tp2Grammar& g, bool get_existing, bool use_regexp, bool allow_glob) {
    CopySpec copy_spec;
    copy_spec.get_existing = get_existing;
    copy_spec.use_regexp = use_regexp;
    copy_spec.make_backup = !g.tokens().accept(TokenKind::Plus);
    copy_spec.use_glob = allow_glob && g.tokens().accept(TokenKind::Glob);
    copy_spec.file_pairs = file_pairs(g);
    copy_spec.patches = g.patches();
    copy_spec.conditions = g.conditions();
    return copy_spec;
}

// target source patch... [USING tra_file...], after the keyword.
template <typename Node>
Tp2Action extend(Tp2Grammar& g, bool use_regexp) {
    Node node;
    node.use_regexp = use_regexp;
    node.target = g.string();
    node.source = g.string();
    node.patches = g.patches();
    if (g.tokens().accept(TokenKind::Using)) node.using_files = g.strings();
    return {std::move(node)};
}

template <typename Node>
Tp2Action command(Tp2Grammar& g) {
    return {Node{g.string()}};
}

// The source writes the kit's fields in another order than KitSpec keeps them.
KitSpec kit_spec(Tp2Grammar& g) {
    KitSpec kit;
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
    kit.weapon_style_values = split_column_values(g.string());
    g.tokens().expect(TokenKind::Say);
    kit.lower_name = g.string_source();
    g.tokens().expect(TokenKind::Say);
    kit.mixed_name = g.string_source();
    g.tokens().expect(TokenKind::Say);
    kit.help_text = g.string_source();
    return kit;
}

Tp2Action action_if(Tp2Grammar& g) {
    A::ActionIf node;
    node.predicate = g.predicate();
    g.tokens().expect(TokenKind::Then);
    node.then_actions = g.action_block();
    if (g.tokens().accept(TokenKind::Else)) node.else_actions = g.action_block();
    return {std::move(node)};
}

}  // namespace

Tp2Action Tp2Grammar::action() {
    dialogue::TokenStream& t = tokens_;
    if (t.accept(TokenKind::Copy)) return {copy_spec(*this, false, false, true)};
    if (t.accept(TokenKind::CopyExisting)) return {copy_spec(*this, true, false, false)};
    if (t.accept(TokenKind::CopyExistingRegexp)) return {copy_spec(*this, true, true, false)};
    if (t.accept(TokenKind::CopyRandom)) {
        A::CopyRandom node;
        node.files = strings();
        node.patches = patches();
        return {std::move(node)};
    }
    if (t.accept(TokenKind::RandomSeed)) return {A::RandomSeed{int32_number()}};
    if (t.accept(TokenKind::Compile)) {
        A::Compile node;
        node.files = strings();
        if (t.accept(TokenKind::Using)) node.using_files = strings();
        return {std::move(node)};
    }
    if (t.accept(TokenKind::Mkdir)) return {A::Mkdir{strings()}};
    if (t.accept(TokenKind::RequireFile)) {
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
    if (t.accept(TokenKind::Fail)) return {A::Fail{string_source()}};
    if (t.accept(TokenKind::Print)) return {A::Print{string_source()}};
    if (t.accept(TokenKind::ActionIf)) {
        Nesting nesting(*this);
        return action_if(*this);
    }
    if (t.accept(TokenKind::Uninstall)) {
        std::string file = string();
        return {A::Uninstall{std::move(file), int32_number()}};
    }
    t.syntax_error();
}

std::vector<Tp2Action> Tp2Grammar::action_block() {
    tokens_.expect(TokenKind::Begin);
    std::vector<Tp2Action> actions;
    while (!tokens_.accept(TokenKind::End)) actions.push_back(action());
    return actions;
}

Tp2File Tp2Grammar::file() {
    Tp2File tp2;
    tokens_.expect(TokenKind::Backup);
    tp2.backup_dir = string();
    tokens_.expect(TokenKind::Author);
    tp2.author = string();

    for (;;) {
        if (tokens_.accept(TokenKind::AutoTra)) {
            tp2.tp2_flags.push_back({Tp2Flag::AutoTra{string()}});
        } else if (tokens_.accept(TokenKind::MenuStyle)) {
            tp2.tp2_flags.push_back({Tp2Flag::MenuStyle{string()}});
        } else if (tokens_.accept(TokenKind::AskEveryComponent)) {
            tp2.tp2_flags.push_back({Tp2Flag::AskEveryComponent{}});
        } else if (tokens_.accept(TokenKind::Always)) {
            Tp2Flag::Always always;
            while (!tokens_.accept(TokenKind::End)) always.actions.push_back(action());
            tp2.tp2_flags.push_back({std::move(always)});
        } else {
            break;
        }
    }

    if (tokens_.accept(TokenKind::AllowMissing))
        for (const std::string& name : strings()) tp2.allow_missing.push_back(latin1_upper(name));

    while (tokens_.accept(TokenKind::Language)) {
        Tp2Language language;
        language.name = string();
        language.directory = string();
        language.tra_files = strings();
        tp2.languages.push_back(std::move(language));
    }

    // A component runs up to the next BEGIN or the end of the file.
    while (tokens_.accept(TokenKind::Begin)) {
        Tp2Component component;
        component.name = string_source();
        for (;;) {
            if (tokens_.accept(TokenKind::Deprecated)) {
                component.component_flags.push_back({ComponentFlag::Deprecated{string_source()}});
            } else if (tokens_.accept(TokenKind::RequireComponent)) {
                ComponentFlag::RequireComponent require;
                require.tp2_file = string();
                require.component_number = int32_number();
                require.message = string_source();
                component.component_flags.push_back({std::move(require)});
            } else {
                break;
            }
        }
        while (!tokens_.at(TokenKind::Begin) && !tokens_.at(TokenKind::Eof))
            component.actions.push_back(action());
        tp2.components.push_back(std::move(component));
    }
    tokens_.expect(TokenKind::Eof);
    return tp2;
}

}  // namespace detail

Tp2File parse_tp2(const std::shared_ptr<LexerBuffer>& buffer) {
    return detail::Tp2Grammar(buffer).file();
}

Tp2File parse_tp2_file(const std::string& file) {
    return parse_file(file, "parsing .tp2 files", parse_tp2);
}

std::vector<std::string> split_column_values(std::string_view text) {
    std::vector<std::string> values;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) return values;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        std::string_view word = text.substr(i, end - i);
        values.emplace_back(word == "$" ? std::string_view() : word);
        i = end;
    }
}

}  // namespace mirel::installer
