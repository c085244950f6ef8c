/*
 * Checks the conversions from PDF colour operands to packed 0xRRGGBB values: byte rounding and
 * clamping, the CMYK, Lab and calibrated RGB formulas, tint-transform functions, and how
 * color_to_rgb picks a path for each colour-space family. Spaces are built by parsing PDF text
 * with no document and no named entries, so references and resource names never resolve here. Most
 * tests are case tables that print their inputs on failure. NaN, infinity and huge doubles appear
 * throughout because each conversion is expected to turn them into a finite colour rather than
 * pass them on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "content/color_conversion.h"
#include "content/color_functions.h"
#include "content/color_spaces.h"

namespace {

using namespace CorExtract;
namespace Family = CorExtract::CorColorFamily;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a numeric operand in the form color_to_rgb receives from the content stream.
CorPdfValue number(double value) {
    CorPdfValue v;
    v.kind = kValueNumber;
    v.number = value;
    return v;
}

// Name operands stand for pattern names that follow the numeric components.
CorPdfValue name(const char* text) {
    CorPdfValue v;
    v.kind = kValueName;
    v.name = text;
    return v;
}

std::vector<CorPdfValue> numbers(std::initializer_list<double> values) {
    std::vector<CorPdfValue> out;
    for (double value : values) out.push_back(number(value));
    return out;
}

// Parses with no document and no named entries, so only inline values are understood.
CorColorSpaceDef space_of(const std::string& text) { return parse_color_space(text, nullptr, nullptr, 0); }

// 0.5 scales to 127.5 and rounds up to 128, and 1.7 clamps to 255. Anything non-finite gives 0,
// even +infinity.
TEST(UnitToByte, ClampsAndRoundsHalfAwayFromZero) {
    const struct {
        float x;
        int32_t byte;
    } cases[] = {{-0.2f, 0}, {0.0f, 0}, {0.5f, 128}, {1.0f, 255}, {1.7f, 255}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
    for (const auto& c : cases) EXPECT_EQ(unit_to_byte(c.x), c.byte) << c.x;
    // gray_to_rgb repeats one byte in all three channels. pack_rgb rounds each channel on its own:
    // 0.2 × 255 = 51 = 0x33, and the NaN green reads as 0.
    EXPECT_EQ(gray_to_rgb(0.5f), 0x808080u);
    EXPECT_EQ(pack_rgb(1.0f, kNaN, 0.2f), 0xFF0033u);
}

// When narrowing to float, NaN and infinities become 0, while finite doubles outside float range
// saturate at ±FLT_MAX instead of turning infinite.
TEST(FiniteOrZero, KeepsNothingNonFinite) {
    EXPECT_EQ(finite_or_zero(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(finite_or_zero(std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ(finite_or_zero(1e300), std::numeric_limits<float>::max());
    EXPECT_EQ(finite_or_zero(-1e300), -std::numeric_limits<float>::max());
    EXPECT_EQ(finite_or_zero(0.25), 0.25f);
}

// K = 1 alone gives 0x231F20 rather than black, yet a trace of cyan beside it gives 0x000000 and K
// = 0.998 gives 0x010101. NaN channels beside K = 1 act like zeros. Out-of-range inks clamp: c =
// -1 → 0 keeps red at 255, m = 2 → 1 zeroes green, and y = 0.5 leaves blue at 128.
TEST(CmykToRgb, Cases) {
    const struct {
        float c, m, y, k;
        uint32_t rgb;
    } cases[] = {
        {0, 0, 0, 1, 0x231F20},        {0, 0, 0, 0.998f, 0x010101}, {0.000002f, 0, 0, 1, 0x000000},
        {1, 0, 0, 0, 0x00FFFF},        {0, 0, 0, 0, 0xFFFFFF},      {kNaN, kNaN, kNaN, 1, 0x231F20},
        {-1, 2, 0.5f, 0, 0xFF0080},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmyk_to_rgb(c.c, c.m, c.y, c.k), c.rgb) << c.c << " " << c.m << " " << c.y << " " << c.k;
    }
}

// A null space uses the default white point: L = 100 gives white, L = 50 gives 0x777777, and L =
// 150 clamps to white. With the listed white point, L = 100 drops red to 0xEB while green and blue
// stay full, showing that the space's own white point is applied. A NaN L gives black.
TEST(LabToRgb, Cases) {
    CorColorSpaceDef other_white = space_of("[/Lab << /WhitePoint [0.9505 1.0 1.089] >>]");
    const struct {
        float l, a, b;
        const CorColorSpaceDef* space;
        uint32_t rgb;
    } cases[] = {
        {100, 0, 0, nullptr, 0xFFFFFF}, {50, 0, 0, nullptr, 0x777777},     {0, 0, 0, nullptr, 0x000000},
        {150, 0, 0, nullptr, 0xFFFFFF}, {100, 0, 0, &other_white, 0xEBFFFF}, {kNaN, 0, 0, nullptr, 0x000000},
    };
    for (const auto& c : cases) EXPECT_EQ(lab_to_rgb(c.l, c.a, c.b, c.space), c.rgb) << c.l << " " << c.a;
}

// Kind 2 interpolates linearly between samples, so samples 0 and 1 map 0.25 to 0.25. Kind 1 raises
// to the gamma: 0.5² = 0.25. Inputs clamp first, so 2.0 reads the last sample and NaN or -1 read
// as 0. The result also stays within 0..1, so the lone sample 1.5 yields 1.0.
TEST(ChannelCurve, Evaluation) {
    CorChannelCurve table;
    table.kind = 2;
    table.samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 1.0f});
    CorChannelCurve single = table;
    single.samples = std::make_shared<const std::vector<float>>(std::vector<float>{1.5f});
    CorChannelCurve gamma;
    gamma.kind = 1;
    gamma.gamma = 2.0f;
    const struct {
        const CorChannelCurve* curve;
        float x;
        float y;
    } cases[] = {
        {&table, 0.25f, 0.25f}, {&table, 1.0f, 1.0f}, {&table, 2.0f, 1.0f}, {&table, kNaN, 0.0f},
        {&single, 0.3f, 1.0f},  {&gamma, 0.5f, 0.25f}, {&gamma, -1.0f, 0.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(evaluate_channel_curve(*c.curve, c.x), c.y) << c.x;
}

TEST(CalibratedRgb, ThroughTheProfileMatrix) {
    // The sRGB primaries adapted to D50: white maps to the D50 white point, so the model is
    // plain sRGB and linear 0.5 comes out companded.
    CorColorSpaceDef space = make_color_space(Family::IccBased, 3);
    space.calibrated = true;
    space.matrix = {0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                    0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};
    // Linear 0.5 comes out companded as 0xBC (188), not 0x80. A null space skips the matrix and
    // packs the values directly.
    EXPECT_EQ(calibrated_rgb_to_srgb(&space, 1, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(calibrated_rgb_to_srgb(&space, 0, 0, 0), 0x000000u);
    EXPECT_EQ(calibrated_rgb_to_srgb(&space, 0.5f, 0.5f, 0.5f), 0xBCBCBCu);
    EXPECT_EQ(calibrated_rgb_to_srgb(nullptr, 0.5f, 0.5f, 0.5f), 0x808080u);

    // color_to_rgb sends a calibrated ICC space down the same matrix path, so its result matches
    // the direct call.
    uint32_t colour = 0;
    ASSERT_TRUE(color_to_rgb(space, numbers({0.5, 0.5, 0.5}), colour));
    EXPECT_EQ(colour, 0xBCBCBCu);
}

// Spaces without a usable function or model fall back on counts. A Separation with no function
// reads tint t as gray 1 − t (0.5 → 0x808080, 1 → black). A function whose alternate is unknown is
// read by its output count: two outputs give gray from the first (0.25 → 0x404040), and three give
// RGB (C0 [1 1 0] → yellow). A space with no family reads 4, 3 or 2 operands as CMYK, RGB or gray.
// A Pattern without a base reads the numbers before the name by the same count.
TEST(ColorToRgb, OperandsInEachFamily) {
    // Maps tint t to K = t over the CMYK alternate. Tint 1 gives 0x231F20 as in CmykToRgb, tint
    // 0.5 gives 0x808080, and a NaN tint reads as 0 and gives white.
    const std::string cmyk_function = "<< /FunctionType 2 /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>";
    const CorColorSpaceDef separation_cmyk = space_of("[/Separation /S /DeviceCMYK " + cmyk_function + "]");
    const CorColorSpaceDef separation_no_function = space_of("[/Separation /S /DeviceCMYK]");
    const CorColorSpaceDef separation_gray = space_of("[/Separation /S /DeviceGray]");
    const CorColorSpaceDef two_outputs_unknown =
        space_of("[/Separation /S /Unknown << /FunctionType 2 /C0 [0 0] /C1 [1 1] >>]");
    const CorColorSpaceDef device_n_rgb =
        space_of("[/DeviceN [/A /B] /DeviceRGB << /FunctionType 2 /C0 [1 0 0] /C1 [0 0 1] >>]");
    const CorColorSpaceDef unknown_alternate_three =
        space_of("[/Separation /S /Unknown << /FunctionType 2 /C0 [1 1 0] /C1 [0 0 0] /N 1 >>]");

    const struct {
        const char* name;
        CorColorSpaceDef space;
        std::vector<CorPdfValue> operands;
        uint32_t rgb;
    } cases[] = {
        {"ICC without model reads as RGB", space_of("[/ICCBased]"), numbers({0.2, 0.4, 0.6}), 0x336699},
        {"ICC with 4 components", make_color_space(Family::IccBased, 4), numbers({0, 0, 0, 1}), 0x231F20},
        {"ICC with 9 components reads by count", space_of("[/ICCBased << /N 9 >>]"), numbers({0, 1, 0}), 0x00FF00},
        {"Pattern without base", space_of("/Pattern"), {number(1), number(0), number(0), name("P0")}, 0xFF0000},
        {"Pattern over gray", space_of("[/Pattern /DeviceGray]"), {number(0.5), name("P0")}, 0x808080},
        {"Indexed over RGB, index 0", space_of("[/Indexed /DeviceRGB 1 <>]"), numbers({0}), 0x000000},
        {"Indexed over RGB, index 1", space_of("[/Indexed /DeviceRGB 1 <>]"), numbers({1}), 0xFFFFFF},
        {"Indexed over RGB, index 200", space_of("[/Indexed /DeviceRGB 255 <>]"), numbers({200}), 0xFFFFFF},
        {"Separation CMYK tint 1", separation_cmyk, numbers({1}), 0x231F20},
        {"Separation CMYK tint 0.5", separation_cmyk, numbers({0.5}), 0x808080},
        {"Separation CMYK tint NaN", separation_cmyk, numbers({std::nan("")}), 0xFFFFFF},
        {"Separation without function", separation_no_function, numbers({0.5}), 0x808080},
        {"Separation gray without function", separation_gray, numbers({1}), 0x000000},
        {"two outputs, unknown alternate", two_outputs_unknown, numbers({0.25}), 0x404040},
        {"three outputs, unknown alternate", unknown_alternate_three, numbers({0}), 0xFFFF00},
        {"DeviceN over RGB", device_n_rgb, numbers({1, 0}), 0x0000FF},
        {"unknown space, 4 operands", CorColorSpaceDef{}, numbers({0, 1, 0, 0}), 0xFF00FF},
        {"unknown space, 3 operands", CorColorSpaceDef{}, numbers({0, 1, 0}), 0x00FF00},
        {"unknown space, 2 operands", CorColorSpaceDef{}, numbers({0.5, 1}), 0x808080},
        {"Lab", space_of("/Lab"), numbers({100, 0, 0}), 0xFFFFFF},
        {"Lab with too few", space_of("/Lab"), numbers({0}), 0x000000},
        {"RGB with NaN and infinity", space_of("/DeviceRGB"), numbers({std::nan(""), 1, HUGE_VAL}), 0x00FF00},
        {"gray with huge operand", space_of("/DeviceGray"), numbers({1e300}), 0xFFFFFF},
    };
    for (const auto& c : cases) {
        // Seeded with 0xABCDEF, so a case that reports success without writing fails the
        // comparison.
        uint32_t colour = 0xABCDEF;
        EXPECT_TRUE(color_to_rgb(c.space, c.operands, colour)) << c.name;
        EXPECT_EQ(colour, c.rgb) << c.name << std::hex << " got " << colour;
    }

    // A failed conversion must leave the output untouched. A Pattern given only a pattern name has
    // no components to convert, and an RGB space with no operands has nothing to read.
    uint32_t unchanged = 0x123456;
    EXPECT_FALSE(color_to_rgb(space_of("/Pattern"), std::vector<CorPdfValue>{name("P0")}, unchanged));
    EXPECT_FALSE(color_to_rgb(space_of("/DeviceRGB"), std::vector<CorPdfValue>{}, unchanged));
    EXPECT_EQ(unchanged, 0x123456u);
}

TEST(EvaluateFunction, Exponential) {
    CorColorSpaceDef space;
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 2 /Domain [1 0] /C0 [0] /C1 [1] /N 2 >>", {}, 1, 1, space));
    std::vector<float> out;
    ASSERT_TRUE(evaluate_function(space, {0.25f}, out));
    EXPECT_FLOAT_EQ(out.at(0), 0.5625f);  // t = 0.75

    // Exponent 0, a name or nan each act like exponent 1 and return the input 0.3. Range clips 0.9
    // to 0.5. A zero-width Domain and non-finite inputs give 0. N = -1 at input 0 is unbounded,
    // and Range holds it at 1.
    const struct {
        const char* dict;
        float input;
        float output;
    } cases[] = {
        {"<< /FunctionType 2 /N 0 >>", 0.3f, 0.3f},
        {"<< /FunctionType 2 /N /x >>", 0.3f, 0.3f},
        {"<< /FunctionType 2 /N nan >>", 0.3f, 0.3f},
        {"<< /FunctionType 2 /Range [0 0.5] >>", 0.9f, 0.5f},
        {"<< /FunctionType 2 /Domain [0.5 0.5] >>", 0.9f, 0.0f},
        {"<< /FunctionType 2 >>", kNaN, 0.0f},
        {"<< /FunctionType 2 >>", kInf, 0.0f},
        {"<< /FunctionType 2 /N -1 /Range [0 1] >>", 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        CorColorSpaceDef f;
        ASSERT_TRUE(parse_function_dict(c.dict, {}, 1, 1, f)) << c.dict;
        std::vector<float> result;
        ASSERT_TRUE(evaluate_function(f, {c.input}, result)) << c.dict;
        EXPECT_FLOAT_EQ(result.at(0), c.output) << c.dict;
    }
    // A default-constructed space holds no valid function, so evaluation reports failure instead
    // of producing values.
    EXPECT_FALSE(evaluate_function(CorColorSpaceDef{}, {0.5f}, out));
}

TEST(EvaluateFunction, Sampled) {
    CorColorSpaceDef space;
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 /Range [0 1] >>",
                                    {0x00, 0xFF}, 1, 1, space));
    // Samples 0x00 and 0xFF over Domain [0 1] form a straight line: 0.5 interpolates to 0.5,
    // inputs outside the domain clamp to the end samples, and NaN reads as 0.
    const struct {
        float input;
        float output;
    } cases[] = {{0.5f, 0.5f}, {3.0f, 1.0f}, {-1.0f, 0.0f}, {kNaN, 0.0f}};
    for (const auto& c : cases) {
        std::vector<float> out;
        ASSERT_TRUE(evaluate_function(space, {c.input}, out)) << c.input;
        EXPECT_FLOAT_EQ(out.at(0), c.output) << c.input;
    }

    // Encode values that are not numbers in any useful sense never reach an index.
    CorColorSpaceDef wild;
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Encode [0 nan] >>",
                                    {0x00, 0xFF}, 1, 1, wild));
    std::vector<float> out;
    EXPECT_TRUE(evaluate_function(wild, {0.5f}, out));

    // Two inputs are read but cannot be evaluated.
    CorColorSpaceDef two_inputs;
    // The third argument is 0 here, yet the two Size entries make function_inputs 2, so the input
    // count comes from Size.
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 0 /Size [2 2] /BitsPerSample 8 >>", {1, 2, 3, 4}, 0, 1, two_inputs));
    EXPECT_EQ(two_inputs.function_inputs, 2);
    EXPECT_FALSE(evaluate_function(two_inputs, {0.5f, 0.5f}, out));
}

TEST(ReadPackedSample, BitsAndBounds) {
    CorColorSpaceDef space;
    // Four 4-bit samples of two outputs fill four bytes, high nibble first. Sample i, output j is
    // nibble 2i + j divided by 15, so byte 0x5A gives sample 1 the values 5/15 and 10/15. Sample
    // indexes outside 0..3, outputs outside 0..1 and INT64_MAX are refused.
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 0 /Size [4] /BitsPerSample 4 /Range [0 1 0 1] >>",
                                    {0xF0, 0x5A, 0x00, 0xFF}, 1, 2, space));
    const struct {
        int64_t sample;
        int32_t output;
        bool ok;
        float value;
    } cases[] = {
        {0, 0, true, 1.0f},  {0, 1, true, 0.0f},  {1, 0, true, 5 / 15.0f}, {1, 1, true, 10 / 15.0f},
        {3, 1, true, 1.0f},  {4, 0, false, 0.0f}, {-1, 0, false, 0.0f},    {0, 2, false, 0.0f},
        {0, -1, false, 0.0f}, {INT64_MAX, 0, false, 0.0f},
    };
    for (const auto& c : cases) {
        float value = -1.0f;
        EXPECT_EQ(read_packed_sample(space, c.sample, c.output, value), c.ok) << c.sample << "," << c.output;
        if (c.ok) {
            EXPECT_FLOAT_EQ(value, c.value) << c.sample << "," << c.output;
        }
    }

    CorColorSpaceDef wide;
    // The all-ones 32-bit sample maps to 1.0, the top of the range, so the widest depth keeps its
    // full scale.
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 0 /Size [1] /BitsPerSample 32 >>", {0xFF, 0xFF, 0xFF, 0xFF}, 1,
                                    1, wide));
    float value = 0;
    ASSERT_TRUE(read_packed_sample(wide, 0, 0, value));
    EXPECT_FLOAT_EQ(value, 1.0f);
}

}  // namespace
