/*
 * Picks the version number by probing the current user's registry for Equis keys; the first key
 * found gives 800, and with none found it gives 651.
 */
#include "metastock/ms_version.h"

#include "platform/registry.h"

namespace metastock {

int MetaStockVersion() {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER);
    for (const char* key : {"\\SOFTWARE\\Equis\\Common\\10.0", "\\SOFTWARE\\Equis\\Common\\9.0",
                            "\\SOFTWARE\\Equis\\Common\\8.0"})
        if (registry.KeyExists(key))
            return kMetaStockVersion8;
    return kMetaStockVersion651;
}

}  // namespace metastock
