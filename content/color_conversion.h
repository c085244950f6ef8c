// Colour operands to the packed 0x00RRGGBB colour that every extracted character carries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "content/color_spaces.h"
#include "core/value_lexer.h"

namespace CorExtract {

// A number as a colour component: NaN and infinities become 0 and values beyond the float
// range are clamped to it, so that nothing non-finite reaches a conversion to an integer.
float finite_or_zero(double value);

// clamp(x, 0, 1) x 255 rounded half away from zero; NaN and infinities give 0.
int32_t unit_to_byte(float x);
// Packs three components (each through unit_to_byte) as 0x00RRGGBB.
uint32_t pack_rgb(float r, float g, float b);
uint32_t gray_to_rgb(float x);
uint32_t cmyk_to_rgb(float c, float m, float y, float k);
// `space` may be null (D50 white point).
uint32_t lab_to_rgb(float l, float a, float b, const CorColorSpaceDef* space);
// Through the space's ICC model when it has one, else plain RGB. `space` may be null.
uint32_t calibrated_rgb_to_srgb(const CorColorSpaceDef* space, float r, float g, float b);
float evaluate_channel_curve(const CorChannelCurve& curve, float x);

// Components of a family to a colour; false when the family cannot convert that many.
bool components_to_rgb(int32_t family, const std::vector<float>& components, const CorColorSpaceDef* space,
                       uint32_t& colour);
// The colour of sc, scn, SC or SCN: the numeric operands in the space in force. False (colour
// unchanged) only when there is no numeric operand.
bool color_to_rgb(const CorColorSpaceDef& space, std::span<const CorPdfValue> operands, uint32_t& colour);

}  // namespace CorExtract
