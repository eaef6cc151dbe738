// The syntax tree of a TP2 file: one mod, with its header, languages and components. The parser
// (tp2_parser.h) builds it; the installer only reads it. Tagged variants are std::variant of small
// structs nested in the type they belong to (Tp2Action::Copy, Tp2Expr::Add, ...), in the order the
// installer names them.
#pragma once

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "language/string_source.h"

namespace mirel::installer {

using dialogue::StringSource;

// An owned value of a type that contains itself (an operand of an expression), copied deeply so
// that the tree keeps plain value semantics. A default Box holds a default T, so T's default must
// be a leaf; a moved-from Box may only be assigned to or destroyed.
template <typename T>
class Box {
  public:
    Box() : value_(std::make_unique<T>()) {}
    // Implicit, so that an operand can be written as the value itself.
    Box(const T& value) : value_(std::make_unique<T>(value)) {}
    Box(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : value_(std::make_unique<T>(*other.value_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) value_ = std::make_unique<T>(*other.value_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    // Lets a visitor written for T take a case that the tree keeps boxed.
    operator const T&() const { return *value_; }
    bool operator==(const Box& other) const { return *value_ == *other.value_; }

  private:
    std::unique_ptr<T> value_;
};

// Two owned operands in one allocation, with Box's value semantics: most nodes of a value are
// the two-operand ones, so this halves what building and freeing them costs.
template <typename T>
class BoxPair {
  public:
    BoxPair() : value_(std::make_unique<Pair>()) {}
    BoxPair(T&& a, T&& b) : value_(new Pair{std::move(a), std::move(b)}) {}
    BoxPair(const BoxPair& other) : value_(std::make_unique<Pair>(*other.value_)) {}
    BoxPair(BoxPair&&) noexcept = default;
    BoxPair& operator=(const BoxPair& other) {
        if (this != &other) value_ = std::make_unique<Pair>(*other.value_);
        return *this;
    }
    BoxPair& operator=(BoxPair&&) noexcept = default;
    ~BoxPair() = default;

    const T& first() const { return value_->first; }
    const T& second() const { return value_->second; }
    bool operator==(const BoxPair& other) const {
        return first() == other.first() && second() == other.second();
    }

  private:
    struct Pair {
        T first, second;
    };
    std::unique_ptr<Pair> value_;
};

// The operators of values. Each has one row in the parser's binding table and one case in the
// evaluator; And and Or evaluate their right operand only when it decides the result.
enum class BinaryOp : uint8_t {
    Or, And, Equal, NotEqual, Less, LessEq, Greater, GreaterEq, BOr, BXor, BAnd, Shl, Shr, Sar,
    Add, Sub, Mul, Div, Mod, Pow
};
enum class UnaryOp : uint8_t { Not, BNot, Neg };
// The comparisons of two texts.
enum class StrOp : uint8_t {
    Equal, EqualCase, Compare, CompareCase, MatchesRegexp, ContainsRegexp
};
// GAME_IS, GAME_INCLUDES, ENGINE_IS.
enum class GameTestKind : uint8_t { GameIs, GameIncludes, EngineIs };
// The tests of files and resources that take a name and at most one further text.
enum class FileTestKind : uint8_t {
    FileExists, FileExistsInGame, DirectoryExists, FileMd5, FileContains, FileContainsEvaluated,
    ResourceContains
};
// Values read from the file being patched, or from the run, that take no operand.
enum class RunValue : uint8_t { SourceSize, BufferLength, This, NextStrref };
// The forms that test or measure one text.
enum class TextTestKind : uint8_t { StringLength, IsAnInt, VariableIsSet };

struct Tp2Expr;
struct Tp2Action;

// A text as written, with the number of EVAL words before it (each adds a round of substitution).
struct Tp2Text {
    std::string text;
    int eval_count = 0;
    bool operator==(const Tp2Text&) const = default;
};

// $name(key...): the variable name_key..., its keys recorded in the array's key list.
struct Tp2ArrayRef {
    Tp2Text name;
    std::vector<Tp2Text> keys;
    bool operator==(const Tp2ArrayRef&) const = default;
};

// A value: an integer, a name, a text, or a form computed from them.
struct Tp2Expr {
    // No default member initializers: the first case must be default-constructible while the
    // enclosing type is still incomplete.
    struct Value {
        std::string text;
        int eval_count;
        bool operator==(const Value&) const = default;
    };
    struct Unary {
        UnaryOp op = UnaryOp::Not;
        Box<Tp2Expr> e;
        bool operator==(const Unary&) const = default;
    };
    struct Binary {
        BinaryOp op = BinaryOp::Add;
        BoxPair<Tp2Expr> operands;
        const Tp2Expr& a() const { return operands.first(); }
        const Tp2Expr& b() const { return operands.second(); }
        bool operator==(const Binary&) const = default;
    };
    struct Conditional {
        Box<Tp2Expr> test, then_expr, else_expr;
        bool operator==(const Conditional&) const = default;
    };
    // The operands are single texts: a Value or an ArrayRef.
    struct StrCompare {
        StrOp op = StrOp::Equal;
        BoxPair<Tp2Expr> operands;
        const Tp2Expr& a() const { return operands.first(); }
        const Tp2Expr& b() const { return operands.second(); }
        bool operator==(const StrCompare&) const = default;
    };
    using ArrayRef = Tp2ArrayRef;
    struct GameTest {
        GameTestKind kind = GameTestKind::GameIs;
        Tp2Text keys;
        bool operator==(const GameTest&) const = default;
    };
    struct FileTest {
        FileTestKind kind = FileTestKind::FileExists;
        Tp2Text name;
        Tp2Text extra;  // the digest of FILE_MD5, the pattern of the CONTAINS forms
        bool operator==(const FileTest&) const = default;
    };
    struct FileSize {
        Tp2Text name;
        Box<Tp2Expr> size;
        bool operator==(const FileSize&) const = default;
    };
    struct ModIsInstalled {
        Tp2Text tp2_file, component;
        bool operator==(const ModIsInstalled&) const = default;
    };
    // BYTE_AT and its relatives.
    struct BufferRead {
        int width = 1;
        bool is_signed = false;
        Box<Tp2Expr> offset;
        bool operator==(const BufferRead&) const = default;
    };
    struct Run {
        RunValue kind = RunValue::SourceSize;
        bool operator==(const Run&) const = default;
    };
    // INDEX, RINDEX, INDEX_BUFFER, RINDEX_BUFFER.
    struct Index {
        bool reverse = false;
        bool in_buffer = false;
        bool ignore_case = false;
        bool exact = false;
        Tp2Text pattern;
        Tp2Text text;  // INDEX and RINDEX only
        std::vector<Tp2Expr> start;  // none or one
        bool operator==(const Index&) const = default;
    };
    struct TextTest {
        TextTestKind kind = TextTestKind::StringLength;
        Box<Tp2Expr> operand;  // a Value or an ArrayRef
        bool operator==(const TextTest&) const = default;
    };
    struct IdsOfSymbol {
        Tp2Text file, symbol;
        bool operator==(const IdsOfSymbol&) const = default;
    };
    struct ResolveStrRef {
        StringSource text;
        bool operator==(const ResolveStrRef&) const = default;
    };
    struct Random {
        Box<Tp2Expr> low, high;
        bool operator==(const Random&) const = default;
    };
    // STATE_WHICH_SAYS text [IN tra_file] FROM dialogue.
    struct StateWhichSays {
        StringSource text;
        std::optional<Tp2Text> tra_file;
        Tp2Text dialogue;
        bool operator==(const StateWhichSays&) const = default;
    };
    // VALID_SCRIPT_ACTIONS and VALID_SCRIPT_TRIGGERS.
    struct ValidScript {
        bool triggers = false;
        Tp2Text text;
        bool operator==(const ValidScript&) const = default;
    };

    // The cases several times larger than a value are boxed, so that every operand is small.
    std::variant<Value, Unary, Binary, Conditional, StrCompare, ArrayRef, GameTest, Box<FileTest>,
                 FileSize, Box<ModIsInstalled>, BufferRead, Run, Box<Index>, TextTest,
                 Box<IdsOfSymbol>, Box<ResolveStrRef>, Random, Box<StateWhichSays>, ValidScript>
        node;
    bool operator==(const Tp2Expr&) const = default;
};

// The name an assignment or a loop writes: a variable (by the rules of target names) or an
// array element.
struct Tp2Target {
    Tp2Text name;
    std::vector<Tp2Text> keys;  // an array element when not empty
    bool is_element = false;
    bool operator==(const Tp2Target&) const = default;
};

// One text of SPRINT and the messages: a string source (@n, #n or a literal), an EVAL string or
// an array element.
struct Tp2TextPart {
    StringSource source;
    int eval_count = 0;
    std::vector<Tp2ArrayRef> element;  // none or one: the text is this element's value
    bool operator==(const Tp2TextPart&) const = default;
};

enum class AssignOp : uint8_t { Set, Add, Sub, Mul, Div, BAnd, BOr };
enum class MessageKind : uint8_t { Fail, Warn, Print, Log, Abort };

// The forms that are the same as an action (OUTER_SET, ACTION_DEFINE_ARRAY, ...) and as a patch
// (SET, DEFINE_ARRAY, ...), none of which holds a list of its own.
struct Tp2Statement {
    struct Assign {
        Tp2Target target;
        AssignOp op = AssignOp::Set;
        Tp2Expr value;
        bool operator==(const Assign&) const = default;
    };
    // SPRINT and TEXT_SPRINT: the parts joined by "^".
    struct Sprint {
        Tp2Target target;
        std::vector<Tp2TextPart> parts;
        bool operator==(const Sprint&) const = default;
    };
    struct Snprint {
        Tp2Expr count;
        Tp2Target target;
        Tp2TextPart text;
        bool operator==(const Snprint&) const = default;
    };
    struct Sprintf {
        Tp2Target target;
        std::string format;
        std::vector<Tp2Expr> values;
        bool operator==(const Sprintf&) const = default;
    };
    struct DefineArray {
        Tp2Text name;
        std::vector<Tp2Text> values;
        bool operator==(const DefineArray&) const = default;
    };
    struct AssocEntry {
        std::vector<Tp2Text> keys;
        Tp2Text value;
        bool operator==(const AssocEntry&) const = default;
    };
    struct DefineAssociativeArray {
        Tp2Text name;
        std::vector<AssocEntry> entries;
        bool operator==(const DefineAssociativeArray&) const = default;
    };
    struct ClearArray {
        Tp2Text name;
        bool operator==(const ClearArray&) const = default;
    };
    struct SortArrayIndices {
        Tp2Text name;
        bool numerically = false;
        bool operator==(const SortArrayIndices&) const = default;
    };
    struct ChangeCase {
        Tp2Target target;
        bool upper = false;
        bool operator==(const ChangeCase&) const = default;
    };
    struct Message {
        MessageKind kind = MessageKind::Print;
        Tp2TextPart text;
        bool operator==(const Message&) const = default;
    };
    struct Silent {
        bool on = true;
        bool operator==(const Silent&) const = default;
    };

    // Boxed: SNPRINT is rare and twice the size of an assignment.
    std::variant<Assign, Sprint, Box<Snprint>, Sprintf, DefineArray, DefineAssociativeArray,
                 ClearArray, SortArrayIndices, ChangeCase, Message, Silent>
        node;
    bool operator==(const Tp2Statement&) const = default;
};

// The forms of control flow, the same for a list of actions and a list of patches (Item).
template <typename Item>
struct Tp2Control {
    // ACTION_IF / PATCH_IF; an ELSE IF chain is an else list of one If.
    struct If {
        Tp2Expr condition;
        std::vector<Item> then_list;
        std::vector<Item> else_list;
        bool operator==(const If&) const = default;
    };
    struct While {
        Tp2Expr condition;
        std::vector<Item> body;
        bool operator==(const While&) const = default;
    };
    struct For {
        std::vector<Item> init;
        Tp2Expr condition;
        std::vector<Item> step;
        std::vector<Item> body;
        bool operator==(const For&) const = default;
    };
    struct MatchCase {
        std::vector<Tp2Expr> values;
        std::vector<Tp2Expr> when;  // none or one
        std::vector<Item> body;
        bool operator==(const MatchCase&) const = default;
    };
    struct Match {
        Tp2Expr subject;
        std::vector<MatchCase> cases;
        std::vector<Item> default_list;
        bool operator==(const Match&) const = default;
    };
    struct ForEach {
        Tp2Target variable;
        std::vector<Tp2Text> items;
        std::vector<Item> body;
        bool operator==(const ForEach&) const = default;
    };
    struct PhpEach {
        Tp2Text array;
        Tp2Target key, value;
        std::vector<Item> body;
        bool operator==(const PhpEach&) const = default;
    };
    struct BashFor {
        Tp2Text directory, pattern;
        std::vector<Item> body;
        bool operator==(const BashFor&) const = default;
    };
};

// The parameters a function declares, and the arguments of a call. A definition's INT_VAR
// default is an expression and its STR_VAR default a string; a call's STR_VAR value is a text
// part (EVAL rounds, an array element). A value is absent when none is written.
struct Tp2IntParam {
    std::string name;
    std::vector<Tp2Expr> value;  // none or one
    bool operator==(const Tp2IntParam&) const = default;
};
struct Tp2StrParam {
    std::string name;
    std::vector<Tp2TextPart> value;  // none or one
    bool operator==(const Tp2StrParam&) const = default;
};
// RET and RET_ARRAY of a call: the caller's name and the function's name it is read from.
struct Tp2RetArg {
    Tp2Target target;
    std::string from;
    bool operator==(const Tp2RetArg&) const = default;
};
struct Tp2Arguments {
    std::vector<Tp2IntParam> int_vars;
    std::vector<Tp2StrParam> str_vars;
    std::vector<Tp2RetArg> rets;
    std::vector<Tp2RetArg> ret_arrays;
    bool operator==(const Tp2Arguments&) const = default;
};
enum class FunctionKind : uint8_t { Action, Patch, Dimorphic };
// LAF, LPF (and their long forms); LAM and LPM when `macro` is set (no arguments).
struct Tp2Call {
    std::string name;
    bool macro = false;
    Tp2Arguments arguments;
    bool operator==(const Tp2Call&) const = default;
};
// LOCAL_SET name = value and LOCAL_SPRINT name text: an assignment that a running macro undoes
// when it ends.
struct Tp2Local {
    Tp2Target target;
    bool sprint = false;
    std::vector<Tp2Expr> value;     // LOCAL_SET
    std::vector<Tp2TextPart> text;  // LOCAL_SPRINT
    bool operator==(const Tp2Local&) const = default;
};
// INCLUDE and PATCH_INCLUDE, with their REINCLUDE forms.
struct Tp2Include {
    std::vector<Tp2Text> files;
    bool reinclude = false;
    bool operator==(const Tp2Include&) const = default;
};

// GET_STRREF (the text), GET_STRREF_S (the sound) and GET_STRREF_F (the female text), also
// written with ACTION_ as actions.
enum class StrrefPart : uint8_t { Text, Sound, FemaleText };
struct Tp2GetStrref {
    StrrefPart part = StrrefPart::Text;
    Tp2Expr strref;
    Tp2Target target;
    bool operator==(const Tp2GetStrref&) const = default;
};
// LOOKUP_IDS_SYMBOL_OF_INT, also written with OUTER_ as an action.
struct Tp2LookupIdsSymbol {
    Tp2Target target;
    Tp2Text ids;
    Tp2Expr value;
    bool operator==(const Tp2LookupIdsSymbol&) const = default;
};

// A test that can veto a COPY, APPEND or APPEND_COL.
struct CopyCondition {
    struct IfContains {
        std::string text;
        bool operator==(const IfContains&) const = default;
    };
    struct UnlessContains {
        std::string text;
        bool operator==(const UnlessContains&) const = default;
    };
    struct IfSizeIs {
        int64_t size = 0;
        bool operator==(const IfSizeIs&) const = default;
    };
    struct IfEval {
        Tp2Expr expression;
        bool operator==(const IfEval&) const = default;
    };

    std::variant<IfContains, UnlessContains, IfSizeIs, IfEval> node;
    bool operator==(const CopyCondition&) const = default;
};

// A change to the bytes of a file being copied.
struct Tp2Patch {
    struct Say {
        Tp2Expr offset;
        StringSource text;
        bool operator==(const Say&) const = default;
    };
    struct Replace {
        std::string text;
        StringSource replacement;
        bool operator==(const Replace&) const = default;
    };
    // `from` is a regular expression unless `exact`; both texts are substituted first.
    struct ReplaceTextually {
        std::string from, to;
        bool ignore_case = false, exact = false;
        std::vector<Tp2Expr> count;  // none or one: the number of replacements required
        bool operator==(const ReplaceTextually&) const = default;
    };
    struct ReplaceBcsBlock {
        std::string old_file, new_file;
        bool operator==(const ReplaceBcsBlock&) const = default;
    };
    struct ReplaceBcsBlockRegexp {
        std::string old_file, new_file;
        bool operator==(const ReplaceBcsBlockRegexp&) const = default;
    };
    struct ApplyBcsPatch {
        std::string patch_file;
        bool operator==(const ApplyBcsPatch&) const = default;
    };
    // clang-format off
    struct WriteByte { Tp2Expr offset, value; bool operator==(const WriteByte&) const = default; };
    struct WriteShort { Tp2Expr offset, value; bool operator==(const WriteShort&) const = default; };
    struct WriteLong { Tp2Expr offset, value; bool operator==(const WriteLong&) const = default; };
    struct ReadByte { Tp2Expr offset; std::string variable; std::vector<Tp2Expr> otherwise; bool operator==(const ReadByte&) const = default; };
    struct ReadShort { Tp2Expr offset; std::string variable; std::vector<Tp2Expr> otherwise; bool operator==(const ReadShort&) const = default; };
    struct ReadLong { Tp2Expr offset; std::string variable; std::vector<Tp2Expr> otherwise; bool operator==(const ReadLong&) const = default; };
    // WRITE_ASCII; the E forms substitute the text, the T form adds a zero byte; a length pads
    // with zero bytes or cuts.
    struct WriteAscii {
        Tp2Expr offset; std::string text;
        bool evaluate = false, terminate = false;
        std::vector<Tp2Expr> length;  // none or one
        bool operator==(const WriteAscii&) const = default;
    };
    struct InsertBytes { Tp2Expr offset, count; bool operator==(const InsertBytes&) const = default; };
    struct DeleteBytes { Tp2Expr offset, count; bool operator==(const DeleteBytes&) const = default; };
    // clang-format on
    using Statement = Tp2Statement;
    using If = Tp2Control<Tp2Patch>::If;
    using While = Tp2Control<Tp2Patch>::While;
    using For = Tp2Control<Tp2Patch>::For;
    using Match = Tp2Control<Tp2Patch>::Match;
    using ForEach = Tp2Control<Tp2Patch>::ForEach;
    using PhpEach = Tp2Control<Tp2Patch>::PhpEach;
    using BashFor = Tp2Control<Tp2Patch>::BashFor;
    struct Set2daEntry {
        Tp2Expr row, column, required_columns;
        std::string value;
        bool operator==(const Set2daEntry&) const = default;
    };
    using Launch = Tp2Call;
    using Include = Tp2Include;
    using Local = Tp2Local;
    struct WithScope {
        std::vector<Tp2Patch> patches;
        bool operator==(const WithScope&) const = default;
    };
    struct InnerAction {
        std::vector<Tp2Action> actions;
        bool operator==(const InnerAction&) const;
    };
    // INNER_PATCH and INNER_PATCH_SAVE (a save target), INNER_PATCH_FILE (`is_file`).
    struct InnerPatch {
        std::vector<Tp2Target> save;  // none or one
        Tp2Text text;
        bool is_file = false;
        std::vector<Tp2Patch> patches;
        bool operator==(const InnerPatch&) const = default;
    };
    // READ_ASCII: `length` bytes (8 when none), cut at the first zero byte with NULL.
    struct ReadAscii {
        Tp2Expr offset;
        Tp2Target target;
        std::vector<Tp2Expr> length;
        std::vector<Tp2Text> otherwise;  // ELSE
        bool null_terminated = false;
        bool operator==(const ReadAscii&) const = default;
    };
    struct ReadSigned {
        int width = 1;
        Tp2Expr offset;
        Tp2Target target;
        std::vector<Tp2Expr> otherwise;  // ELSE
        bool operator==(const ReadSigned&) const = default;
    };
    struct SayEvaluated {
        Tp2Expr offset;
        Tp2Text text;
        bool operator==(const SayEvaluated&) const = default;
    };
    struct EvaluateBuffer {
        bool operator==(const EvaluateBuffer&) const = default;
    };
    struct AppendFile {
        Tp2Text file;
        bool evaluate = false;
        bool operator==(const AppendFile&) const = default;
    };
    // COUNT_2DA_COLS (no count), COUNT_2DA_ROWS.
    struct Count2da {
        bool rows = false;
        Tp2Expr required_columns;
        Tp2Target target;
        bool operator==(const Count2da&) const = default;
    };
    struct Read2daEntry {
        Tp2Expr row, column, required_columns;
        Tp2Target target;
        bool operator==(const Read2daEntry&) const = default;
    };
    // ADD_CRE_ITEM and REPLACE_CRE_ITEM.
    struct AddCreItem {
        bool replace = false;
        Tp2Text item;
        Tp2Expr charges[3];
        Tp2Text flags, slots;
        bool equip = false, two_handed = false, no_move = false;
        bool operator==(const AddCreItem&) const = default;
    };
    struct RemoveCreItem {
        std::vector<Tp2Text> items;
        bool all = false;  // REMOVE_CRE_ITEMS
        bool operator==(const RemoveCreItem&) const = default;
    };
    enum class StorePlace : uint8_t { First, Last, After, Before };
    struct AddStoreItem {
        bool overwrite = false;
        Tp2Text item;
        StorePlace place = StorePlace::First;
        Tp2Text place_items;
        Tp2Expr charges[3];
        Tp2Text flags;
        Tp2Expr stock;
        bool unlimited = false;
        bool operator==(const AddStoreItem&) const = default;
    };
    struct RemoveStoreItem {
        std::vector<Tp2Text> items;
        bool operator==(const RemoveStoreItem&) const = default;
    };
    // ADD_KNOWN_SPELL, and ADD_MEMORIZED_SPELL (`memorize`, with a count).
    struct AddCreSpell {
        bool memorize = false;
        Tp2Text spell;
        Tp2Expr level;  // the spell level minus 1
        Tp2Text type;
        std::vector<Tp2Expr> count;  // none or one
        bool operator==(const AddCreSpell&) const = default;
    };
    // SET_2DA_ENTRY_LATER: a change queued under `store`.
    struct Set2daEntryLater {
        Tp2Text store;
        Tp2Expr row, column;
        Tp2Text value;
        bool operator==(const Set2daEntryLater&) const = default;
    };
    // SET_2DA_ENTRIES_NOW: the changes queued under `store`, made on the lines of at least
    // `required_columns` words.
    struct Set2daEntriesNow {
        Tp2Text store;
        Tp2Expr required_columns;
        bool operator==(const Set2daEntriesNow&) const = default;
    };
    using GetStrref = Tp2GetStrref;
    using LookupIdsSymbol = Tp2LookupIdsSymbol;
    // READ_STRREF: the text of the strref held at offset.
    struct ReadStrref {
        Tp2Expr offset;
        Tp2Target target;
        std::vector<Tp2Text> otherwise;  // ELSE
        bool operator==(const ReadStrref&) const = default;
    };
    // DECOMPRESS_INTO_VAR (into a variable) and DECOMPRESS_REPLACE_FILE (into the buffer):
    // `length` bytes at offset inflated into exactly `size` bytes.
    struct Decompress {
        Tp2Expr offset, length, size;
        std::vector<Tp2Target> into;  // none: the buffer
        bool operator==(const Decompress&) const = default;
    };
    // COMPRESS_REPLACE_FILE: `length` bytes at offset deflated at `level` become the buffer.
    struct CompressReplace {
        Tp2Expr offset, length, level;
        bool operator==(const CompressReplace&) const = default;
    };
    // DECOMPILE_DLG_TO_D, COMPILE_D_TO_DLG.
    struct DialogConvert {
        bool compile = false;
        bool operator==(const DialogConvert&) const = default;
    };
    struct AddMapNote {
        Tp2Expr x, y;
        Tp2Text colour;
        StringSource text;
        bool operator==(const AddMapNote&) const = default;
    };
    struct Insert2daRow {
        Tp2Expr row, required_columns;
        Tp2Text text;
        bool operator==(const Insert2daRow&) const = default;
    };
    struct PrettyPrint2da {
        bool operator==(const PrettyPrint2da&) const = default;
    };
    // READ_2DA_ENTRIES_NOW and READ_2DA_ENTRY_FORMER.
    struct Read2daEntriesNow {
        Tp2Text store;
        Tp2Expr required_columns;
        bool operator==(const Read2daEntriesNow&) const = default;
    };
    struct Read2daEntryFormer {
        Tp2Text store;
        Tp2Expr row, column;
        Tp2Target target;
        bool operator==(const Read2daEntryFormer&) const = default;
    };
    // GET_OFFSET_ARRAY (no base) and GET_OFFSET_ARRAY2: offset field, count field, first-index
    // field (offset and size each) and the entry length.
    struct GetOffsetArray {
        Tp2Text array;
        std::vector<Tp2Expr> base;  // none or one
        std::vector<Tp2Expr> fields;  // seven
        bool operator==(const GetOffsetArray&) const = default;
    };
    struct CountRegexpInstances {
        bool ignore_case = false, exact = false;
        Tp2Text pattern;
        Tp2Target target;
        bool operator==(const CountRegexpInstances&) const = default;
    };
    struct ReplaceEvaluate {
        bool ignore_case = false;
        Tp2Text pattern;
        std::vector<Tp2Patch> patches;
        Tp2Text replacement;
        bool operator==(const ReplaceEvaluate&) const = default;
    };
    struct DecompileAndPatch {
        std::vector<Tp2Patch> patches;
        bool operator==(const DecompileAndPatch&) const = default;
    };
    // DECOMPILE_BCS_TO_BAF, COMPILE_BAF_TO_BCS.
    struct ScriptConvert {
        bool compile = false;
        bool operator==(const ScriptConvert&) const = default;
    };

    // The rare cases larger than the common ones are boxed, so that a patch list stays small.
    std::variant<Say, Replace, ReplaceTextually, ReplaceBcsBlock, ReplaceBcsBlockRegexp,
                 ApplyBcsPatch, WriteByte, WriteShort, WriteLong, ReadByte, ReadShort, ReadLong,
                 WriteAscii, InsertBytes, DeleteBytes, Set2daEntry, Statement, If, While, For,
                 Match, ForEach, PhpEach, BashFor, Launch, Include, Local, WithScope, InnerAction,
                 InnerPatch, ReadAscii, ReadSigned, SayEvaluated, EvaluateBuffer, AppendFile,
                 Count2da, Read2daEntry, Insert2daRow, PrettyPrint2da, Read2daEntriesNow,
                 Box<Read2daEntryFormer>, GetOffsetArray, CountRegexpInstances, ReplaceEvaluate,
                 Box<AddCreItem>, RemoveCreItem, Box<AddStoreItem>, RemoveStoreItem,
                 DecompileAndPatch, ScriptConvert,
                 AddCreSpell, Box<AddMapNote>, Box<Set2daEntryLater>, Set2daEntriesNow, GetStrref,
                 LookupIdsSymbol, ReadStrref, Box<Decompress>, Box<CompressReplace>, DialogConvert>
        node;
    bool operator==(const Tp2Patch&) const = default;
};

struct FilePair {
    std::string source, destination;
    bool operator==(const FilePair&) const = default;
};

// COPY, COPY_EXISTING and COPY_EXISTING_REGEXP.
struct CopySpec {
    bool get_existing = false;  // the sources are game resources
    bool use_regexp = false;    // the sources are patterns over the game's resource index
    bool use_glob = false;      // the sources are file-name patterns; with use_regexp, the
                                // patterns also match the plain files of override
    std::vector<FilePair> file_pairs;
    std::vector<Tp2Patch> patches;
    std::vector<CopyCondition> conditions;
    bool make_backup = true;  // false when "+" is written
    bool write_result = true;  // false when "-" is written
    bool but_only = false;     // BUT_ONLY, BUT_ONLY_IF_IT_CHANGES
    bool if_exists = false;
    bool operator==(const CopySpec&) const = default;
};

// ADD_KIT, in the order the installer uses the fields (the source writes them in another).
struct KitSpec {
    std::string kit_name;
    std::string clasweap_row;
    std::string weapprof_values;
    std::string abclasrq_row;
    std::string abclsmod_row;
    std::string abdcdsrq_row;
    std::string abdcscrq_row;
    std::string dualclas_row;
    std::string alignmnt_row;
    std::string clab_file;
    std::string kit_tables;
    StringSource lower_name;
    StringSource mixed_name;
    StringSource help_text;
    std::string kitlist_tail;
    std::vector<std::string> weapon_style_values;  // split like APPEND_COL values
    std::string abbreviation;
    bool operator==(const KitSpec&) const = default;
};

struct Tp2Action {
    using Copy = CopySpec;
    struct CopyRandom {
        std::vector<std::string> files;
        std::vector<Tp2Patch> patches;
        bool operator==(const CopyRandom&) const = default;
    };
    struct RandomSeed {
        int32_t seed = 0;
        bool operator==(const RandomSeed&) const = default;
    };
    struct Compile {
        std::vector<std::string> files;
        std::vector<std::string> using_files;  // translation files
        bool evaluate = false;  // EVALUATE_BUFFER: each file's text is substituted first
        bool operator==(const Compile&) const = default;
    };
    struct Mkdir {
        std::vector<std::string> directories;
        bool operator==(const Mkdir&) const = default;
    };
    struct RequireFile {
        std::string file;
        StringSource message;
        bool operator==(const RequireFile&) const = default;
    };
    struct ForbidFile {
        std::string file;
        StringSource message;
        bool operator==(const ForbidFile&) const = default;
    };
    struct Append {
        std::string file, text;
        std::vector<CopyCondition> conditions;
        bool operator==(const Append&) const = default;
    };
    struct AppendCol {
        std::string file;
        std::vector<std::string> values;  // "$" written alone stands for ""
        std::vector<CopyCondition> conditions;
        bool operator==(const AppendCol&) const = default;
    };
    // No syntax writes it: ADD_KIT builds it.
    struct SetCol {
        std::string file;
        std::vector<std::string> values;
        int32_t column = 0;
        bool operator==(const SetCol&) const = default;
    };
    struct ExtendTop {
        bool use_regexp = false;
        std::string target, source;
        std::vector<Tp2Patch> patches;
        std::vector<std::string> using_files;
        bool operator==(const ExtendTop&) const = default;
    };
    struct ExtendBottom {
        bool use_regexp = false;
        std::string target, source;
        std::vector<Tp2Patch> patches;
        std::vector<std::string> using_files;
        bool operator==(const ExtendBottom&) const = default;
    };
    // clang-format off
    struct AtExit { std::string command; bool operator==(const AtExit&) const = default; };
    struct AtInteractiveExit { std::string command; bool operator==(const AtInteractiveExit&) const = default; };
    struct AtUninstall { std::string command; bool operator==(const AtUninstall&) const = default; };
    struct AtInteractiveUninstall { std::string command; bool operator==(const AtInteractiveUninstall&) const = default; };
    // clang-format on
    // Boxed: a kit is several times larger than any other action.
    using AddKit = Box<KitSpec>;
    struct AddMusic {
        std::string name, file;
        bool operator==(const AddMusic&) const = default;
    };
    struct StringSet {
        std::string old_text;  // a strref when it reads as an integer, else a text to look for
        StringSource new_text;
        bool operator==(const StringSet&) const = default;
    };
    struct Uninstall {
        std::string tp2_file;
        std::string component;  // a number or a label
        bool operator==(const Uninstall&) const = default;
    };
    struct DefineFunction {
        std::string name;
        FunctionKind kind = FunctionKind::Action;
        Tp2Arguments declarations;  // rets and ret_arrays name the function's own variables
        std::vector<Tp2Action> actions;  // Action and Dimorphic
        std::vector<Tp2Patch> patches;   // Patch
        bool operator==(const DefineFunction&) const = default;
    };
    struct DefineMacro {
        std::string name;
        bool patch = false;
        std::vector<Tp2Action> actions;
        std::vector<Tp2Patch> patches;
        bool operator==(const DefineMacro&) const = default;
    };
    using Launch = Tp2Call;
    using Include = Tp2Include;
    using Local = Tp2Local;
    struct WithScope {
        std::vector<Tp2Action> actions;
        bool operator==(const WithScope&) const = default;
    };
    struct LoadTra {
        std::vector<Tp2Text> files;
        bool operator==(const LoadTra&) const = default;
    };
    struct WithTra {
        std::vector<Tp2Text> files;
        std::vector<Tp2Action> actions;
        bool operator==(const WithTra&) const = default;
    };
    // OUTER_PATCH and OUTER_PATCH_SAVE.
    struct OuterPatch {
        std::vector<Tp2Target> save;  // none or one
        Tp2Text text;
        std::vector<Tp2Patch> patches;
        bool operator==(const OuterPatch&) const = default;
    };
    // An inline file (<<<<<<<< name ... >>>>>>>>).
    struct InlineFile {
        std::string name, content;
        bool operator==(const InlineFile&) const = default;
    };
    // ADD_JOURNAL: its strings (the title's too) are resolved; the games' journals are driven
    // by dialogue actions, so nothing else is written.
    struct AddJournal {
        std::vector<StringSource> strings;
        std::vector<Tp2Text> using_files;
        bool operator==(const AddJournal&) const = default;
    };
    // CLEAR_IDS_MAP (ids_only), CLEAR_EVERYTHING.
    struct Clear {
        bool ids_only = true;
        bool operator==(const Clear&) const = default;
    };
    // CREATE: a blank resource of the type, patched and written to override.
    struct Create {
        Tp2Text type, name;
        std::vector<Tp2Text> version;  // none or one
        std::vector<Tp2Patch> patches;
        bool operator==(const Create&) const = default;
    };
    // COPY_LARGE (byte for byte) and MOVE (the source deleted after).
    struct CopyLarge {
        std::vector<std::pair<Tp2Text, Tp2Text>> pairs;
        bool make_backup = true;
        bool move = false;
        bool operator==(const CopyLarge&) const = default;
    };
    struct AppendOuter {
        Tp2Text file, text;
        bool make_backup = true;
        std::vector<CopyCondition> conditions;
        bool operator==(const AppendOuter&) const = default;
    };
    struct Delete {
        std::vector<Tp2Text> files;
        bool make_backup = true;
        bool operator==(const Delete&) const = default;
    };
    using GetStrref = Tp2GetStrref;
    using LookupIdsSymbol = Tp2LookupIdsSymbol;
    // STRING_SET_EVALUATE: one computed index; the new text is substituted before it is set.
    struct StringSetEvaluate {
        Tp2Expr index;
        StringSource new_text;
        std::vector<Tp2Text> using_files;
        bool operator==(const StringSetEvaluate&) const = default;
    };
    // ACTION_READLN: one line of the console into the variable.
    struct ReadLn {
        Tp2Target target;
        bool operator==(const ReadLn&) const = default;
    };
    // AT_NOW: the command runs at once; its exit status goes into the variable when one is named.
    struct AtNow {
        std::vector<Tp2Target> status;  // none or one
        Tp2Text command;
        bool operator==(const AtNow&) const = default;
    };
    // DISABLE_FROM_KEY: resources (NAME.EXT) taken out of the index, which chitin.key then holds.
    struct DisableFromKey {
        std::vector<Tp2Text> resources;
        bool operator==(const DisableFromKey&) const = default;
    };
    // DECOMPRESS_BIFF: compressed archives of the index rewritten as plain ones.
    struct DecompressBiff {
        std::vector<Tp2Text> archives;
        bool operator==(const DecompressBiff&) const = default;
    };
    // ADD_SPELL: the file copied to the spell resource of a new SPELL.IDS number (1 priest,
    // 2 wizard, 3 innate, 4 class; level 1 to 9), the identifier set to that resource's name.
    struct AddSpell {
        Tp2Text file;
        Tp2Expr type, level;
        Tp2Text identifier;
        CopySpec copy;  // its patches, conditions and modifiers; the pair is made when it runs
        bool operator==(const AddSpell&) const = default;
    };
    // ADD_PROJECTILE: the file copied to override under a new PROJECTL.IDS number, the
    // identifier (the file's base name unless written) set to that number.
    struct AddProjectile {
        Tp2Text file;
        std::vector<Tp2Text> identifier;  // none or one
        bool operator==(const AddProjectile&) const = default;
    };
    using Statement = Tp2Statement;
    using If = Tp2Control<Tp2Action>::If;
    using While = Tp2Control<Tp2Action>::While;
    using For = Tp2Control<Tp2Action>::For;
    using Match = Tp2Control<Tp2Action>::Match;
    using ForEach = Tp2Control<Tp2Action>::ForEach;
    using PhpEach = Tp2Control<Tp2Action>::PhpEach;
    using BashFor = Tp2Control<Tp2Action>::BashFor;

    // Boxed: two rare actions that are larger than every other.
    std::variant<Copy, CopyRandom, RandomSeed, Compile, Mkdir, RequireFile, ForbidFile, Append,
                 AppendCol, SetCol, ExtendTop, ExtendBottom, AtExit, AtInteractiveExit, AtUninstall,
                 AtInteractiveUninstall, AddKit, AddMusic, StringSet, Uninstall, Statement, If,
                 While, For, Match, ForEach, PhpEach, BashFor, DefineFunction, DefineMacro,
                 Launch, Include, Local, WithScope, LoadTra, WithTra, OuterPatch, InlineFile, AddJournal,
                 Clear, Create, CopyLarge, AppendOuter, Delete,
                 GetStrref, LookupIdsSymbol,
                 Box<StringSetEvaluate>, ReadLn, AtNow, DisableFromKey, DecompressBiff,
                 Box<AddSpell>, AddProjectile>
        node;
    bool operator==(const Tp2Action&) const = default;
};

// Defined here, where the actions it holds are complete.
inline bool Tp2Patch::InnerAction::operator==(const InnerAction& other) const {
    return actions == other.actions;
}

// A setting of the header of a TP2 file.
struct Tp2Flag {
    struct AskEveryComponent {
        bool operator==(const AskEveryComponent&) const = default;
    };
    struct AutoTra {
        std::string directory;  // "%s" stands for the chosen language's directory
        bool operator==(const AutoTra&) const = default;
    };
    // Kept in the tree only: installing does not act on it.
    struct MenuStyle {
        std::string style;
        bool operator==(const MenuStyle&) const = default;
    };
    // Run before every component that is installed.
    struct Always {
        std::vector<Tp2Action> actions;
        bool operator==(const Always&) const = default;
    };

    std::variant<AskEveryComponent, AutoTra, MenuStyle, Always> node;
    bool operator==(const Tp2Flag&) const = default;
};

struct Tp2Language {
    std::string name;       // shown in the language menu
    std::string directory;  // stands for "%s" in USING and AUTO_TRA paths
    std::vector<std::string> tra_files;
    bool operator==(const Tp2Language&) const = default;
};

struct ComponentFlag {
    struct Deprecated {
        StringSource message;
        bool operator==(const Deprecated&) const = default;
    };
    // The component is a number or a label, looked up when the flag is checked.
    struct RequireComponent {
        std::string tp2_file;
        std::string component;
        StringSource message;
        bool operator==(const RequireComponent&) const = default;
    };
    struct ForbidComponent {
        std::string tp2_file;
        std::string component;
        StringSource message;
        bool operator==(const ForbidComponent&) const = default;
    };
    struct RequirePredicate {
        Tp2Expr condition;
        StringSource message;
        bool operator==(const RequirePredicate&) const = default;
    };

    std::variant<Deprecated, RequireComponent, ForbidComponent, RequirePredicate> node;
    bool operator==(const ComponentFlag&) const = default;
};

// SUBCOMPONENT and GROUP: a name and the condition under which it is offered.
struct Tp2Grouping {
    StringSource name;
    std::vector<Tp2Expr> condition;  // none or one
    bool operator==(const Tp2Grouping&) const = default;
};

struct Tp2Component {
    StringSource name;  // shown in prompts and kept as the log comment
    std::vector<Tp2Action> actions;
    std::vector<ComponentFlag> component_flags;
    int32_t number = 0;               // DESIGNATED, else one more than the component before
    std::vector<std::string> labels;  // as written; compared ignoring case
    std::vector<Tp2Grouping> subcomponent;  // none or one
    std::vector<Tp2Grouping> groups;
    bool install_by_default = false;
    bool no_log_record = false;
    std::vector<std::string> metadata;
    bool operator==(const Tp2Component&) const = default;
};

struct Tp2QuickMenu {
    StringSource label;
    std::vector<int32_t> components;
    bool operator==(const Tp2QuickMenu&) const = default;
};

// One parsed TP2 file. Positions in `languages` (from 0) are the language numbers of the
// installation log; components carry their own numbers.
struct Tp2File {
    std::string backup_dir;  // relative to the game directory
    std::string author;      // AUTHOR or SUPPORT
    std::vector<Tp2Flag> tp2_flags;
    std::vector<Tp2Language> languages;
    std::vector<Tp2Component> components;
    std::vector<std::string> allow_missing;  // upper-cased (Latin-1)
    std::vector<std::string> version;        // none or one
    std::vector<std::string> readme_files;
    bool auto_eval_strings = false;
    bool no_if_eval_bug = false;
    std::vector<std::pair<std::string, std::string>> modder_options;
    std::vector<Tp2QuickMenu> quick_menus;
    bool operator==(const Tp2File&) const = default;
};

}  // namespace mirel::installer
