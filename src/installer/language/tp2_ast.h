// The syntax tree of a TP2 file: one mod, with its header, languages and components. The parser
// (tp2_parser.h) builds it; the installer only reads it. Tagged variants are std::variant of small
// structs nested in the type they belong to (Tp2Action::Copy, Tp2Expr::Add, ...), in the order the
// installer names them.
#pragma once

#include <cstdint>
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
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}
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
    bool operator==(const Box& other) const { return *value_ == *other.value_; }

  private:
    std::unique_ptr<T> value_;
};

// An expression of a patch or condition. A Value stays text until it is evaluated, after variable
// and constant substitution.
struct Tp2Expr {
    struct Value {
        std::string text;
        bool operator==(const Value&) const = default;
    };
    struct Not {
        Box<Tp2Expr> e;
        bool operator==(const Not&) const = default;
    };
    // clang-format off
    struct Add { Box<Tp2Expr> a, b; bool operator==(const Add&) const = default; };
    struct Sub { Box<Tp2Expr> a, b; bool operator==(const Sub&) const = default; };
    struct Mul { Box<Tp2Expr> a, b; bool operator==(const Mul&) const = default; };
    struct Div { Box<Tp2Expr> a, b; bool operator==(const Div&) const = default; };
    struct Equal { Box<Tp2Expr> a, b; bool operator==(const Equal&) const = default; };
    struct And { Box<Tp2Expr> a, b; bool operator==(const And&) const = default; };
    struct Or { Box<Tp2Expr> a, b; bool operator==(const Or&) const = default; };
    struct Greater { Box<Tp2Expr> a, b; bool operator==(const Greater&) const = default; };
    struct GreaterEq { Box<Tp2Expr> a, b; bool operator==(const GreaterEq&) const = default; };
    struct Less { Box<Tp2Expr> a, b; bool operator==(const Less&) const = default; };
    struct LessEq { Box<Tp2Expr> a, b; bool operator==(const LessEq&) const = default; };
    // clang-format on
    struct Conditional {
        Box<Tp2Expr> test, then_expr, else_expr;
        bool operator==(const Conditional&) const = default;
    };

    std::variant<Value, Not, Add, Sub, Mul, Div, Equal, And, Or, Greater, GreaterEq, Less, LessEq,
                 Conditional>
        node;
    bool operator==(const Tp2Expr&) const = default;
};

// The test of ACTION_IF.
struct Tp2Predicate {
    struct And {
        Box<Tp2Predicate> a, b;
        bool operator==(const And&) const = default;
    };
    struct Or {
        Box<Tp2Predicate> a, b;
        bool operator==(const Or&) const = default;
    };
    struct Not {
        Box<Tp2Predicate> a;
        bool operator==(const Not&) const = default;
    };
    struct FileMd5 {
        std::string file, digest;
        bool operator==(const FileMd5&) const = default;
    };
    struct FileExists {
        std::string file;
        bool operator==(const FileExists&) const = default;
    };
    struct FileExistsInGame {
        std::string resource;
        bool operator==(const FileExistsInGame&) const = default;
    };
    struct FileSize {
        std::string file;
        int64_t size = 0;
        bool operator==(const FileSize&) const = default;
    };
    struct FileContains {
        std::string file, pattern;
        bool operator==(const FileContains&) const = default;
    };

    // A default predicate is a leaf: a default And would otherwise build operands without end.
    std::variant<And, Or, Not, FileMd5, FileExists, FileExistsInGame, FileSize, FileContains> node =
        FileExists{};
    bool operator==(const Tp2Predicate&) const = default;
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
    struct ReplaceTextually {
        std::string from, to;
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
    struct ReadByte { Tp2Expr offset; std::string variable; bool operator==(const ReadByte&) const = default; };
    struct ReadShort { Tp2Expr offset; std::string variable; bool operator==(const ReadShort&) const = default; };
    struct ReadLong { Tp2Expr offset; std::string variable; bool operator==(const ReadLong&) const = default; };
    struct WriteAscii { Tp2Expr offset; std::string text; bool operator==(const WriteAscii&) const = default; };
    struct InsertBytes { Tp2Expr offset, count; bool operator==(const InsertBytes&) const = default; };
    struct DeleteBytes { Tp2Expr offset, count; bool operator==(const DeleteBytes&) const = default; };
    // clang-format on
    struct Set {
        std::string variable;
        Tp2Expr value;
        bool operator==(const Set&) const = default;
    };
    struct While {
        Tp2Expr condition;
        std::vector<Tp2Patch> patches;
        bool operator==(const While&) const = default;
    };
    struct Set2daEntry {
        Tp2Expr row, column, required_columns;
        std::string value;
        bool operator==(const Set2daEntry&) const = default;
    };

    std::variant<Say, Replace, ReplaceTextually, ReplaceBcsBlock, ReplaceBcsBlockRegexp,
                 ApplyBcsPatch, WriteByte, WriteShort, WriteLong, ReadByte, ReadShort, ReadLong,
                 WriteAscii, InsertBytes, DeleteBytes, Set, While, Set2daEntry>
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
    bool use_glob = false;      // the sources are file-name patterns
    std::vector<FilePair> file_pairs;
    std::vector<Tp2Patch> patches;
    std::vector<CopyCondition> conditions;
    bool make_backup = true;  // false when "+" is written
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
    struct Fail {
        StringSource message;
        bool operator==(const Fail&) const = default;
    };
    struct Print {
        StringSource message;
        bool operator==(const Print&) const = default;
    };
    struct ActionIf {
        Tp2Predicate predicate;
        std::vector<Tp2Action> then_actions;
        std::vector<Tp2Action> else_actions;  // empty without ELSE
        bool operator==(const ActionIf&) const = default;
    };
    struct Uninstall {
        std::string tp2_file;
        int32_t component_number = 0;
        bool operator==(const Uninstall&) const = default;
    };

    std::variant<Copy, CopyRandom, RandomSeed, Compile, Mkdir, RequireFile, ForbidFile, Append,
                 AppendCol, SetCol, ExtendTop, ExtendBottom, AtExit, AtInteractiveExit, AtUninstall,
                 AtInteractiveUninstall, AddKit, AddMusic, StringSet, Fail, Print, ActionIf,
                 Uninstall>
        node;
    bool operator==(const Tp2Action&) const = default;
};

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
    struct RequireComponent {
        std::string tp2_file;
        int32_t component_number = 0;
        StringSource message;
        bool operator==(const RequireComponent&) const = default;
    };

    std::variant<Deprecated, RequireComponent> node;
    bool operator==(const ComponentFlag&) const = default;
};

struct Tp2Component {
    StringSource name;  // shown in prompts and kept as the log comment
    std::vector<Tp2Action> actions;
    std::vector<ComponentFlag> component_flags;
    bool operator==(const Tp2Component&) const = default;
};

// One parsed TP2 file. Positions in `languages` and `components` (from 0) are the numbers the
// installation log, the prompts and the backup lists use.
struct Tp2File {
    std::string backup_dir;  // relative to the game directory
    std::string author;
    std::vector<Tp2Flag> tp2_flags;
    std::vector<Tp2Language> languages;
    std::vector<Tp2Component> components;
    std::vector<std::string> allow_missing;  // upper-cased (Latin-1)
    bool operator==(const Tp2File&) const = default;
};

}  // namespace mirel::installer
