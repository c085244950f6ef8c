/*
 * Turns PDF colour operands into packed 0xRRGGBB values. color_to_rgb keeps the numeric operands
 * and picks a family from the colour space: Pattern and Indexed fall back to their base family,
 * ICC spaces are chosen by component count, and Separation and DeviceN go through their tint
 * transform. components_to_rgb then converts the components. Lab and calibrated RGB pass through
 * D50 XYZ and sRGB companding, while device CMYK is converted by plain subtraction. Every channel
 * ends clamped to 0..1 and rounded to a byte, with non-finite values taken as 0.
 */
#include "content/color_conversion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "content/color_functions.h"

namespace CorExtract {
namespace {

constexpr uint32_t kKOnlyBlack = 0x231F20;
// A CMYK colour counts as black ink alone when C, M and Y are each at most this and K is at least
// kKOnlyBlackLimit.
constexpr float kKOnlyColorantLimit = 0.000001f;
constexpr float kKOnlyBlackLimit = 0.999f;
// CIE constants for inverting Lab's f(t): lab_inverse uses the cube above epsilon and the linear
// segment below it.
constexpr float kLabEpsilon = 0.008856452f;
constexpr float kLabKappa = 903.2963f;
// sRGB companding is linear below the threshold and 1.055·v^(1/2.4) − 0.055 above it, so v = 1
// gives exactly 1.
constexpr float kSrgbLinearThreshold = 0.0031308f;
constexpr float kSrgbLinearSlope = 12.92f;
constexpr double kSrgbPower = 0.41666666666666669;
constexpr float kSrgbScale = 1.055f;
constexpr float kSrgbOffset = 0.055f;
constexpr float kD50White[3] = {0.9642f, 1.0f, 0.8249f};

// Rows give linear r, g, b from D50 X, Y, Z.
constexpr float kXyzToSrgb[9] = {3.133856f,   -1.6168667f, -0.4906146f, -0.9787684f, 1.9161415f,
                                 0.033454f,   0.0719453f,  -0.2289914f, 1.4052427f};

// NaN fails the comparison and becomes 0, like any negative value.
float clamp01(float x) {
    if (!(x > 0)) return 0;  // NaN included
    return x < 1 ? x : 1;
}

// Values above 1 are not clipped here; pack_rgb clips them when it makes bytes.
float compand_srgb(float v) {
    if (!(v > 0)) return 0;
    if (v < kSrgbLinearThreshold) return kSrgbLinearSlope * v;
    return kSrgbScale * static_cast<float>(std::pow(static_cast<double>(v), kSrgbPower)) - kSrgbOffset;
}

// Out-of-gamut results, such as a negative linear channel, end at 0 or 255 through compand_srgb
// and unit_to_byte.
uint32_t xyz_to_packed_srgb(float x, float y, float z) {
    const float r = kXyzToSrgb[0] * x + kXyzToSrgb[1] * y + kXyzToSrgb[2] * z;
    const float g = kXyzToSrgb[3] * x + kXyzToSrgb[4] * y + kXyzToSrgb[5] * z;
    const float b = kXyzToSrgb[6] * x + kXyzToSrgb[7] * y + kXyzToSrgb[8] * z;
    return pack_rgb(compand_srgb(r), compand_srgb(g), compand_srgb(b));
}

float lab_inverse(float t) {
    const float cube = t * t * t;
    return cube > kLabEpsilon ? cube : (116.0f * t - 16.0f) / kLabKappa;
}

float limit(float x, float low, float high) {
    // Unlike clamp01, the bounds are the caller's, and NaN becomes the lower bound.
    if (!(x >= low)) return low;  // NaN included
    return x > high ? high : x;
}

// Family of an alternate space derived from the tint transform's output count.
int32_t family_from_output_count(size_t count) {
    // Two outputs match no family: with an Unknown base as well, both attempts in convert_either
    // fail and convert_tint moves on to its single-tint shortcuts.
    if (count == 1) return CorColorFamily::Gray;
    if (count == 3) return CorColorFamily::Rgb;
    if (count >= 4) return CorColorFamily::Cmyk;
    return CorColorFamily::Unknown;
}

bool convert_either(int32_t family, int32_t base_family, const std::vector<float>& components,
                    const CorColorSpaceDef* space, uint32_t& colour) {
    // The base family is tried with the same components when the first family rejects them;
    // Unknown rejects any components.
    return components_to_rgb(family, components, space, colour) ||
           components_to_rgb(base_family, components, space, colour);
}

// A Separation or DeviceN colour through its tint transform, or the single-tint shortcuts. True
// when it produced the colour; otherwise `family` says where the general path goes on.
bool convert_tint(const CorColorSpaceDef& space, const std::vector<float>& components, int32_t& family,
                  uint32_t& colour) {
    if (space.function_valid) {
        std::vector<float> outputs;
        if (evaluate_function(space, components, outputs) && !outputs.empty()) {
            int32_t alternate_family = space.base_family;
            if (alternate_family == CorColorFamily::Unknown) alternate_family = family_from_output_count(outputs.size());
            // The alternate definition carries only a family and a component count, taken from the
            // space or else from the number of outputs.
            CorColorSpaceDef alternate;
            alternate.family = alternate_family;
            alternate.components =
                space.base_components > 0 ? space.base_components : static_cast<int32_t>(outputs.size());
            if (convert_either(alternate_family, space.base_family, outputs, &alternate, colour)) return true;
        }
    }
    // Single-tint shortcuts: over a CMYK base the tint becomes K, so tint 1 gives the black-ink
    // colour; over a Gray base it is inverted, so tint 0.25 gives gray 0.75.
    if (components.size() == 1) {
        const float tint = components[0];
        if (space.base_family == CorColorFamily::Cmyk &&
            components_to_rgb(space.base_family, {0.0f, 0.0f, 0.0f, tint}, &space, colour)) {
            return true;
        }
        if (space.base_family == CorColorFamily::Gray &&
            components_to_rgb(space.base_family, {1.0f - tint}, &space, colour)) {
            return true;
        }
    }
    // On failure, the caller's general conversion goes on with the base family when one is known.
    if (space.base_family != CorColorFamily::Unknown) family = space.base_family;
    return false;
}

}  // namespace

// Doubles beyond float range saturate at ±FLT_MAX instead of becoming infinity.
float finite_or_zero(double value) {
    if (!std::isfinite(value)) return 0.0f;
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

int32_t unit_to_byte(float x) {
    // Non-finite values are taken as 0 before the clamp so that no NaN or infinity ever
    // reaches the rounding to an integer.
    if (!std::isfinite(x)) return 0;
    // For example, 0.5 becomes 127.5 and lround rounds it to 128.
    return static_cast<int32_t>(std::lround(clamp01(x) * 255.0f));
}

uint32_t pack_rgb(float r, float g, float b) {
    return (static_cast<uint32_t>(unit_to_byte(r)) << 16) | (static_cast<uint32_t>(unit_to_byte(g)) << 8) |
           static_cast<uint32_t>(unit_to_byte(b));
}

uint32_t gray_to_rgb(float x) {
    const uint32_t v = static_cast<uint32_t>(unit_to_byte(x));
    return (v << 16) | (v << 8) | v;
}

uint32_t cmyk_to_rgb(float c, float m, float y, float k) {
    c = clamp01(c);
    m = clamp01(m);
    y = clamp01(y);
    k = clamp01(k);
    // Text set in the black ink alone is shown as the ink's usual near-black.
    if (c <= kKOnlyColorantLimit && m <= kKOnlyColorantLimit && y <= kKOnlyColorantLimit && k >= kKOnlyBlackLimit) {
        return kKOnlyBlack;
    }
    // For example, C = 0.25 and K = 0.25 give r = 0.5 → 128, and g = b = 0.75 → 191.
    return pack_rgb(1.0f - std::min(1.0f, c + k), 1.0f - std::min(1.0f, m + k), 1.0f - std::min(1.0f, y + k));
}

uint32_t lab_to_rgb(float l, float a, float b, const CorColorSpaceDef* space) {
    float white[3] = {kD50White[0], kD50White[1], kD50White[2]};
    // The space's white point is used only when all three values are positive; otherwise D50
    // applies.
    if (space != nullptr && space->white_point[0] > 0 && space->white_point[1] > 0 && space->white_point[2] > 0) {
        for (int i = 0; i < 3; ++i) white[i] = space->white_point[i];
    }
    l = limit(l, 0.0f, 100.0f);
    a = limit(a, -128.0f, 127.0f);
    b = limit(b, -128.0f, 127.0f);
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - b / 200.0f;
    return xyz_to_packed_srgb(lab_inverse(fx) * white[0], lab_inverse(fy) * white[1], lab_inverse(fz) * white[2]);
}

uint32_t calibrated_rgb_to_srgb(const CorColorSpaceDef* space, float r, float g, float b) {
    // Without a calibrated definition the values are packed as already sRGB.
    if (space == nullptr || !space->calibrated) return pack_rgb(r, g, b);
    const float rl = evaluate_channel_curve(space->curves[0], r);
    const float gl = evaluate_channel_curve(space->curves[1], g);
    const float bl = evaluate_channel_curve(space->curves[2], b);
    const auto& m = space->matrix;
    return xyz_to_packed_srgb(m[0] * rl + m[1] * gl + m[2] * bl, m[3] * rl + m[4] * gl + m[5] * bl,
                              m[6] * rl + m[7] * gl + m[8] * bl);
}

// Kind 0 is identity, kind 1 a gamma (non-positive gammas count as 1) and kind 2 a sampled table.
// Any other kind returns the clamped input.
float evaluate_channel_curve(const CorChannelCurve& curve, float x) {
    const float clamped = clamp01(x);
    switch (curve.kind) {
        case 0:
            return clamped;
        case 1: {
            const float gamma = curve.gamma > 0 ? curve.gamma : 1.0f;
            return clamp01(static_cast<float>(std::pow(static_cast<double>(clamped), static_cast<double>(gamma))));
        }
        case 2: {
            if (!curve.samples || curve.samples->empty()) return clamped;
            const std::vector<float>& s = *curve.samples;
            if (s.size() == 1) return clamp01(s[0]);
            // Linear interpolation between neighbouring samples: with {0, 0.5, 1} and x = 0.75, e
            // = 1.5, i = 1, j = 2, giving 0.75. At x = 1, i and j are both the last index.
            const float e = static_cast<float>(s.size() - 1) * clamped;
            const size_t i = std::min(static_cast<size_t>(std::floor(e)), s.size() - 1);
            const size_t j = std::min(i + 1, s.size() - 1);
            return clamp01(s[i] + (s[j] - s[i]) * (e - static_cast<float>(i)));
        }
        default:
            return clamped;
    }
}

bool components_to_rgb(int32_t family, const std::vector<float>& components, const CorColorSpaceDef* space,
                       uint32_t& colour) {
    const size_t k = components.size();
    const std::vector<float>& c = components;
    switch (family) {
        case CorColorFamily::Gray:
            if (k < 1) return false;
            colour = gray_to_rgb(c[0]);
            return true;
        case CorColorFamily::Rgb:
            if (k == 0) return false;
            // One or two components in an RGB space are read as gray from the first.
            colour = k >= 3 ? pack_rgb(c[0], c[1], c[2]) : gray_to_rgb(c[0]);
            return true;
        case CorColorFamily::Cmyk:
            if (k == 0) return false;
            if (k >= 4) {
                colour = cmyk_to_rgb(c[0], c[1], c[2], c[3]);
            } else if (k == 3) {
                colour = pack_rgb(c[0], c[1], c[2]);
            } else {
                colour = gray_to_rgb(c[0]);
            }
            return true;
        case CorColorFamily::Lab:
            if (k < 3) return false;
            colour = lab_to_rgb(c[0], c[1], c[2], space);
            return true;
        case CorColorFamily::IccBased:
            if (space == nullptr) return false;
            // Calibrated ICC spaces apply curves and matrix; others are converted by their
            // declared component count, and a count of 1 goes through the Gray case.
            if (space->calibrated && k >= 3) {
                colour = calibrated_rgb_to_srgb(space, c[0], c[1], c[2]);
                return true;
            }
            switch (space->components) {
                case 1:
                    return components_to_rgb(CorColorFamily::Gray, components, space, colour);
                case 3:
                    if (k < 3) return false;
                    colour = pack_rgb(c[0], c[1], c[2]);
                    return true;
                case 4:
                    if (k < 4) return false;
                    colour = cmyk_to_rgb(c[0], c[1], c[2], c[3]);
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

bool color_to_rgb(const CorColorSpaceDef& space, std::span<const CorPdfValue> operands, uint32_t& colour) {
    std::vector<float> components;
    components.reserve(operands.size());
    for (const CorPdfValue& operand : operands) {
        // Non-numeric operands, such as a pattern name, are skipped, so only the numbers count as
        // components.
        if (operand.kind == kValueNumber) components.push_back(finite_or_zero(operand.number));
    }
    if (components.empty()) return false;

    int32_t family = space.family;
    if (family == CorColorFamily::Pattern && space.base_family != CorColorFamily::Unknown) family = space.base_family;

    if (family == CorColorFamily::IccBased) {
        // Calibrated three-component ICC spaces stay IccBased so that components_to_rgb applies
        // their curves; the others become device families by component count.
        if (!(space.calibrated && space.components == 3)) {
            if (space.components == 1) family = CorColorFamily::Gray;
            if (space.components == 3) family = CorColorFamily::Rgb;
            if (space.components == 4) family = CorColorFamily::Cmyk;
        }
    } else if (family == CorColorFamily::Separation || family == CorColorFamily::DeviceN) {
        // convert_tint may switch family to the base family before the general path below.
        if (convert_tint(space, components, family, colour)) return true;
    } else if (family == CorColorFamily::Indexed && space.base_family != CorColorFamily::Unknown) {
        // The index is converted as a colour of the base space: the lookup table is not read.
        family = space.base_family;
    }

    if (convert_either(family, space.base_family, components, &space, colour)) return true;

    // Last resort by operand count, so any colour with at least one number yields a value: four or
    // more are CMYK, three RGB, otherwise gray.
    const size_t k = components.size();
    if (k >= 4) {
        colour = cmyk_to_rgb(components[0], components[1], components[2], components[3]);
    } else if (k == 3) {
        colour = pack_rgb(components[0], components[1], components[2]);
    } else {
        colour = gray_to_rgb(components[0]);
    }
    return true;
}

}  // namespace CorExtract
