// The patches of COPY, COPY_RANDOM and EXTEND forms, and the conditions of COPY and APPEND forms.

#include <string>
#include <utility>

#include "base/channel.h"
#include "installer/language/tp2_grammar.h"

namespace mirel::installer::detail {

using dialogue::TokenKind;

namespace {

// Builds Tp2Patch nodes from the token stream, one form at a time. patches() asks begins_patch()
// whether the next token opens a patch, and patch() then reads it, so the two have to accept the
// same openings. patch() tries control forms, statements, function calls and the word table first,
// and the shared keywords listed in begins_keyword_patch() after them. Operands are read in the
// order they are written, since reading one advances the stream. Two of the readers also serve
// actions, through patch_form_action().
bool begins_keyword_patch(TokenKind kind) {
    // A kind added here also needs its own branch in patch(): whatever passes this test and
    // matches no branch there is read as SET_2DA_ENTRY.
    static constexpr TokenKind patch_keywords[] = {
        TokenKind::Say,
        TokenKind::Replace,
        TokenKind::ReplaceTextually,
        TokenKind::ReplaceBcsBlock,
        TokenKind::ReplaceBcsBlockRegexp,
        TokenKind::ApplyBcsPatch,
        TokenKind::WriteByte,
        TokenKind::WriteShort,
        TokenKind::WriteLong,
        TokenKind::ReadByte,
        TokenKind::ReadShort,
        TokenKind::ReadLong,
        TokenKind::WriteAscii,
        TokenKind::InsertBytes,
        TokenKind::DeleteBytes,
        TokenKind::Set2daEntry,
    };
    for (TokenKind first : patch_keywords)
        if (kind == first) return true;
    return false;
}

// Patches of the form KEYWORD offset value, both expressions.
template <typename Node>
Tp2Patch two_expressions(Tp2Grammar& g) {
    Tp2Expr first = g.expression();
    Tp2Expr second = g.expression();
    return {Node{std::move(first), std::move(second)}};
}

// Patches of the form KEYWORD offset string.
template <typename Node>
Tp2Patch expression_and_string(Tp2Grammar& g) {
    Tp2Expr offset = g.expression();
    std::string text = g.string();
    return {Node{std::move(offset), std::move(text)}};
}

// READ_BYTE, READ_SHORT, READ_LONG: offset name [ELSE value].
template <typename Node>
Tp2Patch read_with_else(Tp2Grammar& g) {
    Node node;
    node.offset = g.expression();
    node.variable = g.string();
    // The list stays empty or holds one value: READ_BYTE 4 x leaves it empty, READ_BYTE 4 x ELSE 0
    // puts the 0 in it.
    if (g.tokens().accept(TokenKind::Else)) node.otherwise.push_back(g.expression());
    return {std::move(node)};
}

template <typename Node>
Tp2Patch two_strings(Tp2Grammar& g) {
    std::string first = g.string();
    std::string second = g.string();
    return {Node{std::move(first), std::move(second)}};
}

// `#N` (a number here, not a string reference) or a parenthesised value.
Tp2Expr hash_number(Tp2Grammar& g) {
    dialogue::TokenStream& t = g.tokens();
    // The lexer has already made a number of #3, so it is turned back into the text 3, the form in
    // which expressions hold their values.
    if (t.at(TokenKind::StringRef)) return {Tp2Expr::Value{std::to_string(t.take().number), 0}};
    // One operand and no more: a bare 3 + 1 would stop after the 3, so a sum needs parentheses.
    return g.operand();
}

Tp2Patch add_cre_spell(Tp2Grammar& g, bool memorize) {
    Tp2Patch::AddCreSpell node;
    node.memorize = memorize;
    node.spell = g.text();
    node.level = hash_number(g);
    node.type = g.text();
    // A count is looked for after ADD_MEMORIZED_SPELL alone. After ADD_KNOWN_SPELL an opening
    // parenthesis stays in the stream and is not part of the patch.
    if (memorize && g.tokens().at(TokenKind::LParen)) node.count.push_back(g.operand());
    return {std::move(node)};
}

Tp2Patch add_map_note(Tp2Grammar& g) {
    Tp2Patch::AddMapNote node;
    node.x = hash_number(g);
    node.y = hash_number(g);
    node.colour = g.text();
    node.text = g.string_source();
    return {std::move(node)};
}

// Returns the bare node and not a Tp2Patch, because ACTION_GET_STRREF and its two siblings wrap
// the same node in a Tp2Action. The keyword must be dropped before the call.
Tp2GetStrref get_strref(Tp2Grammar& g, StrrefPart part) {
    Tp2GetStrref node;
    node.part = part;
    node.strref = g.expression();
    node.target = g.target();
    return node;
}

// Shared with an action in the same way as get_strref, but here the target is written first and
// the inputs follow it.
Tp2LookupIdsSymbol lookup_ids_symbol(Tp2Grammar& g) {
    Tp2LookupIdsSymbol node;
    node.target = g.target();
    node.ids = g.text();
    node.value = g.expression();
    return node;
}

Tp2Patch decompress(Tp2Grammar& g, bool into_variable) {
    Tp2Patch::Decompress node;
    node.offset = g.expression();
    node.length = g.expression();
    node.size = g.expression();
    // An empty into is what tells DECOMPRESS_REPLACE_FILE from DECOMPRESS_INTO_VAR in the node;
    // the three operands before it are the same for both.
    if (into_variable) node.into.push_back(g.target());
    return {std::move(node)};
}

// The patches whose keyword is a word of TP2's own, each with its parser (after the keyword).
struct WordPatch {
    std::string_view word;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what varies,
    // such as the memorize flag, is a constant inside them.
    Tp2Patch (*parse)(Tp2Grammar&);
};

const WordPatch kWordPatches[] = {
    {"ADD_KNOWN_SPELL", [](Tp2Grammar& g) { return add_cre_spell(g, false); }},
    {"ADD_MEMORIZED_SPELL", [](Tp2Grammar& g) { return add_cre_spell(g, true); }},
    {"ADD_MAP_NOTE", add_map_note},
    {"GET_STRREF", [](Tp2Grammar& g) { return Tp2Patch{get_strref(g, StrrefPart::Text)}; }},
    {"GET_STRREF_S", [](Tp2Grammar& g) { return Tp2Patch{get_strref(g, StrrefPart::Sound)}; }},
    {"GET_STRREF_F",
     [](Tp2Grammar& g) { return Tp2Patch{get_strref(g, StrrefPart::FemaleText)}; }},
    {"READ_STRREF",
     [](Tp2Grammar& g) {
         Tp2Patch::ReadStrref node;
         node.offset = g.expression();
         node.target = g.target();
         // The fallback is a text here, while read_with_else takes an expression after ELSE.
         if (g.tokens().accept(TokenKind::Else)) node.otherwise.push_back(g.text());
         return Tp2Patch{std::move(node)};
     }},
    {"LOOKUP_IDS_SYMBOL_OF_INT", [](Tp2Grammar& g) { return Tp2Patch{lookup_ids_symbol(g)}; }},
    {"DECOMPRESS_INTO_VAR", [](Tp2Grammar& g) { return decompress(g, true); }},
    {"DECOMPRESS_REPLACE_FILE", [](Tp2Grammar& g) { return decompress(g, false); }},
    {"COMPRESS_REPLACE_FILE",
     [](Tp2Grammar& g) {
         Tp2Patch::CompressReplace node;
         node.offset = g.expression();
         node.length = g.expression();
         node.level = g.expression();
         return Tp2Patch{std::move(node)};
     }},
    {"DECOMPILE_DLG_TO_D", [](Tp2Grammar&) { return Tp2Patch{Tp2Patch::DialogConvert{false}}; }},
    {"COMPILE_D_TO_DLG", [](Tp2Grammar&) { return Tp2Patch{Tp2Patch::DialogConvert{true}}; }},
    {"SET_2DA_ENTRY_LATER",
     [](Tp2Grammar& g) {
         // No column count is read here; SET_2DA_ENTRIES_NOW reads one instead, after the store
         // name that both forms begin with.
         Tp2Patch::Set2daEntryLater node;
         node.store = g.text();
         node.row = g.expression();
         node.column = g.expression();
         node.value = g.text();
         return Tp2Patch{std::move(node)};
     }},
    {"SET_2DA_ENTRIES_NOW",
     [](Tp2Grammar& g) {
         Tp2Patch::Set2daEntriesNow node;
         node.store = g.text();
         node.required_columns = g.expression();
         return Tp2Patch{std::move(node)};
     }},
};

const WordPatch* word_patch(std::string_view spelling) {
    // keyword_spelling gives an empty spelling for a token that is no keyword, and such a token
    // cannot name a word patch.
    if (spelling.empty()) return nullptr;
    for (const WordPatch& row : kWordPatches)
        if (row.word == spelling) return &row;
    return nullptr;
}

}  // namespace

// The keyword is dropped only after a match, so a nullopt leaves the stream as it was and the
// caller can still try another form.
std::optional<Tp2Action> Tp2Grammar::patch_form_action(std::string_view spelling) {
    auto strref = [&](StrrefPart part) {
        tokens_.drop();
        return Tp2Action{get_strref(*this, part)};
    };
    if (spelling == "ACTION_GET_STRREF") return strref(StrrefPart::Text);
    if (spelling == "ACTION_GET_STRREF_S") return strref(StrrefPart::Sound);
    if (spelling == "ACTION_GET_STRREF_F") return strref(StrrefPart::FemaleText);
    if (spelling == "OUTER_LOOKUP_IDS_SYMBOL_OF_INT") {
        tokens_.drop();
        return Tp2Action{lookup_ids_symbol(*this)};
    }
    return std::nullopt;
}

// Looks ahead without taking a token. A form added here but not in patch() ends in a syntax error
// there; one added only to patch() makes patches() stop in front of it.
bool Tp2Grammar::begins_patch() {
    const dialogue::Token& token = tokens_.peek();
    if (begins_keyword_patch(token.kind)) return true;
    const std::string_view spelling = keyword_spelling(token);
    if (is_control(spelling, true) || is_statement(spelling, true) || is_function_patch(spelling) ||
        word_patch(spelling))
        return true;
    return begins_bare_assignment();
}

std::vector<Tp2Patch> Tp2Grammar::patches() {
    std::vector<Tp2Patch> list;
    // Inline files may stand between two patches, so they are skipped before each look at the next
    // token. The token that ends the list stays in the stream for the caller.
    for (skip_inline_files(); begins_patch(); skip_inline_files()) list.push_back(patch());
    return list;
}

Tp2Patch Tp2Grammar::patch() {
    // An owned copy, still readable once drop() has moved past the keyword.
    const std::string spelling(keyword_spelling(tokens_.peek()));
    if (is_control(spelling, true)) {
        tokens_.drop();
        return control<Tp2Patch>(spelling);
    }
    if (is_statement(spelling, true)) {
        tokens_.drop();
        return {statement(spelling)};
    }
    // The keyword is still in the stream for this call, unlike in the branches around it, which
    // drop it first.
    if (is_function_patch(spelling)) return function_patch(spelling);
    if (const WordPatch* row = word_patch(spelling)) {
        tokens_.drop();
        return row->parse(*this);
    }
    if (!begins_keyword_patch(tokens_.peek().kind)) {
        if (begins_bare_assignment()) return {bare_assignment()};
        // Must not return, since the code below takes the next token as a shared keyword without
        // another test.
        tokens_.syntax_error();
    }
    const TokenKind keyword = tokens_.take().kind;
    using P = Tp2Patch;
    if (keyword == TokenKind::Say) {
        Tp2Expr offset = expression();
        return {P::Say{std::move(offset), string_source()}};
    }
    if (keyword == TokenKind::Replace) {
        std::string text = string();
        return {P::Replace{std::move(text), string_source()}};
    }
    if (keyword == TokenKind::ReplaceTextually) {
        P::ReplaceTextually node;
        // Option words are plain strings to the lexer, so the loop drops them until a string is no
        // option, and that one is the text to find. CASE_INSENSITIVE EXACT_MATCH a b (2) sets both
        // flags, then from is a, to is b and count holds 2. Of two opposing words the later one
        // wins.
        for (;;) {
            const dialogue::Token& word = tokens_.peek();
            if (word.kind != TokenKind::String) break;
            if (word.text == "CASE_INSENSITIVE") node.ignore_case = true;
            else if (word.text == "CASE_SENSITIVE") node.ignore_case = false;
            else if (word.text == "EXACT_MATCH") node.exact = true;
            else if (word.text == "EVALUATE_REGEXP") node.exact = false;
            else break;
            tokens_.drop();
        }
        node.from = string();
        node.to = string();
        if (tokens_.at(TokenKind::LParen)) node.count.push_back(operand());
        return {std::move(node)};
    }
    if (keyword == TokenKind::ReplaceBcsBlock) return two_strings<P::ReplaceBcsBlock>(*this);
    if (keyword == TokenKind::ReplaceBcsBlockRegexp)
        return two_strings<P::ReplaceBcsBlockRegexp>(*this);
    if (keyword == TokenKind::ApplyBcsPatch) return {P::ApplyBcsPatch{string()}};
    if (keyword == TokenKind::WriteByte) return two_expressions<P::WriteByte>(*this);
    if (keyword == TokenKind::WriteShort) return two_expressions<P::WriteShort>(*this);
    if (keyword == TokenKind::WriteLong) return two_expressions<P::WriteLong>(*this);
    if (keyword == TokenKind::ReadByte) return read_with_else<P::ReadByte>(*this);
    if (keyword == TokenKind::ReadShort) return read_with_else<P::ReadShort>(*this);
    if (keyword == TokenKind::ReadLong) return read_with_else<P::ReadLong>(*this);
    if (keyword == TokenKind::WriteAscii) {
        // The length is optional and has two spellings, #8 and (8); with neither, the list stays
        // empty.
        P::WriteAscii node;
        node.offset = expression();
        node.text = string();
        // `#N` here is a length, not a string reference.
        if (tokens_.at(TokenKind::StringRef))
            node.length.push_back({Tp2Expr::Value{std::to_string(tokens_.take().number), 0}});
        else if (tokens_.at(TokenKind::LParen))
            node.length.push_back(operand());
        return {std::move(node)};
    }
    if (keyword == TokenKind::InsertBytes) return two_expressions<P::InsertBytes>(*this);
    if (keyword == TokenKind::DeleteBytes) return two_expressions<P::DeleteBytes>(*this);
    // SET_2DA_ENTRY, the last keyword begins_patch accepts.
    P::Set2daEntry entry;
    // The order is fixed: SET_2DA_ENTRY 2 3 5 x gives row 2, column 3, a required column count of
    // 5 and the value x.
    entry.row = expression();
    entry.column = expression();
    entry.required_columns = expression();
    entry.value = string();
    return {std::move(entry)};
}

std::vector<CopyCondition> Tp2Grammar::conditions() {
    std::vector<CopyCondition> list;
    // A pass reads one condition, and the first token that opens none ends the loop and stays in
    // the stream. IF a IF_SIZE_IS 100 gives two entries in that order; with no condition the list
    // is empty.
    for (;;) {
        CopyCondition condition;
        if (tokens_.accept(TokenKind::If))
            condition.node = CopyCondition::IfContains{string()};
        else if (tokens_.accept(TokenKind::Unless))
            condition.node = CopyCondition::UnlessContains{string()};
        else if (tokens_.accept(TokenKind::IfSizeIs))
            condition.node = CopyCondition::IfSizeIs{int64_number()};
        else if (tokens_.accept(TokenKind::IfEval))
            condition.node = CopyCondition::IfEval{expression()};
        else
            return list;
        list.push_back(std::move(condition));
    }
}

}  // namespace mirel::installer::detail
