#include "dialogue/script_check.h"

#include <gtest/gtest.h>

#include <string>

#include "dialogue/d_fixture.h"
#include "language/lexer.h"
#include "language/translation.h"
#include "resources/tlk.h"

namespace mirel::dialogue {
namespace {

using d_testing::capturing;

enum class Kind { Trigger, Action };

std::string verify(Kind kind, const std::string& text) {
    return kind == Kind::Trigger ? verify_trigger_text(text) : verify_action_text(text);
}

// An outer source whose current token is the script text, as when a D file is being read.
struct OuterSource {
    std::shared_ptr<LexerBuffer> buffer;
    Token text;
    explicit OuterSource(const std::string& source) {
        buffer = start_from_text("x.d", source);
        Lexer lexer(buffer);
        for (Token t = lexer.next(); t.kind != TokenKind::Eof; t = lexer.next()) {
            text = t;
            if (t.kind == TokenKind::String) break;
        }
    }
    ~OuterSource() { pop_context(); }
};

class ScriptCheck : public d_testing::LoadedGame {};

TEST_F(ScriptCheck, TextsComeBackInPrintedForm) {
    struct Case {
        Kind kind;
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        {Kind::Trigger, "See(Player1)  \n  True()", "See(Player1)\nTrue()\n"},
        {Kind::Trigger, "!see(player1)", "!See(Player1)\n"},
        {Kind::Trigger, "Global(\"x\",\"GLOBAL\",1)", "Global(\"x\",\"GLOBAL\",1)\n"},
        // No OR indentation outside a block.
        {Kind::Trigger, "OR(2) True() See(Myself)", "OR(2)\nTrue()\nSee(Myself)\n"},
        {Kind::Trigger, "", ""},
        // Comments stay off: no talk-table text after a strref, no creature name.
        {Kind::Action, "DisplayString(Myself,~String 2~)", "DisplayString(Myself,2)\n"},
        {Kind::Action, "CreateCreature(\"OGRE\",[10.20],0) Wait(0x10)",
         "CreateCreature(\"OGRE\",[10.20],0)\nWait(16)\n"},
        {Kind::Action, "ActionOverride(Player1,Wait(3)", "ActionOverride(Player1,Wait(3))\n"},
        {Kind::Action, "SetGlobal(\"x\",\"GLOBAL\",1)", "SetGlobal(\"x\",\"GLOBAL\",1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OuterSource outer("IF ~text~");
        std::string screen;
        EXPECT_EQ(capturing(&screen, [&] { return verify(c.kind, c.text); }), c.printed);
        EXPECT_EQ(screen, "");
    }
    EXPECT_EQ(log_warnings(), "");
}

TEST_F(ScriptCheck, TextArgumentsBecomeStrrefs) {
    add_translation(7, Literal{single_local_string("String 3", "")});
    add_translation(8, Literal{single_local_string("Also new", "")});
    OuterSource outer("DO ~text~");
    std::string screen;
    std::string printed = capturing(&screen, [&] {
        return verify_action_text(
            "DisplayString(Myself,~Brand new~) DisplayString(Myself,@7) "
            "DisplayString(Myself,@8) DisplayString(Myself,~Brand new~)");
    });
    // An existing text is reused; new ones are queued once, from the end of the talk table.
    EXPECT_EQ(printed,
              "DisplayString(Myself,5)\nDisplayString(Myself,3)\nDisplayString(Myself,6)\n"
              "DisplayString(Myself,5)\n");
    const auto& queue = resources::strings_to_add().queue;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].text, "Brand new");
    EXPECT_EQ(queue[1].text, "Also new");
}

// Every problem leaves the text as written with one line in the log; problems of the script
// grammar are also reported on the screen, as warnings placed in the outer source.
TEST_F(ScriptCheck, UnreadableTextsStayAsWritten) {
    struct Case {
        Kind kind;
        const char* text;
        const char* screen;
    };
    const Case cases[] = {
        {Kind::Trigger, "Nope()",
         "\n[trigger list near line 2, column 8 of x.d] PARSE WARNING at line 2 column 8-8\n"
         "Near Text: )\n\t[Nope] not found in TRIGGER.IDS\n"},
        {Kind::Trigger, "See(Player1",
         "\n[trigger list near line 2, column 8 of x.d] PARSE WARNING at line 2 column 14-13\n"
         "Near Text: \n\tsyntax error\n"},
        {Kind::Action, "Wait(1) Dance()",
         "\n[action list near line 2, column 8 of x.d] PARSE WARNING at line 2 column 17-17\n"
         "Near Text: )\n\t[Dance] not found in ACTION.IDS\n"},
        // Failures of the compiler that have no positioned report.
        {Kind::Trigger, "See(Nobody)", ""},
        {Kind::Action, "Wait(1) $", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OuterSource outer("IF\n  ~abc~ THEN");
        std::string screen;
        EXPECT_EQ(capturing(&screen, [&] { return verify(c.kind, c.text); }), c.text);
        EXPECT_EQ(screen, c.screen);
        // The nested context is gone again.
        EXPECT_EQ(current_context().file_name, "x.d");
    }
    EXPECT_EQ(log_warnings(),
              "WARNING: cannot verify trigger ~Nope()~: [Nope] not found in TRIGGER.IDS\n"
              "WARNING: cannot verify trigger ~See(Player1~: syntax error\n"
              "WARNING: cannot verify action ~Wait(1) Dance()~: [Dance] not found in ACTION.IDS\n"
              "WARNING: cannot verify trigger ~See(Nobody)~: not found\n"
              "WARNING: cannot verify action ~Wait(1) $~: lexing: empty token\n");
}

// A text kept as written does not use the strings read from it: they are not queued, and the
// ones queued before stay as they were.
TEST_F(ScriptCheck, FailedTextQueuesNoStrings) {
    OuterSource outer("DO ~text~");
    std::string screen;
    capturing(&screen, [&] {
        verify_action_text("DisplayString(Myself,~Kept~)");
        EXPECT_EQ(verify_action_text("DisplayString(Myself,~Dropped~) Dance()"),
                  "DisplayString(Myself,~Dropped~) Dance()");
        EXPECT_EQ(verify_action_text("DisplayString(Myself,~Next~)"), "DisplayString(Myself,6)\n");
    });
    const auto& queue = resources::strings_to_add().queue;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].text, "Kept");
    EXPECT_EQ(queue[1].text, "Next");
}

// A report the compiler recovers from is a warning on the screen; the text is still printed.
TEST_F(ScriptCheck, RecoveredReportsStillGiveThePrintedForm) {
    OuterSource outer("DO ~abc~");
    std::string screen;
    EXPECT_EQ(capturing(&screen, [&] { return verify_action_text("Wait(1,2)"); }), "Wait(1)\n");
    EXPECT_EQ(screen,
              "\n[action list near line 1, column 8 of x.d] PARSE WARNING at line 1 column 11-11\n"
              "Near Text: )\n\tToo many arguments to [Wait]. Recovering.\n");
    EXPECT_EQ(log_warnings(), "");
}

// Without a game nothing can be checked: one log line per text, nothing on the screen.
TEST_F(ScriptCheck, WithoutAGameTextsStayAsWritten) {
    resources::game_settings().loaded = nullptr;
    OuterSource outer("IF ~abc~");
    std::string screen;
    capturing(&screen, [&] {
        EXPECT_EQ(verify_trigger_text("See(Player1)"), "See(Player1)");
        EXPECT_EQ(verify_action_text("DisplayString(Myself,~New~)"), "DisplayString(Myself,~New~)");
    });
    EXPECT_EQ(screen, "");
    EXPECT_TRUE(resources::strings_to_add().queue.empty());
    EXPECT_EQ(log_warnings(),
              "WARNING: cannot verify trigger ~See(Player1)~: no game loaded\n"
              "WARNING: cannot verify action ~DisplayString(Myself,~New~)~: no game loaded\n");
}

}  // namespace
}  // namespace mirel::dialogue
