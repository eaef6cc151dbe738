/*
 * Finds predefined functions and macros by name, and supplies what their implementations share:
 * reading parameters out of a call and bounds-checked access to file bytes. A lookup upper-cases
 * the requested name, scans a constant table and returns a pointer into it, or null. The function
 * found takes a BuiltinCall, whose parameters are text in two maps; int_param, str_param and
 * has_param look in both. Code that edits a file goes through FieldBuffer, which stores integers
 * low byte first and throws a Failure naming the function and the file when an access falls
 * outside.
 */
#include "installer/library/builtin.h"

#include <array>

#include "base/channel.h"
#include "base/failure.h"
#include "base/numbers.h"
#include "base/text.h"
#include "installer/library/library_support.h"

namespace mirel::installer::library {

namespace {

// Kind and name together are the key, so one name may have a row for each kind.
struct Entry {
    FunctionKind kind;
    std::string_view name;
    BuiltinFunction function;
};

// Names must be in upper case, because find_builtin compares them exactly with the upper-cased
// request. A function usable from both sides needs two rows, as SUBSTRING has; with a single row,
// a lookup by the other kind gives null. The array size must follow the number of rows.
const std::array<Entry, 31> builtins{{
    {FunctionKind::Action, "HANDLE_TILESETS", handle_tilesets},
    {FunctionKind::Patch, "ADD_STORE_ITEM_EX", add_store_item_ex},
    {FunctionKind::Patch, "SUBSTRING", substring},
    {FunctionKind::Action, "SUBSTRING", substring},
    {FunctionKind::Patch, "RES_NAME_OF_SPELL_NUM", res_name_of_spell_num},
    {FunctionKind::Action, "RES_NAME_OF_SPELL_NUM", res_name_of_spell_num},
    {FunctionKind::Patch, "RES_NUM_OF_SPELL_NAME", res_num_of_spell_name},
    {FunctionKind::Action, "RES_NUM_OF_SPELL_NAME", res_num_of_spell_name},
    {FunctionKind::Patch, "GET_UNIQUE_FILE_NAME", get_unique_file_name},
    {FunctionKind::Action, "GET_UNIQUE_FILE_NAME", get_unique_file_name},
    {FunctionKind::Patch, "FJ_ARE_STRUCTURE", fj_are_structure},
    {FunctionKind::Patch, "ALTER_AREA_ENTRANCE", alter_area_entrance},
    {FunctionKind::Patch, "REPLACE_AREA_ITEM", replace_area_item},
    {FunctionKind::Action, "HANDLE_CHARSETS", handle_charsets},
    {FunctionKind::Action, "HANDLE_AUDIO", handle_audio},
    {FunctionKind::Patch, "ADD_ITEM_EQEFFECT", add_item_eqeffect},
    {FunctionKind::Patch, "ADD_ITEM_EFFECT", add_item_effect},
    {FunctionKind::Patch, "ADD_SPELL_EFFECT", add_spell_effect},
    {FunctionKind::Patch, "ADD_SPELL_CFEFFECT", add_spell_cfeffect},
    {FunctionKind::Patch, "ADD_CRE_EFFECT", add_cre_effect},
    {FunctionKind::Patch, "ALTER_EFFECT", alter_effect},
    {FunctionKind::Patch, "CLONE_EFFECT", clone_effect},
    {FunctionKind::Patch, "DELETE_EFFECT", delete_effect},
    {FunctionKind::Patch, "ALTER_ITEM_EFFECT", alter_item_effect},
    {FunctionKind::Patch, "ALTER_SPELL_EFFECT", alter_spell_effect},
    {FunctionKind::Patch, "DELETE_ITEM_EQEFFECT", delete_item_eqeffect},
    {FunctionKind::Patch, "DELETE_ITEM_EFFECT", delete_item_effect},
    {FunctionKind::Patch, "DELETE_SPELL_EFFECT", delete_spell_effect},
    {FunctionKind::Patch, "ALTER_ITEM_HEADER", alter_item_header},
    {FunctionKind::Patch, "ALTER_SPELL_HEADER", alter_spell_header},
    {FunctionKind::Patch, "ITEM_EFFECT_TO_SPELL", item_effect_to_spell},
}};

// A parameter may sit in either map; int_first decides which one wins when both hold the name. The
// result points into the call, and an empty value still counts as given.
const std::string* given(const BuiltinCall& call, const std::string& name, bool int_first) {
    const auto& first = int_first ? call.int_vars : call.str_vars;
    const auto& second = int_first ? call.str_vars : call.int_vars;
    if (auto it = first.find(name); it != first.end()) return &it->second;
    if (auto it = second.find(name); it != second.end()) return &it->second;
    return nullptr;
}

// The macro form: the parameters are the caller's variables of those names.
template <BuiltinFunction function, const char* const* names, size_t count>
BuiltinResult from_variables(BuiltinCall& call) {
    if (!call.caller) throw Failure("a library macro needs the caller's variables");
    // The copy leaves the caller's maps as they were, but its buffer pointer is the same, so the
    // function patches the same file.
    BuiltinCall with = call;
    with.int_vars.clear();
    with.str_vars.clear();
    // Text parameters such as "resource" go into int_vars too, which works because given() falls
    // back to the other map. A variable that is not set is left out, so has_param is false for it.
    for (size_t i = 0; i < count; ++i)
        if (std::optional<std::string> v = call.caller->variable(names[i]))
            with.int_vars[names[i]] = *v;
    // The result is dropped, so nothing is handed back to the caller's variables.
    function(with);
    return {};
}

// Namespace-scope storage is what lets this array be a template argument. The count comes from
// std::size, so a new name needs no other change here.
constexpr const char* eqeffect_names[] = {
    "opcode",        "target",      "power",        "parameter1",   "parameter2",  "timing",
    "resist_dispel", "duration",    "probability1", "probability2", "resource",    "dicenumber",
    "dicesize",      "savingthrow", "savebonus",    "special",      "insert_point"};
constexpr const char* delete_names[] = {"opcode_to_delete"};

// BuiltinFunction is a plain function pointer and cannot carry a name list, hence one
// instantiation of from_variables for each macro.
const std::array<std::pair<std::string_view, BuiltinFunction>, 2> macros{{
    {"ADD_ITEM_EQEFFECT",
     from_variables<add_item_eqeffect, eqeffect_names, std::size(eqeffect_names)>},
    {"DELETE_ITEM_EQEFFECT",
     from_variables<delete_item_eqeffect, delete_names, std::size(delete_names)>},
}};

}  // namespace

const BuiltinFunction* find_builtin_macro(std::string_view name) {
    const std::string upper = ascii_upper(name);
    // Binding by reference matters: the returned address must be that of the table's element, not
    // of a loop copy.
    for (const auto& [macro, function] : macros)
        if (macro == upper) return &function;
    return nullptr;
}

const BuiltinFunction* find_builtin(FunctionKind kind, std::string_view name) {
    const std::string upper = ascii_upper(name);
    for (const Entry& entry : builtins)
        if (entry.kind == kind && entry.name == upper) return &entry.function;
    return nullptr;
}

bool has_param(const BuiltinCall& call, const std::string& name) {
    return given(call, name, true) != nullptr;
}

// Spaces and tabs around the number are dropped, so " 12\t" gives 12. The fallback serves only a
// parameter that is absent; one that is given but blank throws, and the message quotes the text
// untrimmed.
int64_t int_param(const BuiltinCall& call, const std::string& name, int64_t fallback) {
    const std::string* text = given(call, name, true);
    if (!text) return fallback;
    std::string trimmed = *text;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.pop_back();
    size_t start = trimmed.find_first_not_of(" \t");
    std::optional<int64_t> value =
        start == std::string::npos ? std::nullopt : parse_integer(trimmed.substr(start));
    if (!value) throw Failure("parameter " + name + " = [" + *text + "] is not a number");
    return *value;
}

// Looks in str_vars first. An empty string that was given is returned as it is and does not bring
// in the fallback.
std::string str_param(const BuiltinCall& call, const std::string& name, std::string fallback) {
    const std::string* text = given(call, name, false);
    return text ? *text : fallback;
}

// ---- FieldBuffer ----------------------------------------------------------------------------

uint32_t FieldBuffer::get(size_t offset, int width, const char* field) const {
    if (!holds(offset, width)) malformed(field);
    uint32_t value = 0;
    // Runs from the last byte to the first because the lowest byte is stored first: bytes 70 01
    // give 0x01, then 0x0170. The cast to unsigned char keeps bytes from 0x80 up from being
    // sign-extended.
    for (int i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i]);
    return value;
}

// Stores the low `width` bytes of the value, lowest first, and drops the higher bits: -1 in two
// bytes is ff ff, and 0x12345 is 45 23.
void FieldBuffer::put(size_t offset, int width, int64_t value, const char* field) {
    if (!holds(offset, width))
        throw Failure(format("%s: write of %s at 0x%zx is outside [%s] (%zu bytes)",
                             function_.c_str(), field, offset, file_.c_str(), size()));
    auto bits = static_cast<uint64_t>(value);
    for (int i = 0; i < width; ++i)
        bytes_[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

std::string FieldBuffer::resref(size_t offset, const char* field) const {
    if (!holds(offset, 8)) malformed(field);
    std::string name = bytes_.substr(offset, 8);
    // A name of the full eight characters has no NUL and is kept whole.
    if (size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    return name;
}

void FieldBuffer::put_resref(size_t offset, const std::string& name, const char* field) {
    if (name.size() > 8)
        throw Failure(format("%s: resource name [%s] is longer than 8 characters",
                             function_.c_str(), name.c_str()));
    if (!holds(offset, 8))
        throw Failure(format("%s: write of %s at 0x%zx is outside [%s] (%zu bytes)",
                             function_.c_str(), field, offset, file_.c_str(), size()));
    // Padding to exactly eight bytes clears what is left of a longer old name and keeps the
    // buffer's length: "abc" becomes "ABC" and five NULs.
    std::string padded = ascii_upper(name);
    padded.resize(8, '\0');
    bytes_.replace(offset, 8, padded);
}

// An offset equal to the size appends. Offsets and counts stored in the file are not adjusted
// here; that is left to the caller, as EffectFile::insert does with move_sections.
void FieldBuffer::insert(size_t offset, std::string_view data, const char* field) {
    if (offset > size()) malformed(field);
    bytes_.insert(offset, data);
}

void FieldBuffer::erase(size_t offset, size_t length, const char* field) {
    if (!holds(offset, length)) malformed(field);
    bytes_.erase(offset, length);
}

// Throws on each call, so code after a failed check does not run.
void FieldBuffer::malformed(const char* field) const {
    throw Failure(format("%s: [%s] is malformed (%s)", function_.c_str(), file_.c_str(), field));
}

void FieldBuffer::wrong_kind(const char* kinds) const {
    throw Failure(format("%s: [%s] is not a %s file", function_.c_str(), file_.c_str(), kinds));
}

}  // namespace mirel::installer::library
