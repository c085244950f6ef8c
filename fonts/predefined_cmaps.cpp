// The predefined CMaps by name, expanded once (base first) through the shared table cache of
// their set.
#include "fonts/predefined_cmaps.h"

#include "fonts/named_map_cache.h"

namespace CorExtract {
namespace {

CorNamedMapCache& predefined_cmap_cache() {
    static CorNamedMapCache* const cache = new CorNamedMapCache();
    return *cache;
}

}  // namespace

const CorPredefinedCMap* find_predefined_cmap(std::string_view name) { return find_cmap_table(predefined_cmaps, name); }

const CorToUnicodeMap& get_predefined_cmap(std::string_view name) {
    return get_cmap_table_map(predefined_cmaps, predefined_cmap_cache(), name);
}

}  // namespace CorExtract
