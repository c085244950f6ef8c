// The constant records of the built-in CMaps; the data itself is generated (see the note at the
// top of each included file).
#include "fonts/builtin_cmaps.h"

namespace CorExtract {

#include "fonts/generated/builtin_cmaps.inc"

}  // namespace CorExtract
