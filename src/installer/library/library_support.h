// Inside the built-in library: reading parameters and checked access to the patched bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/library/builtin.h"

namespace mirel::installer::library {

// An integer parameter (given as INT_VAR or STR_VAR), or its default when not given.
int64_t int_param(const BuiltinCall& call, const std::string& name, int64_t fallback);
// A text parameter (given as STR_VAR or INT_VAR), or its default.
std::string str_param(const BuiltinCall& call, const std::string& name, std::string fallback);
bool has_param(const BuiltinCall& call, const std::string& name);

// Fixed-width little-endian fields of a buffer, every access checked against its size.
class FieldBuffer {
  public:
    FieldBuffer(std::string& bytes, std::string function, std::string file)
        : bytes_(bytes), function_(std::move(function)), file_(std::move(file)) {}

    std::string& bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }
    const std::string& function() const { return function_; }
    const std::string& file() const { return file_; }

    // Unsigned value of `width` bytes (1, 2 or 4) at offset; field names the read in failures.
    uint32_t get(size_t offset, int width, const char* field) const;
    // The low bits of value in `width` bytes.
    void put(size_t offset, int width, int64_t value, const char* field);
    std::string resref(size_t offset, const char* field) const;
    // Upper case, zero-padded to 8; a longer name fails.
    void put_resref(size_t offset, const std::string& name, const char* field);
    void insert(size_t offset, std::string_view data, const char* field);
    void erase(size_t offset, size_t length, const char* field);

    // "%s: [%s] is malformed (%s)"
    [[noreturn]] void malformed(const char* field) const;
    // "%s: [%s] is not a %s file"
    [[noreturn]] void wrong_kind(const char* kinds) const;
    // Whether [offset, offset + length) lies inside the buffer.
    bool holds(uint64_t offset, uint64_t length) const { return offset + length <= size(); }

  private:
    std::string& bytes_;
    std::string function_;
    std::string file_;
};

// The functions of the effect family, entered into the registry by builtin.cpp.
BuiltinResult add_item_eqeffect(BuiltinCall& call);
BuiltinResult add_item_effect(BuiltinCall& call);
BuiltinResult add_spell_effect(BuiltinCall& call);
BuiltinResult add_spell_cfeffect(BuiltinCall& call);
BuiltinResult add_cre_effect(BuiltinCall& call);
BuiltinResult alter_effect(BuiltinCall& call);
BuiltinResult clone_effect(BuiltinCall& call);
BuiltinResult delete_effect(BuiltinCall& call);
BuiltinResult alter_item_effect(BuiltinCall& call);
BuiltinResult alter_spell_effect(BuiltinCall& call);
BuiltinResult delete_item_eqeffect(BuiltinCall& call);
BuiltinResult delete_item_effect(BuiltinCall& call);
BuiltinResult delete_spell_effect(BuiltinCall& call);

// The header family.
BuiltinResult alter_item_header(BuiltinCall& call);
BuiltinResult alter_spell_header(BuiltinCall& call);
BuiltinResult item_effect_to_spell(BuiltinCall& call);

// The area family.
BuiltinResult fj_are_structure(BuiltinCall& call);
BuiltinResult alter_area_entrance(BuiltinCall& call);
BuiltinResult replace_area_item(BuiltinCall& call);

// Stores and utilities.
BuiltinResult add_store_item_ex(BuiltinCall& call);
BuiltinResult substring(BuiltinCall& call);
BuiltinResult res_name_of_spell_num(BuiltinCall& call);
BuiltinResult res_num_of_spell_name(BuiltinCall& call);
BuiltinResult get_unique_file_name(BuiltinCall& call);

// Charset and media conversion.
BuiltinResult handle_charsets(BuiltinCall& call);
BuiltinResult handle_audio(BuiltinCall& call);
BuiltinResult handle_tilesets(BuiltinCall& call);

}  // namespace mirel::installer::library
