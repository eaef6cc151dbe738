// The BAF grammar, one token of look-ahead. Each trigger and action is compiled while its
// closing parenthesis is the current token, so that its reports point there (the object of a
// TriggerOverride: the comma after it).

#include "base/channel.h"
#include "base/failure.h"
#include "base/text.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_lexer.h"

namespace mirel::scripts {

namespace {

// Deeper nesting than this cannot name an object (five functions at most) and would only
// exhaust the stack.
constexpr int max_nesting = 256;

// A recursive descent parser in which token is the next token not yet consumed. A method expects
// the first token of its construct there and leaves the one after the construct, except
// arguments(), which stops on the closing parenthesis. Errors leave by exception, without
// recovery. Each instance serves one call of script, compiled, triggers or actions, since that
// call uses up the buffer.
class BafParser {
  public:
    BafParser(const ScriptGame& game, const std::shared_ptr<LexerBuffer>& buffer)
        : game(game), lexer(buffer) {
        // The look-ahead is filled here, so a lexing failure in the first token already comes out
        // of the constructor.
        token = lexer.next();
    }

    // The loop ends at the first token that is not IF, and expect_end rejects that token unless
    // the input is used up. Empty input gives an empty script.
    BcsScript script() {
        BcsScript script;
        while (token.kind == BafToken::If) script.push_back(block());
        expect_end();
        return script;
    }

    // source_size: the length of the script's text; its BCS text is about three times as long.
    std::string compiled(bool has_subrace_ids, size_t source_size) {
        // Accepts the same grammar as script(), but writes each block as soon as it is parsed, so
        // that one block at a time is held in memory. A syntax error throws past the return, and
        // the caller gets no partial text.
        std::string out;
        out.reserve(3 * source_size);
        append_bcs_start(out);
        while (token.kind == BafToken::If) append_bcs_block(has_subrace_ids, out, block());
        expect_end();
        append_bcs_end(out);
        return out;
    }

    // A bare list without IF and THEN, running to the end of the input. One call of trigger may
    // append two entries, which is why it takes the list instead of returning a value.
    std::vector<BcsTrigger> triggers() {
        std::vector<BcsTrigger> list;
        while (token.kind != BafToken::End) trigger(list);
        return list;
    }

    std::vector<BcsAction> actions() {
        std::vector<BcsAction> list;
        while (token.kind != BafToken::End) list.push_back(action());
        return list;
    }

  private:
    [[noreturn]] void syntax_error() { parse_error("syntax error"); }
    void shift() { token = lexer.next(); }
    void expect(BafToken kind) {
        if (token.kind != kind) syntax_error();
        shift();
    }
    void expect_end() {
        if (token.kind != BafToken::End) syntax_error();
    }
    // The text is copied before shift replaces the token it belongs to.
    std::string word() {
        if (token.kind != BafToken::Word) syntax_error();
        std::string text(token.text);
        shift();
        return text;
    }

    // Input that ends before THEN cannot keep the trigger loop running, because trigger then finds
    // no word and reports a syntax error. Blocks without triggers or without responses are
    // accepted.
    CondResponse block() {
        CondResponse block;
        expect(BafToken::If);
        while (token.kind != BafToken::Then) trigger(block.triggers);
        shift();
        while (token.kind == BafToken::Response) block.responses.push_back(response());
        expect(BafToken::EndKeyword);
        return block;
    }

    // A trigger, or TriggerOverride(object, trigger), which the games hold as two triggers:
    // NextTriggerObject(object), never negated, then the inner trigger carrying the negation of
    // either side (both cancel out). OR counts stay as written: the engine does not count the
    // first of the two.
    void trigger(std::vector<BcsTrigger>& out, bool outer_negated = false, int depth = 0) {
        bool negated = token.kind == BafToken::Bang;
        if (negated) shift();
        // An exclusive or of the two sides. In !TriggerOverride(x, !T()) the inner call gets
        // outer_negated true and sees its own !, and true != true leaves T plain.
        negated = negated != outer_negated;
        std::string name = word();
        if (is_trigger_override(name)) {
            // Counts TriggerOverride within TriggerOverride only; functions nested inside an
            // argument are counted separately by argument(), from 0 again.
            if (depth > max_nesting) parse_error("arguments nested too deeply");
            expect(BafToken::LeftParen);
            std::vector<BafArg> object{argument(0)};
            if (token.kind != BafToken::Comma) syntax_error();
            // Appended before the inner trigger is parsed, because the pair has to stand in this
            // order in the list.
            out.push_back(compile_trigger(game, false, "NextTriggerObject", object));
            shift();
            trigger(out, negated, depth + 1);
            if (token.kind != BafToken::RightParen) syntax_error();
            shift();
            return;
        }
        std::vector<BafArg> args = arguments();
        out.push_back(compile_trigger(game, negated, name, args));
        shift();
    }

    // The lexer has no keyword for TriggerOverride, so it arrives as an ordinary word and is told
    // apart here, ignoring case.
    static bool is_trigger_override(std::string_view name) {
        constexpr std::string_view kName = "TRIGGEROVERRIDE";
        if (name.size() != kName.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (ascii_upper(name[i]) != kName[i]) return false;
        return true;
    }

    BcsResponse response() {
        BcsResponse response;
        expect(BafToken::Response);
        expect(BafToken::Hash);
        if (token.kind != BafToken::Integer) syntax_error();
        response.weight = token.value;
        shift();
        // An action starts with one of these two tokens. Anything else ends the list, and block()
        // then decides whether another RESPONSE or END follows.
        while (token.kind == BafToken::Word || token.kind == BafToken::ActionOverride) {
            response.actions.push_back(action());
        }
        return response;
    }

    BcsAction action() {
        if (token.kind != BafToken::ActionOverride) {
            std::string name = word();
            std::vector<BafArg> args = arguments();
            BcsAction action = compile_action(game, name, args);
            shift();
            return action;
        }
        // ActionOverride(actor, action): the actor is parsed first but applied last, since
        // compile_action must first make the record that it goes into.
        shift();
        expect(BafToken::LeftParen);
        BafArg actor = argument(0);
        expect(BafToken::Comma);
        std::string name = word();
        std::vector<BafArg> args = arguments();
        BcsAction action = compile_action(game, name, args);
        apply_action_override(game, actor, action);
        shift();
        // The outer closing parenthesis is consumed when present, but not demanded.
        if (token.kind == BafToken::RightParen) shift();
        return action;
    }

    // "(" [arg ("," arg)*] ")", leaving the closing parenthesis as the current token.
    std::vector<BafArg> arguments() {
        std::vector<BafArg> args;
        expect(BafToken::LeftParen);
        // Returns with the parenthesis still current, just as the path below does. Once a comma is
        // read, another argument must follow, so (a,) is a syntax error.
        if (token.kind == BafToken::RightParen) return args;
        // Most prototypes take up to four: one allocation instead of three.
        args.reserve(4);
        args.push_back(argument(0));
        while (token.kind == BafToken::Comma) {
            shift();
            args.push_back(argument(0));
        }
        if (token.kind != BafToken::RightParen) syntax_error();
        return args;
    }

    // The current token decides the kind of argument; only a word needs a look at the token after
    // it, where a parenthesis makes it a function instead of a symbol. On return the whole
    // argument has been consumed.
    BafArg argument(int depth) {
        if (depth > max_nesting) parse_error("arguments nested too deeply");
        if (token.kind == BafToken::Word) {
            std::string text(token.text);
            shift();
            if (token.kind != BafToken::LeftParen) return BafArg{BafSymbol{std::move(text)}};
            shift();
            // Empty parentheses stand for Myself, so LastSeenBy() gives the same result as
            // LastSeenBy(Myself).
            auto inner = std::make_shared<BafArg>(token.kind == BafToken::RightParen
                                                      ? BafArg{BafSymbol{"Myself"}}
                                                      : argument(depth + 1));
            expect(BafToken::RightParen);
            return BafArg{BafCompound{std::move(text), std::move(inner)}};
        }
        if (token.kind == BafToken::Integer) {
            int32_t value = token.value;
            shift();
            return BafArg{value};
        }
        if (token.kind == BafToken::String) {
            std::string text(token.text);
            shift();
            return BafArg{BafString{std::move(text)}};
        }
        if (token.kind == BafToken::TildeString) return BafArg{tilde_string()};
        if (token.kind == BafToken::TraRef) {
            int32_t number = token.value;
            // A game without a resolve function is treated like a reference that has no strref.
            // The shift waits until after the check, so that the report points at the reference
            // itself.
            auto strref = game.resolve ? game.resolve(dialogue::TraRef{number}) : std::nullopt;
            if (!strref) {
                parse_error(
                    format("unable to resolve translation string @%ld", static_cast<long>(number)));
            }
            shift();
            return BafArg{*strref};
        }
        if (token.kind == BafToken::LeftBracket) return BafArg{bracket()};
        syntax_error();
    }

    // ~text~ [sound] [~female text~ [sound]], as a strref.
    int32_t tilde_string() {
        dialogue::LocalString literal;
        literal.text = std::string(token.text);
        shift();
        literal.sound = sound();
        // Without a female part, the first text and sound serve for both. A female part replaces
        // the two together: ~a~ [S1] ~b~ ends with an empty female sound, not S1.
        literal.female_text = literal.text;
        literal.female_sound = literal.sound;
        if (token.kind == BafToken::TildeString) {
            literal.female_text = std::string(token.text);
            shift();
            literal.female_sound = sound();
        }
        BafState& state = baf_state();
        // Recorded before the lookup, so that literals without a strref are collected too.
        if (state.literals) state.literals->add(literal);
        auto strref = game.resolve ? game.resolve(dialogue::Literal{literal}) : std::nullopt;
        if (strref) return *strref;
        // With this flag set, an unresolved text becomes strref 0 instead of an error.
        if (state.allow_unresolved_strings) return 0;
        parse_error(format("unable to resolve TLK string ~%s~", literal.text.c_str()));
    }

    std::string sound() {
        if (token.kind != BafToken::LeftBracket) return std::string();
        shift();
        std::string name = word();
        expect(BafToken::RightBracket);
        return name;
    }

    // Serves points such as [100.200] and object specifiers alike, without telling them apart; the
    // lexer has no decimals, so 100.200 arrives as integer, dot, integer. ANYONE is stored as 0,
    // and [] gives no elements. Each dot must be followed by another element.
    BafBracket bracket() {
        BafBracket bracket;
        expect(BafToken::LeftBracket);
        if (token.kind == BafToken::RightBracket) {
            shift();
            return bracket;
        }
        for (;;) {
            if (token.kind == BafToken::Integer) {
                bracket.elements.emplace_back(token.value);
            } else if (token.kind == BafToken::Anyone) {
                bracket.elements.emplace_back(int32_t{0});
            } else if (token.kind == BafToken::Word) {
                bracket.elements.emplace_back(std::string(token.text));
            } else {
                syntax_error();
            }
            shift();
            if (token.kind != BafToken::Dot) break;
            shift();
        }
        expect(BafToken::RightBracket);
        return bracket;
    }

    // Borrowed from the caller, so it must outlive the parser.
    const ScriptGame& game;
    BafLexer lexer;
    BafLexeme token;
};

}  // namespace

BcsScript parse_baf_script(const ScriptGame& game, const std::shared_ptr<LexerBuffer>& buffer) {
    return BafParser(game, buffer).script();
}

std::string compile_baf_script(const ScriptGame& game, const std::shared_ptr<LexerBuffer>& buffer,
                               bool has_subrace_ids) {
    return BafParser(game, buffer).compiled(has_subrace_ids, buffer->text.size());
}

std::vector<BcsTrigger> parse_baf_triggers(const ScriptGame& game,
                                           const std::shared_ptr<LexerBuffer>& buffer) {
    return BafParser(game, buffer).triggers();
}

std::vector<BcsAction> parse_baf_actions(const ScriptGame& game,
                                         const std::shared_ptr<LexerBuffer>& buffer) {
    return BafParser(game, buffer).actions();
}

}  // namespace mirel::scripts
