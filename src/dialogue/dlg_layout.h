// Sizes and flag bits of the DLG file layout (the table is in dlg_file.h).
#pragma once

#include <cstdint>

namespace mirel::dialogue::dlg_layout {

inline constexpr char kSignature[] = "DLG V1.0";
inline constexpr int64_t kHeaderSize = 52;
inline constexpr int64_t kStateSize = 16;
inline constexpr int64_t kTransitionSize = 32;
inline constexpr int64_t kTextEntrySize = 8;

inline constexpr int32_t kHasReply = 1;
inline constexpr int32_t kHasTrigger = 2;
inline constexpr int32_t kHasAction = 4;
inline constexpr int32_t kIsExit = 8;
inline constexpr int32_t kHasJournal = 16;
inline constexpr int32_t kUnsolvedJournal = 64;
inline constexpr int32_t kSolvedJournal = 256;
// The bits recomputed from the fields on every save.
inline constexpr int32_t kDerivedBits = 0x1F;

}  // namespace mirel::dialogue::dlg_layout
