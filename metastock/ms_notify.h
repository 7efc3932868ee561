// The notification block: 4096 bytes telling a running MetaStock which security changed,
// written into a notification file and shared under kNotificationMappingName.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "metastock/ms_status.h"

namespace metastock {

inline constexpr char kNotificationMappingName[] = "MetaStock_External_Mem_Mapped_File_Name";
inline constexpr char kNotificationMessage[] = "MetaStock_External_Security_Data_Refresh";
inline constexpr char kMetaStockWindowClass[] = "MetaStockMainWnd";

struct NotificationBlock {
    int file_number = 0;
    int sequence = 0;               // notifications since the folder was opened, from 1;
                                    // the byte keeps its low 8 bits
    std::string full_name;          // up to 45 characters kept
    std::string symbol;             // up to 14 characters kept
    char period_char = 'D';
    int interval = 0;
    uint8_t auxiliary = 0;
    int32_t first_date = 0;         // long date code, written twice
    int32_t last_date = 0;          // long date code
    int32_t first_time = 0;         // packed time code
    int32_t last_time = 0;          // packed time code
    int32_t trading_day_start = 0;  // packed time code
    int32_t trading_day_end = 0;    // packed time code
    uint8_t field_mask = 0;
    std::string folder_path;        // written without its trailing separators
    friend bool operator==(const NotificationBlock&, const NotificationBlock&) = default;
};

// Exactly layout::notify::kBlockSize bytes. A folder path longer than the block holds
// (layout::notify::kFolderMax) is refused rather than cut: a cut path names another folder.
MsStatus EncodeNotificationBlock(const NotificationBlock& block, MsBytes* out);
MsStatus DecodeNotificationBlock(std::span<const uint8_t> in, NotificationBlock* block);

}  // namespace metastock
