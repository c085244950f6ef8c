// The constant records of the predefined CMaps; the data itself is generated (see the note at the
// top of each included file).
#include "fonts/predefined_cmaps.h"

namespace CorExtract {

#include "fonts/generated/predefined_cmaps.inc"

}  // namespace CorExtract
