// The effects stored in EFF, ITM and SPL resources, and the names of the effect opcodes.
//
// EFF V2.0 (one effect per file; little-endian):
//     0   8  signature "EFF V2.0"
//    16   4  opcode
//    20   4  target
//    28   4  first parameter
//    32   4  second parameter
//
// ITM V1 and SPL V1:
//     0   8  signature "ITM V1  " or "SPL V1  "
//   106   4  offset of the feature blocks; they run from there to the end of the file, 48 bytes
//            each (the extended headers and the item's own effects share this one table)
//
//   Feature block, 48 bytes
//     0   2  opcode
//     2   1  target
//     4   4  first parameter
//     8   4  second parameter
//    13   1  resistance
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::resources {

// The opcode that shows a talk-table string (its first parameter) over a creature.
inline constexpr int kDisplayStringOpcode = 139;
// The opcode that makes a creature immune to another effect (its second parameter).
inline constexpr int kImmunityToEffectOpcode = 101;

struct Effect {
    int opcode = 0;
    int target = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    int resistance = 0;
    uint32_t position = 0;  // offset of the feature block in the file; 0 for an EFF file

    bool operator==(const Effect&) const = default;
};

// The effects of a resource; extension is upper-cased. "EFF" reads the one effect of an EFF file
// and fails on a wrong signature or a file cut short. Any other extension reads the feature
// blocks of an ITM or SPL file; a file that cannot be read that way is reported on standard
// output and has no effects. name is for messages only.
std::vector<Effect> read_effects(const std::string& name, std::string_view bytes,
                                 const std::string& extension);

// The name of an effect opcode; fails for an opcode that has none.
std::string effect_name(int64_t opcode);

}  // namespace mirel::resources
