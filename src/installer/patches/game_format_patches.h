// The patches beyond plain byte writes: function calls and inclusion on the current buffer,
// scratch buffers, strings in the buffer, 2DA reads, and the creature and store patches. Every
// patch that writes a game format checks the fields it uses against the buffer before it changes
// anything, and fails with a message naming the patch otherwise.
#pragma once

#include <string>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

// One overload per patch form.
#define MIREL_EXTENDED_PATCHES(X)                                                           \
    X(Launch) X(Local) X(Include) X(WithScope) X(InnerAction) X(InnerPatch) X(ReadAscii) X(ReadSigned) \
    X(SayEvaluated) X(EvaluateBuffer) X(AppendFile) X(Count2da) X(Read2daEntry) X(Insert2daRow) \
    X(PrettyPrint2da) X(Read2daEntriesNow) X(Read2daEntryFormer) X(GetOffsetArray)            \
    X(CountRegexpInstances) X(ReplaceEvaluate) X(AddCreItem) \
    X(RemoveCreItem) X(AddStoreItem) X(RemoveStoreItem) X(DecompileAndPatch) X(ScriptConvert) \
    X(AddCreSpell) X(AddMapNote) X(Set2daEntryLater) X(Set2daEntriesNow) X(GetStrref)        \
    X(ReadStrref) X(LookupIdsSymbol) X(Decompress) X(CompressReplace) X(DialogConvert)

#define MIREL_DECLARE_PATCH(Form) \
    void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::Form& p);
MIREL_EXTENDED_PATCHES(MIREL_DECLARE_PATCH)
#undef MIREL_DECLARE_PATCH

// WRITE_ASCII and its evaluated, terminated and sized forms.
void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::WriteAscii& p);

// The words of a 2DA line for these patches: split at blanks, tabs and carriage returns.
std::vector<std::string_view> table_words(std::string_view line);
// The lines that have at least `required` words, as their words.
std::vector<std::vector<std::string_view>> table_rows(std::string_view text, int32_t required);

}  // namespace mirel::installer
