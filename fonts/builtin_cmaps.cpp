// The built-in CMaps by name, expanded once through the shared table cache of their set.
#include "fonts/builtin_cmaps.h"

#include "fonts/named_map_cache.h"

namespace CorExtract {
namespace {

CorNamedMapCache& builtin_cmap_cache() {
    static CorNamedMapCache* const cache = new CorNamedMapCache();
    return *cache;
}

}  // namespace

const CorToUnicodeMap& get_builtin_cmap(std::string_view name) {
    return get_cmap_table_map(builtin_cmaps, builtin_cmap_cache(), name);
}

const CorToUnicodeMap& get_collection_unicode_cmap(std::string_view collection) {
    if (collection == "Adobe-CNS1") return get_builtin_cmap("Adobe-CNS1-UCS2");
    if (collection == "Adobe-GB1") return get_builtin_cmap("Adobe-GB1-UCS2");
    if (collection == "Adobe-Japan1") return get_builtin_cmap("Adobe-Japan1-UCS2");
    // Adobe-Japan2 (the retired JIS X 0212 supplement) is read with Adobe-Japan1's map.
    if (collection == "Adobe-Japan2") return get_builtin_cmap("Adobe-Japan1-UCS2");
    if (collection == "Adobe-Korea1") return get_builtin_cmap("Adobe-Korea1-UCS2");
    return empty_named_map();
}

}  // namespace CorExtract
