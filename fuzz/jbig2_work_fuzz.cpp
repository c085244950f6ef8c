// Reads arbitrary bytes as JBIG2 global and page segments for the decoding work bound: nothing
// may crash or read out of bounds, whatever the headers claim.
#include <cstddef>
#include <cstdint>

#include "fpdf_on_mupdf/jbig2_work.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input between the globals and the page's own segments.
    if (size == 0) return 0;
    const size_t split = size > 1 ? data[0] % size : 0;
    const uint8_t* rest = data + 1;
    const size_t rest_size = size - 1;
    const size_t globals_size = split < rest_size ? split : rest_size;
    CorPdfium::jbig2_work_within_bound(globals_size != 0 ? rest : nullptr, globals_size, rest + globals_size,
                                       rest_size - globals_size, 1000, 1000);
    return 0;
}
