/*
 * Decodes the effects held in EFF, ITM and SPL bytes into one common Effect record, and turns
 * opcode numbers into readable names. read_effects chooses the decoder from the extension: an EFF
 * yields a single record from fixed offsets, while the other two yield one record for each 48-byte
 * block in a table whose offset stands in the header. The two routes also differ in how they fail,
 * since an EFF error reaches the caller and a block table error is printed and gives an empty
 * list. effect_name works on its own and needs only an opcode, from whichever source. Nothing here
 * keeps state between calls.
 */
#include "resources/effects.h"

#include <cstdio>
#include <iterator>

#include "base/bytes.h"
#include "base/channel.h"
#include "base/failure.h"

namespace mirel::resources {

namespace {

// Distance between the starts of neighbouring blocks, and also the divisor that gives their
// number. The decoder uses only the first 14 bytes of a block, but it has to step over all 48 to
// land on the next opcode.
constexpr uint64_t kFeatureBlockSize = 48;
// Where the header keeps the offset of the block table. It is a position inside the file, not the
// position of the blocks themselves, so it takes one read to get from here to the table. The same
// field serves both ITM and SPL.
constexpr uint64_t kFeatureOffsetField = 106;

// Indexed by opcode.
const char* const kEffectNames[] = {
    "Bonus to AC",                              // 0
    "Attacks per 2 round bonus",                // 1
    "Awaken",                                   // 2
    "Berserk",                                  // 3
    "Calm",                                     // 4
    "Charm creature",                           // 5
    "Charisma bonus",                           // 6
    "Set item color",                           // 7
    "Set colorglow solid",                      // 8
    "Set colorglow pulse",                      // 9
    "Constitution bonus",                       // 10
    "Cure poison",                              // 11
    "Damage",                                   // 12
    "Death",                                    // 13
    "Defrost",                                  // 14
    "Dexterity bonus",                          // 15
    "Haste",                                    // 16
    "Current HP bonus",                         // 17
    "Max HP bonus",                             // 18
    "Intelligence bonus",                       // 19
    "Invisibility",                             // 20
    "Lore bonus",                               // 21
    "Luck bonus",                               // 22
    "Remove fear",                              // 23
    "Panic",                                    // 24
    "Poison",                                   // 25
    "Remove curse",                             // 26
    "Acid resistance bonus",                    // 27
    "Cold resistance bonus",                    // 28
    "Electricity resistance bonus",             // 29
    "Fire resistance bonus",                    // 30
    "Magic damage resistance bonus",            // 31
    "Raise dead",                               // 32
    "Save vs death bonus",                      // 33
    "Save vs wands bonus",                      // 34
    "Save vs polymorph bonus",                  // 35
    "Save vs breath bonus",                     // 36
    "Save vs spell bonus",                      // 37
    "Silence",                                  // 38
    "Sleep",                                    // 39
    "Slow",                                     // 40
    "Sparkle",                                  // 41
    "Bonus wizard spells",                      // 42
    "Stone to flesh",                           // 43
    "Strength bonus",                           // 44
    "Stun",                                     // 45
    "Unstun",                                   // 46
    "Visible",                                  // 47
    "Vocalize",                                 // 48
    "Wisdom bonus",                             // 49
    "Character color 1",                        // 50
    "Character color 2",                        // 51
    "Character color 3",                        // 52
    "Animation change",                         // 53
    "THAC0 bonus",                              // 54
    "Slay",                                     // 55
    "Reverse alignment",                        // 56
    "Change alignment",                         // 57
    "Dispel effects",                           // 58
    "Stealth bonus",                            // 59
    "Casting failure",                          // 60
    "Unknown (3D)",                             // 61
    "Bonus priest spells",                      // 62
    "Infravision",                              // 63
    "Remove infravision",                       // 64
    "Blur",                                     // 65
    "Translucent",                              // 66
    "Summon creature",                          // 67
    "Unsummon creature",                        // 68
    "Non-detection",                            // 69
    "Remove non-detection",                     // 70
    "Change sex",                               // 71
    "Set reaction",                             // 72
    "Attack damage bonus",                      // 73
    "Blindness",                                // 74
    "Cure blindness",                           // 75
    "Feeblemindedness",                         // 76
    "Cure feeblemindedness",                    // 77
    "Disease",                                  // 78
    "Cure disease",                             // 79
    "Deafness",                                 // 80
    "Cure deafness",                            // 81
    "Set AI script",                            // 82
    "Immunity to projectile",                   // 83
    "Magical fire resistance bonus",            // 84
    "Magical cold resistance bonus",            // 85
    "Slashing resistance bonus",                // 86
    "Crushing resistance bonus",                // 87
    "Piercing resistance bonus",                // 88
    "Missile resistance bonus",                 // 89
    "Lockpicking bonus",                        // 90
    "Find traps bonus",                         // 91
    "Pick pockets bonus",                       // 92
    "Fatigue bonus",                            // 93
    "Intoxification bonus",                     // 94
    "Tracking bonus",                           // 95
    "Change level",                             // 96
    "Exceptional strength bonus",               // 97
    "Regeneration",                             // 98
    "Modify duration",                          // 99
    "Protection from creature type",            // 100
    "Immunity to effect",                       // 101
    "Immunity to spell level",                  // 102
    "Change name",                              // 103
    "XP bonus",                                 // 104
    "Gold bonus",                               // 105
    "Break morale",                             // 106
    "Change portrait",                          // 107
    "Reputation",                               // 108
    "Hold creature",                            // 109
    "Retreat from",                             // 110
    "Create item",                              // 111
    "Remove item",                              // 112
    "Equip weapon",                             // 113
    "Disallow spellcasting",                    // 114
    "Detect alignment",                         // 115
    "Detect invisible",                         // 116
    "Clairvoyance",                             // 117
    "Show creatures",                           // 118
    "Mirror image",                             // 119
    "Immunity to weapons",                      // 120
    "Visual animation effect",                  // 121
    "Create inventory item",                    // 122
    "Remove inventory item",                    // 123
    "Teleport",                                 // 124
    "Unlock",                                   // 125
    "Movementrate bonus",                       // 126
    "Summon monsters",                          // 127
    "Confusion",                                // 128
    "Aid (non-cumulative)",                     // 129
    "Bless (non-cumulative)",                   // 130
    "Chant (non-cumulative)",                   // 131
    "Draw upon holy might (non-cumulative)",    // 132
    "Luck (non-cumulative)",                    // 133
    "Petrification",                            // 134
    "Polymorph",                                // 135
    "Force visible",                            // 136
    "Bad chant (non-cumulative)",               // 137
    "Character animation change",               // 138
    "Display string",                           // 139
    "Casting glow",                             // 140
    "Lighting effects",                         // 141
    "Display portrait icon",                    // 142
    "Create item in slot",                      // 143
    "Disable button",                           // 144
    "Disable spellcasting",                     // 145
    "Cast spell",                               // 146
    "Learn spell",                              // 147
    "Cast spell (scroll)",                      // 148
    "Identify",                                 // 149
    "Find traps",                               // 150
    "Summon hostile creature",                  // 151
    "Play movie",                               // 152
    "Sanctuary",                                // 153
    "Entangle overlay",                         // 154
    "Minor globe overlay",                      // 155
    "Protection from normal missiles overlay",  // 156
    "Web effect overlay",                       // 157
    "Grease effect overlay",                    // 158
    "Mirror image effect",                      // 159
    "Unknown (A0)",                             // 160
    "Remove fear 2",                            // 161
    "Remove paralysis",                         // 162
    "Free action",                              // 163
    "Slow poison",                              // 164
    "Burning hands overlay",                    // 165
    "Magic resistance bonus",                   // 166
    "Missile THAC0 bonus",                      // 167
    "Remove creature",                          // 168
    "Remove portrait icon",                     // 169
    "Play damage animation",                    // 170
    "Give innate ability",                      // 171
    "Remove spell",                             // 172
    "Reduced damage from poison",               // 173
    "Play sound",                               // 174
    "Hold creature type",                       // 175
    "Unknown (B0)",                             // 176
    "Use EFF file",                             // 177
    "THAC0 vs. type bonus",                     // 178
    "Damage vs. type bonus",                    // 179
    "Disallow item",                            // 180
    "Unknown (B5)",                             // 181
    "Unknown (B6)",                             // 182
    "Unknown (B7)",                             // 183
    "No collision detection",                   // 184
    "Hold creature 2",                          // 185
    "Increase critical hits",                   // 186
    "Set local variable",                       // 187
    "Increase spells cast pr. round",           // 188
    "Increase casting speed factor",            // 189
    "Increase attack speed factor",             // 190
    "Unknown (BF)",                             // 191
    "Find familiar",                            // 192
    "Invisible detection by script",            // 193
    "Unknown (C2)",                             // 194
    "Unknown (C3)",                             // 195
    "Unknown (C4)",                             // 196
    "Physical mirror",                          // 197
    "Unknown (C6)",                             // 198
    "Reflect spells",                           // 199
    "Spell turning",                            // 200
    "Spell deflection",                         // 201
    "Unknown (CA)",                             // 202
    "Damage turning",                           // 203
    "Protection from spell school",             // 204
    "Spell type deflection",                    // 205
    "Protection from spell",                    // 206
    "Reflect specified spell",                  // 207
    "Minimum HP",                               // 208
    "Power word: Kill",                         // 209
    "Power word: Stun",                         // 210
    "Imprisonment",                             // 211
    "Freedom",                                  // 212
    "Maze",                                     // 213
    "Select Spell",                             // 214
    "Play 3D Effect",                           // 215
    "Level drain",                              // 216
    "Power word: Sleep",                        // 217
    "Stoneskin effect",                         // 218
    "Attack roll penalty",                      // 219
    "True sight",                               // 220
    "Remove spell protections",                 // 221
    "Teleport field",                           // 222
    "Random attack sequence",                   // 223
    "Restoration",                              // 224
    "Unknown (E1)",                             // 225
    "Spell shield",                             // 226
    "Unknown (E3)",                             // 227
    "Unknown (E4)",                             // 228
    "Unknown (E5)",                             // 229
    "Remove magical protections",               // 230
    "Time stop",                                // 231
    "Cast spell on condition",                  // 232
    "Modify proficiencies",                     // 233
    "Contingency",                              // 234
    "Wing buffet",                              // 235
    "Project image",                            // 236
    "Unknown (ED)",                             // 237
    "Disintegrate",                             // 238
    "Farsight",                                 // 239
    "Remove physical protections",              // 240
    "Control creature",                         // 241
    "Cure confusion",                           // 242
    "Drain item charges",                       // 243
    "Drain wizard spells",                      // 244
    "Unknown (F5)",                             // 245
    "Unknown (F6)",                             // 246
    "Attack nearest creature",                  // 247
    "Give item effect",                         // 248
    "Use EFF file 2",                           // 249
    "Maximum damage each hit",                  // 250
    "Change bard song effect",                  // 251
    "Set trap",                                 // 252
    "Set map marker 1",                         // 253
    "Set map marker 2",                         // 254
    "Create item 2",                            // 255
    "Unknown (100)",                            // 256
    "Create spell sequencer",                   // 257
    "Activate spell sequencer",                 // 258
    "Spell trap",                               // 259
    "Unknown (104)",                            // 260
    "Restore lost spell",                       // 261
    "Unknown (106)",                            // 262
    "Backstab bonus",                           // 263
    "Drop weapons",                             // 264
    "Set global variable",                      // 265
    "Unknown (10A)",                            // 266
    "Disable display string",                   // 267
    "Clear fog of war",                         // 268
    "Shake window",                             // 269
    "Unpause caster",                           // 270
    "Remove animation",                         // 271
    "Use EFF File on condition",                // 272
    "Zone of sweet air",                        // 273
    "Remove zone of sweet air",                 // 274
    "Hide in shadow bonus",                     // 275
    "Detect illusions bonus",                   // 276
    "Set traps bonus",                          // 277
    "THAC0 bonus",                              // 278
    "Reenable button",                          // 279
    "Wild magic",                               // 280
    "Restore normal spellcasting",              // 281
    "Modify script state",                      // 282
    "Use EFF file 3",                           // 283
    "THACO bonus",                              // 284
    "Melee weapon damage bonus",                // 285
    "Missile weapon damage bonus",              // 286
    "Remove feet circle",                       // 287
    "Fist THAC0 bonus",                         // 288
    "Fist damage bonus",                        // 289
    "Change title",                             // 290
    "Disable visual effect",                    // 291
    "Immunity to backstab",                     // 292
    "Unknown (125)",                            // 293
    "Unknown (126)",                            // 294
    "Play animation sequence",                  // 295
    "Immunity to specific animation",           // 296
    "Creature uninterruptable",                 // 297
    "Use 2DA file",                             // 298
    "Unknown (12B)",                            // 299
    "Unknown (12C)",                            // 300
    "Die roll number",                          // 301
    "Can use any item",                         // 302
    "Backstab every hit",                       // 303
    "Mass raise dead",                          // 304
    "Off-hand THACO bonus",                     // 305
    "Unknown (132)",                            // 306
    "Tracking bonus",                           // 307
    "Unknown (134)",                            // 308
    "Set local variable",                       // 309
    "Immune to timestop",                       // 310
    "Unknown (137)",                            // 311
    "Unknown (138)",                            // 312
    "Unknown (139)",                            // 313
    "Stoneskin protection",                     // 314
    "Unknown (13B)",                            // 315
    "Rest (Wish)",                              // 316
    "Double number of attacks",                 // 317
    "Unknown (13E)",                            // 318
    "Unknown (13F)",                            // 319
};
// The position in the table is the opcode, so a line added or lost in the middle would shift the
// names of all later opcodes. This check stops a changed count at compile time, with 0 to 319 as
// the valid range, but it cannot notice two swapped lines. The labels are not unique: "THAC0
// bonus" stands at 54 and at 278, and "Set local variable" at 187 and 309, so a name cannot be
// turned back into one opcode. The number in an "Unknown" label is the index in hexadecimal, as 61
// is 3D.
static_assert(std::size(kEffectNames) == 320);

// Decodes a file that holds a single effect. The fields sit at fixed offsets from the start of the
// file and are wider than those of a feature block, so the two layouts cannot share a decoder. The
// furthest read is the four bytes at 32, which means a usable file has at least 36 bytes. Failures
// pass through read_effects to its caller.
Effect read_eff(const ByteReader& r) {
    // The length is tested first so that the slice is taken only when eight bytes exist. A file of
    // 5 bytes, or an empty one, is therefore reported as having a wrong signature, like a file of
    // another format.
    if (!r.has(0, 8) || r.slice(0, 8) != "EFF V2.0")
        throw Failure("not a valid EFF v2.0 file (wrong sig)");
    // Resistance and position are not set below, so both keep their default of 0 for an EFF.
    Effect e;
    // Read as a signed 32-bit number, so a value outside the name table, even a negative one, is
    // stored unchanged. It is not checked against the table here; effect_name refuses it when a
    // name is asked for.
    e.opcode = r.i32(16);
    e.target = r.i32(20);
    // The four bytes at 24, between target and this field, are skipped. Both parameters are
    // signed, so the bytes FF FF FF FF read as -1.
    e.param1 = r.i32(28);
    e.param2 = r.i32(32);
    return e;
}

// Walks the block table from its offset to the end of the file and returns the effects in file
// order. The number of blocks is worked out from the bytes left, not read from the header, so
// whatever follows the table offset is taken as blocks. With a file of 220 bytes and an offset of
// 114, 106 bytes remain, which makes 2 blocks at 114 and 162; the last 10 bytes are too few for a
// third and are ignored.
std::vector<Effect> read_feature_blocks(const ByteReader& r) {
    // The two spaces at the end of each signature belong to it, since eight bytes are compared.
    // The length test comes first for the same reason as in read_eff. Either signature is accepted
    // whatever the extension was, because this function is not told the extension.
    if (!r.has(0, 8) || (r.slice(0, 8) != "SPL V1  " && r.slice(0, 8) != "ITM V1  "))
        throw Failure("not a valid SPL/ITM file (wrong sig)");
    // Needs the header to reach byte 110. The value is widened to 64 bits, so adding block
    // distances to it below cannot wrap at 32 bits. Comparing it with the file size before
    // subtracting matters because the operands are unsigned: an offset of 500 in a file of 300
    // bytes would otherwise give a huge count instead of none. An offset equal to the size also
    // gives no blocks.
    uint64_t offset = r.u32(kFeatureOffsetField);
    // An offset past the end of the file leaves no room for any block.
    uint64_t count = offset < r.size() ? (r.size() - offset) / kFeatureBlockSize : 0;
    std::vector<Effect> effects;
    // The count is bounded by the file's own length, so a bad offset in the header cannot ask for
    // more room than the file's bytes could fill.
    effects.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // Start of block i: with an offset of 114, block 0 is at 114 and block 3 at 258. Since the
        // count was rounded down, all 48 bytes from here lie inside the file, and the reads below
        // cannot run past its end.
        uint64_t start = offset + kFeatureBlockSize * i;
        Effect e;
        // Here the opcode takes two bytes and is unsigned, so it ranges from 0 to 65535, and can
        // be beyond the name table but not negative. Reading four bytes as in an EFF would mix the
        // target and the byte after it into the number.
        e.opcode = r.u16(start);
        // One unsigned byte, 0 to 255, widened into the int that an EFF fills from four bytes.
        e.target = r.u8(start + 2);
        // The byte at 3 is skipped. The two parameters have the same width and sign as in an EFF,
        // so callers can treat them alike whichever file they came from.
        e.param1 = r.i32(start + 4);
        e.param2 = r.i32(start + 8);
        // A single unsigned byte; the one at 12, just before it, is not kept. This is the field
        // that only the block route fills, so a 0 from an EFF says nothing about that file.
        e.resistance = r.u8(start + 13);
        // Kept so that a caller can find the block in the original bytes again. It counts from the
        // start of the file, not of the table: the second block of a table at 114 has position
        // 162. It also makes two blocks with equal contents compare as different, because Effect's
        // equality covers all fields.
        e.position = static_cast<uint32_t>(start);
        effects.push_back(e);
    }
    return effects;
}

}  // namespace

// Dispatches on the extension by exact comparison, so it has to arrive in upper case: "eff" would
// take the block route, fail the signature test there and come back as an empty list. An empty
// result therefore has two meanings, a file with no blocks or one that could not be decoded, and
// only the printed message tells them apart. A caller that must know the difference for an EFF
// gets an exception instead.
std::vector<Effect> read_effects(const std::string& name, std::string_view bytes,
                                 const std::string& extension) {
    // The reader works on the caller's bytes for the length of this call. The returned effects
    // hold plain numbers, so they do not depend on those bytes afterwards.
    ByteReader r(bytes, name);
    // Stands outside the try block on purpose: a Failure from read_eff has to reach the caller,
    // while one from the block route is turned into a message below. Moving this line inside would
    // make a broken EFF look like a resource without effects.
    if (extension == "EFF") return {read_eff(r)};
    try {
        // The result is returned only when the whole table was decoded. If a read fails part of
        // the way, the effects gathered so far are lost with the local vector, and the caller gets
        // none rather than some.
        return read_feature_blocks(r);
    } catch (const Failure& failure) {
        // Only a Failure is handled, so other exceptions still leave the function. The first line
        // carries the reason, such as a wrong signature, and the second adds a hint for the user.
        std::string message =
            format("ERROR: %s\nERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n",
                   failure.what());
        // Written by length straight to standard output, so a percent sign in the failure text is
        // printed as it is and not taken for a format directive.
        std::fwrite(message.data(), 1, message.size(), stdout);
        // Flushed at once so that the message is not held back in the stdio buffer while the
        // caller goes on.
        std::fflush(stdout);
        // The error ends here: a caller that goes through many resources can carry on with the
        // next one after a bad file.
        return {};
    }
}

// Looks the opcode up by position. The parameter is 64 bits wide, so a number from a wider source
// is tested as it stands and is not first cut down to one that happens to be in range: 4294967308
// is refused, whereas its low 32 bits alone would be 12 and give "Damage".
std::string effect_name(int64_t opcode) {
    // Signed like the parameter, so the comparison below is not made in unsigned arithmetic, and
    // taken from the table, so the limit follows its size.
    constexpr int64_t count = std::size(kEffectNames);
    // Both ends are tested before the cast to size_t, which would turn -1 into a huge index. 0 and
    // 319 are the outermost values that pass; 320 fails. The message derives its upper bound from
    // the table as well, so it stays true if names are added.
    if (opcode < 0 || opcode >= count)
        throw Failure(format("effect opcode %lld has no name (known opcodes are 0 -- %d)",
                             static_cast<long long>(opcode), static_cast<int>(count) - 1));
    // The text literal is copied into a string that belongs to the caller. An opcode in range
    // whose meaning is not known still succeeds, with a label such as "Unknown (A0)" for 160.
    return kEffectNames[static_cast<size_t>(opcode)];
}

}  // namespace mirel::resources
