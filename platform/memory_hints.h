// Hints to the operating system about how a block of memory will be used. They change no
// contents and may be ignored; a failed hint is not an error.
#pragma once

#include <cstddef>

namespace CorPlatform {

// Asks for the whole pages inside [data, data + size) to be backed by huge pages where the
// system allows it on request, so that filling a block of many megabytes takes a few page
// faults instead of one per 4 KiB.
void advise_huge_pages(void* data, size_t size);

}  // namespace CorPlatform
