// Colour spaces named by a page's or a Form's resources, resolved into plain records that the
// content interpreter keeps as its fill and stroke colour space.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace CorExtract {

struct CorPdfDocument;

// The family codes stored in CorColorSpaceDef::family and ::base_family.
namespace CorColorFamily {
inline constexpr int32_t Unknown = 0;
inline constexpr int32_t Gray = 1;       // DeviceGray, CalGray
inline constexpr int32_t Rgb = 2;        // DeviceRGB, CalRGB
inline constexpr int32_t Cmyk = 3;       // DeviceCMYK
inline constexpr int32_t Lab = 4;
inline constexpr int32_t IccBased = 5;
inline constexpr int32_t Separation = 6;
inline constexpr int32_t DeviceN = 7;
inline constexpr int32_t Indexed = 8;
inline constexpr int32_t Pattern = 9;
}  // namespace CorColorFamily

// Names that refer to names, chains of references and bases of bases are followed this deep.
inline constexpr int32_t kMaxColorSpaceDepth = 10;
// Component counts read from a file (ICC /N, DeviceN colorant lists) are capped here; no real
// colour space has more colorants, and the count sizes what later code allocates.
inline constexpr int32_t kMaxColorComponents = 32;

// A tone curve of an ICC matrix-and-curves profile. The sampled table is shared read-only so
// that copying a colour space (at every q) never copies it.
struct CorChannelCurve {
    int32_t kind = 0;  // 0 identity, 1 gamma, 2 sampled table
    float gamma = 1.0f;
    std::shared_ptr<const std::vector<float>> samples;  // table values 0..1; null when none
};

// One resolved colour space. A plain value: copied into resource maps and graphics states.
struct CorColorSpaceDef {
    int32_t family = CorColorFamily::Unknown;
    int32_t base_family = CorColorFamily::Unknown;  // alternate, base or underlying space
    int32_t base_components = 0;
    int32_t components = 0;  // colour operands the space takes

    // Tint transform of a Separation or DeviceN space (PDF function of type 2 or 0).
    bool function_valid = false;
    int32_t function_type = -1;  // 0 sampled, 2 exponential, -1 none
    int32_t function_inputs = 0;
    int32_t function_outputs = 0;
    float function_exponent = 1.0f;
    std::vector<float> function_domain;
    std::vector<float> function_range;
    std::vector<float> function_c0;
    std::vector<float> function_c1;
    std::vector<int32_t> function_size;
    int32_t function_bits_per_sample = 0;
    std::vector<float> function_encode;
    std::vector<float> function_decode;
    // The sample table of a type 0 function, shared read-only (it can be large and colour
    // spaces are copied at every q). Null when there is none.
    std::shared_ptr<const std::vector<uint8_t>> function_samples;

    std::array<float, 3> white_point{0.9642f, 1.0f, 0.8249f};  // D50, used by Lab
    bool calibrated = false;  // an ICC matrix-and-curves model was read
    // Linear RGB to XYZ, row-major: X = m0 r + m1 g + m2 b, and so on.
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<CorChannelCurve, 3> curves{};
};

// First-level entries of one /ColorSpace dictionary (name without slash -> raw value text), as
// parse_dict_entries returns them; handed unchanged through the recursion so that one entry
// can name another.
using CorColorSpaceEntries = std::map<std::string, std::string>;

// Resource name (without slash) -> colour space.
using CorColorSpacesByName = std::unordered_map<std::string, CorColorSpaceDef>;

// The default record with `family` and `components` set; a negative count takes the family's.
CorColorSpaceDef make_color_space(int32_t family, int32_t components);
// 1 gray, 3 RGB and Lab, 4 CMYK, 0 for every other family.
int32_t family_component_count(int32_t family);
// Device, calibrated and abbreviated family names (exact, case-sensitive); family 0 otherwise.
CorColorSpaceDef color_space_from_name(std::string_view name);

// A colour-space value: a name, a reference or an array. document and entries may be null;
// depth is 0 for a resource entry.
CorColorSpaceDef parse_color_space(std::string_view value_text, CorPdfDocument* document,
                                   const CorColorSpaceEntries* entries, int32_t depth);
// An indirect colour-space object: an ICC stream (by /N) or an object whose value is a space.
CorColorSpaceDef parse_color_space_object(int32_t object_number, CorPdfDocument* document,
                                          const CorColorSpaceEntries* entries, int32_t depth);

// Adds to (or replaces in) `color_spaces` every entry of the /ColorSpace dictionary of a
// resources dictionary text. This is the colour-space reading of both the page loader and the
// Form XObject loader; it takes the document's object_mutex (recursive) for its run.
void load_color_space_resources(CorPdfDocument& document, std::string_view resources_text,
                                CorColorSpacesByName& color_spaces);

// The space selected by cs or CS: a device name always wins, then the resource of that name,
// else `current` unchanged.
CorColorSpaceDef lookup_color_space(const CorColorSpacesByName& color_spaces, std::string_view name,
                                    const CorColorSpaceDef& current);

// /WhitePoint of an inline Lab dictionary; false unless it gives three numbers.
bool read_white_point(std::string_view dict_text, float& x, float& y, float& z);

}  // namespace CorExtract
