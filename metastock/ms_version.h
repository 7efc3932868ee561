// The version number stamped into the shared-access files of every folder this program
// opens or creates.
#pragma once

namespace metastock {

inline constexpr int kMetaStockVersion8 = 800;
inline constexpr int kMetaStockVersion651 = 651;

// 800 when MetaStock 10, 9 or 8 left its key under the current user
// (\SOFTWARE\Equis\Common\10.0, 9.0 or 8.0, looked for in that order), otherwise 651.
int MetaStockVersion();

}  // namespace metastock
