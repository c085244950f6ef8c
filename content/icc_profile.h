// ICC profiles of ICCBased colour spaces: only RGB profiles built from three colorant XYZ tags
// and three tone curves are modelled. Every offset and size read from a profile is checked
// against the profile's length before it is used.
#pragma once

#include <cstdint>
#include <span>

#include "content/color_spaces.h"

namespace CorExtract {

// A "curv" table longer than this is not modelled (real profiles use at most 4096 entries).
inline constexpr uint32_t kMaxIccCurveEntries = 65536;

// Reads the matrix-and-curves model into `space` (family 5, 3 components, calibrated); on
// false `space` is unchanged.
bool parse_icc_profile(std::span<const uint8_t> profile, CorColorSpaceDef& space);
// A "curv" or "para" (function type 0) tag; the curve is reset to identity first.
bool parse_icc_curve(std::span<const uint8_t> profile, uint64_t offset, uint64_t size, CorChannelCurve& curve);
// An "XYZ " tag's first value.
bool read_icc_xyz(std::span<const uint8_t> profile, uint64_t offset, uint64_t size, float& x, float& y,
                  float& z);
// A big-endian s15Fixed16Number.
bool read_s15fixed16(std::span<const uint8_t> profile, uint64_t offset, float& value);

}  // namespace CorExtract
