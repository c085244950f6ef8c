/*
 * Parses an RGB ICC profile into a calibrated colour space by walking the tag table for the three
 * colorant XYZ tags and three tone curves. Every offset and size is checked with fits before the
 * big-endian readers touch a byte. The readers do no bounds checks of their own. parse_icc_profile
 * collects all six tags into locals first and writes `space` only after each has parsed, so a
 * failure at any step leaves `space` as it was.
 */
#include "content/icc_profile.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace CorExtract {
namespace {

// Header layout of an ICC profile: the data colour space signature, the tag count and the
// first 12-byte tag entry.
constexpr uint64_t kIccColorSpaceOffset = 16;
constexpr uint64_t kIccTagCountOffset = 128;
constexpr uint64_t kIccTagTableOffset = 132;
constexpr uint64_t kIccTagEntrySize = 12;
constexpr uint64_t kIccXyzTypeSize = 20;
constexpr uint64_t kIccCurveHeaderSize = 12;

// Whether [offset, offset + length) lies within the profile, without overflow for any offset
// read from the file.
bool fits(std::span<const uint8_t> profile, uint64_t offset, uint64_t length) {
    const uint64_t size = profile.size();
    // Comparing length with size - offset, once offset <= size holds, avoids offset + length,
    // which could wrap: offset 2^64-2 with length 4 would otherwise sum to 2 and pass.
    return offset <= size && length <= size - offset;
}

// Callers must have checked fits(profile, offset, 4); bytes 00 01 00 00 give 65536.
uint32_t read_u32(std::span<const uint8_t> profile, uint64_t offset) {
    const uint8_t* p = profile.data() + offset;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint16_t read_u16(std::span<const uint8_t> profile, uint64_t offset) {
    const uint8_t* p = profile.data() + offset;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

bool signature_is(std::span<const uint8_t> profile, uint64_t offset, const char (&signature)[5]) {
    return fits(profile, offset, 4) && std::memcmp(profile.data() + offset, signature, 4) == 0;
}

// The tags the model needs; a later entry of the same signature replaces an earlier one.
struct IccTag {
    const char* signature;
    bool present = false;
    uint64_t offset = 0;
    uint64_t size = 0;
};

}  // namespace

// Signed 16.16: raw 0x00010000 gives 1.0 and 0xFFFF8000 gives -0.5.
bool read_s15fixed16(std::span<const uint8_t> profile, uint64_t offset, float& value) {
    if (!fits(profile, offset, 4)) return false;
    const int32_t raw = static_cast<int32_t>(read_u32(profile, offset));
    value = static_cast<float>(static_cast<double>(raw) / 65536.0);
    return true;
}

bool read_icc_xyz(std::span<const uint8_t> profile, uint64_t offset, uint64_t size, float& x, float& y,
                  float& z) {
    // An XYZ tag needs 20 bytes: the signature, 4 reserved bytes, then three s15Fixed16 values at
    // 8, 12 and 16.
    if (!fits(profile, offset, size) || size < kIccXyzTypeSize || !fits(profile, offset, kIccXyzTypeSize)) {
        return false;
    }
    if (!signature_is(profile, offset, "XYZ ")) return false;
    return read_s15fixed16(profile, offset + 8, x) && read_s15fixed16(profile, offset + 12, y) &&
           read_s15fixed16(profile, offset + 16, z);
}

bool parse_icc_curve(std::span<const uint8_t> profile, uint64_t offset, uint64_t size, CorChannelCurve& curve) {
    curve = CorChannelCurve{};
    if (!fits(profile, offset, size) || !fits(profile, offset, kIccCurveHeaderSize) || size < kIccCurveHeaderSize) {
        return false;
    }
    if (signature_is(profile, offset, "curv")) {
        const uint32_t count = read_u32(profile, offset + 8);
        // A zero-entry table leaves the reset curve in place.
        if (count == 0) return true;
        if (count == 1) {
            if (!fits(profile, offset + 12, 2)) return false;
            // The single entry is a u8Fixed8 gamma, so 0x0233 gives 563/256, about 2.2; a zero
            // gamma falls back to 1.0.
            const float gamma = static_cast<float>(read_u16(profile, offset + 12)) / 256.0f;
            curve.kind = 1;
            curve.gamma = gamma > 0 ? gamma : 1.0f;
            return true;
        }
        // The cap bounds table_bytes at 131072 and the vector's allocation before any sample is
        // read.
        if (count > kMaxIccCurveEntries) return false;
        const uint64_t table_bytes = 2ull * count;
        // The table must lie within both the tag's declared size and the profile itself.
        if (size < kIccCurveHeaderSize + table_bytes || !fits(profile, offset + 12, table_bytes)) return false;
        auto samples = std::make_shared<std::vector<float>>(count);
        for (uint32_t i = 0; i < count; ++i) {
            (*samples)[i] = static_cast<float>(read_u16(profile, offset + 12 + 2ull * i)) / 65535.0f;
        }
        curve.kind = 2;
        curve.samples = std::move(samples);
        return true;
    }
    if (signature_is(profile, offset, "para")) {
        // Only function type 0 (a pure power curve) is accepted; any other parametric type fails
        // the whole profile.
        if (!fits(profile, offset + 8, 2) || read_u16(profile, offset + 8) != 0) return false;
        // Type 0 needs 16 bytes: signature, reserved, type, reserved, then the gamma at 12.
        if (size <= 15 || !fits(profile, offset, 16)) return false;
        float gamma = 0;
        if (!read_s15fixed16(profile, offset + 12, gamma)) return false;
        curve.kind = 1;
        curve.gamma = gamma > 0 ? gamma : 1.0f;
        return true;
    }
    return false;
}

bool parse_icc_profile(std::span<const uint8_t> profile, CorColorSpaceDef& space) {
    if (profile.size() < kIccTagTableOffset) return false;
    if (!signature_is(profile, kIccColorSpaceOffset, "RGB ")) return false;

    // Order matters below: entries 0 to 2 are read as matrix columns and 3 to 5 as the channel
    // curves.
    IccTag tags[6] = {{"rXYZ"}, {"gXYZ"}, {"bXYZ"}, {"rTRC"}, {"gTRC"}, {"bTRC"}};
    const uint32_t tag_count = read_u32(profile, kIccTagCountOffset);
    // The walk ends at the first entry that does not fit, so the count read from the file
    // never takes it past the profile's end.
    for (uint64_t i = 0; i < tag_count; ++i) {
        const uint64_t entry = kIccTagTableOffset + i * kIccTagEntrySize;
        if (!fits(profile, entry, kIccTagEntrySize)) break;
        const uint64_t offset = read_u32(profile, entry + 4);
        const uint64_t size = read_u32(profile, entry + 8);
        // An entry whose data falls outside the profile is skipped, so an earlier valid entry of
        // the same signature is kept rather than replaced.
        if (offset >= profile.size() || !fits(profile, offset, size)) continue;
        for (IccTag& tag : tags) {
            if (std::memcmp(profile.data() + entry, tag.signature, 4) == 0) {
                tag.present = true;
                tag.offset = offset;
                tag.size = size;
            }
        }
    }
    // Missing any one of the six tags rejects the profile.
    for (const IccTag& tag : tags) {
        if (!tag.present) return false;
    }

    float xyz[3][3];
    for (int column = 0; column < 3; ++column) {
        const IccTag& tag = tags[column];
        if (!read_icc_xyz(profile, tag.offset, tag.size, xyz[column][0], xyz[column][1], xyz[column][2])) {
            return false;
        }
    }
    CorChannelCurve curves[3];
    for (int channel = 0; channel < 3; ++channel) {
        const IccTag& tag = tags[3 + channel];
        if (!parse_icc_curve(profile, tag.offset, tag.size, curves[channel])) return false;
    }

    space.family = CorColorFamily::IccBased;
    space.components = 3;
    space.calibrated = true;
    for (int column = 0; column < 3; ++column) {
        // Each XYZ tag becomes a column of the row-major matrix: red's X, Y, Z land at indices 0,
        // 3 and 6.
        for (int row = 0; row < 3; ++row) space.matrix[row * 3 + column] = xyz[column][row];
    }
    for (int channel = 0; channel < 3; ++channel) space.curves[channel] = std::move(curves[channel]);
    return true;
}

}  // namespace CorExtract
