// Flate compression of the data the writers add.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace CorExtract {

// One zlib stream (RFC 1950) of the input at the default level; empty input gives empty output.
// Throws std::bad_alloc when zlib cannot allocate its state, so data that was not compressed
// can never be labelled /FlateDecode.
std::vector<uint8_t> deflate_bytes(std::span<const uint8_t> input);

}  // namespace CorExtract
