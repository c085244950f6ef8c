/*
 * Provides the shared empty map that cached_named_map returns for names no record has.
 */
#include "fonts/named_map_cache.h"

namespace CorExtract {

const CorToUnicodeMap& empty_named_map() {
    // Never deleted, so references to it stay valid past static destructors.
    static const CorToUnicodeMap* const empty = new CorToUnicodeMap();
    return *empty;
}

}  // namespace CorExtract
