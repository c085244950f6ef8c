/*
 * Checks how colour-space text from a PDF becomes a CorColorSpaceDef: device and abbreviated
 * names, array forms with bases, alternates and tint functions, ICC streams whose profiles may be
 * modelled as a matrix plus three curves, and resource dictionaries that map names to spaces.
 * Small builders write big-endian ICC tags and whole profiles byte by byte, and PdfBuilder
 * documents supply the objects that references resolve to. Many cases are deliberately hostile:
 * self references, long chains, huge counts and offsets near UINT64_MAX. Each must end in a
 * defined result: a fallback family, a capped component count, or a refusal that leaves the target
 * as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/color_functions.h"
#include "content/color_spaces.h"
#include "content/icc_profile.h"
#include "core/document_open.h"
#include "tests/support/pdf_builder.h"

namespace {

using namespace CorExtract;
namespace Family = CorExtract::CorColorFamily;

// Writes value big-endian at byte offset at, as ICC fields are stored. The string must already be
// long enough, since operator[] never grows it.
void put_u32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// An XYZ tag is the type signature, four reserved bytes, then X, Y and Z as s15Fixed16 values at
// offsets 8, 12 and 16, 20 bytes in all. 0x10000 stands for 1.0.
std::string xyz_tag(int32_t x, int32_t y, int32_t z) {
    std::string tag = std::string("XYZ ") + std::string(16, '\0');
    put_u32(tag, 8, static_cast<uint32_t>(x));
    put_u32(tag, 12, static_cast<uint32_t>(y));
    put_u32(tag, 16, static_cast<uint32_t>(z));
    return tag;
}

// A curv tag is the signature, reserved bytes, a 32-bit entry count at offset 8, then big-endian
// 16-bit entries. Count 0 parses as identity, and count 1 as an 8.8 fixed-point gamma (0x0233 = 2
// + 51/256 = 2.19921875). More entries make a sample table.
std::string curv_tag(const std::vector<uint16_t>& entries) {
    std::string tag = std::string("curv") + std::string(8, '\0');
    put_u32(tag, 8, static_cast<uint32_t>(entries.size()));
    for (uint16_t entry : entries) {
        tag.push_back(static_cast<char>(entry >> 8));
        tag.push_back(static_cast<char>(entry & 0xFF));
    }
    return tag;
}

// A para tag carries the function type at offset 8 and the first parameter, the gamma, as
// s15Fixed16 at offset 12. Its 16 bytes hold only what type 0 needs.
std::string para_tag(uint16_t function_type, int32_t gamma) {
    std::string tag = std::string("para") + std::string(12, '\0');
    tag[8] = static_cast<char>(function_type >> 8);
    tag[9] = static_cast<char>(function_type & 0xFF);
    put_u32(tag, 12, static_cast<uint32_t>(gamma));
    return tag;
}

struct IccTagData {
    std::string signature;
    std::string data;
};

// A profile with the given data colour space and tags, laid out one after another.
std::string make_profile(const std::string& color_space, const std::vector<IccTagData>& tags) {
    // The 128-byte header is all zeros apart from the data colour space signature at offset 16.
    // The parser reads that signature to tell RGB profiles from others.
    std::string profile(128, '\0');
    profile.replace(16, 4, color_space);
    // Four more bytes hold the tag count at offset 128. Tag data starts after the 12-byte table
    // entries, so with six tags it begins at 132 + 72 = 204.
    profile += std::string(4, '\0');
    put_u32(profile, 128, static_cast<uint32_t>(tags.size()));
    size_t data_at = 132 + 12 * tags.size();
    std::string table;
    std::string data;
    for (const IccTagData& tag : tags) {
        std::string entry = tag.signature + std::string(8, '\0');
        // Offsets are absolute from the start of the profile. Each tag is packed right after the
        // previous one with no padding.
        put_u32(entry, 4, static_cast<uint32_t>(data_at + data.size()));
        put_u32(entry, 8, static_cast<uint32_t>(tag.data.size()));
        table += entry;
        data += tag.data;
    }
    return profile + table + data;
}

// Three colorant XYZ tags and three curves. Red varies per test, green is a one-entry gamma and
// blue an empty identity curve, so one profile covers all three curve kinds.
std::vector<IccTagData> matrix_and_curves(std::string red_curve) {
    return {{"rXYZ", xyz_tag(0x6FA2, 0x38F5, 0x0390)}, {"gXYZ", xyz_tag(0x6299, 0xB785, 0x18DA)},
            {"bXYZ", xyz_tag(0x24A0, 0x0F84, 0xB6CF)}, {"rTRC", std::move(red_curve)},
            {"gTRC", curv_tag({0x0233})},              {"bTRC", curv_tag({})}};
}

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Serialises a classic-xref PDF whose trailer roots at object 1. Each test adds a catalog as
// object 1 for it.
std::shared_ptr<CorPdfDocument> open_built(const CorTest::PdfBuilder& builder) {
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
}

const char* const kSeparationCmykFunction =
    "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>";

TEST(ColorSpaceNames, DeviceCalibratedAndAbbreviatedNames) {
    struct Case {
        const char* name;
        int32_t family;
        int32_t components;
    };
    // Names are matched exactly, so lowercase devicergb is unknown. Indexed alone is not a
    // complete space, so it is unknown with 0 components, and Pattern has 0 components until a
    // base is given.
    const Case cases[] = {
        {"DeviceGray", Family::Gray, 1}, {"G", Family::Gray, 1},        {"CalGray", Family::Gray, 1},
        {"DeviceRGB", Family::Rgb, 3},   {"RGB", Family::Rgb, 3},       {"CalRGB", Family::Rgb, 3},
        {"Lab", Family::Lab, 3},         {"DeviceCMYK", Family::Cmyk, 4}, {"CMYK", Family::Cmyk, 4},
        {"Pattern", Family::Pattern, 0}, {"devicergb", Family::Unknown, 0}, {"Indexed", Family::Unknown, 0},
        {"", Family::Unknown, 0},
    };
    for (const Case& c : cases) {
        const CorColorSpaceDef space = color_space_from_name(c.name);
        EXPECT_EQ(space.family, c.family) << c.name;
        EXPECT_EQ(space.components, c.components) << c.name;
    }
    // A negative component count is replaced by the family's own count.
    EXPECT_EQ(make_color_space(Family::Cmyk, -1).components, 4);
}

TEST(ParseColorSpace, InlineValues) {
    struct Case {
        const char* text;
        int32_t family;
        int32_t components;
        int32_t base_family;
        int32_t base_components;
    };
    // ICCBased with N of 1, 3 or 4 and no stream becomes the matching device family. Other counts
    // stay IccBased, capped at kMaxColorComponents, while a negative N, a missing dictionary or a
    // name in its place defaults to 3. Indexed has one component and records its base; Pattern
    // takes its base's count. DeviceN counts its colorant array, and one that is not an array
    // counts as one colorant.
    const Case cases[] = {
        {"/DeviceRGB", Family::Rgb, 3, 0, 0},
        {" /G ", Family::Gray, 1, 0, 0},
        {"/Indexed", Family::Unknown, 0, 0, 0},
        {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", Family::Rgb, 3, 0, 0},
        {"[/DeviceRGB]", Family::Rgb, 3, 0, 0},
        {"[/ICCBased << /N 3 >>]", Family::Rgb, 3, 0, 0},
        {"[/ICCBased << /N 1 >>]", Family::Gray, 1, 0, 0},
        {"[/ICCBased << /N 4 >>]", Family::Cmyk, 4, 0, 0},
        {"[/ICCBased << /N 2 >>]", Family::IccBased, 2, 0, 0},
        {"[/ICCBased << /N 999999999 >>]", Family::IccBased, kMaxColorComponents, 0, 0},
        {"[/ICCBased << /N -4 >>]", Family::IccBased, 3, 0, 0},
        {"[/ICCBased]", Family::IccBased, 3, 0, 0},
        {"[/ICCBased /DeviceRGB]", Family::IccBased, 3, 0, 0},
        {"[/Indexed /DeviceRGB 255 <000000>]", Family::Indexed, 1, Family::Rgb, 3},
        {"[/I /DeviceCMYK 1 <00>]", Family::Indexed, 1, Family::Cmyk, 4},
        {"[/Pattern /DeviceRGB]", Family::Pattern, 3, Family::Rgb, 3},
        {"/Pattern", Family::Pattern, 0, 0, 0},
        {"[/Separation /Spot /DeviceCMYK]", Family::Separation, 1, Family::Cmyk, 4},
        {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK]", Family::DeviceN, 2, Family::Cmyk, 4},
        {"[/DeviceN /NotAnArray /DeviceGray]", Family::DeviceN, 1, Family::Gray, 1},
        {"[/Unknown]", Family::Unknown, 0, 0, 0},
        {"[]", Family::Unknown, 0, 0, 0},
        {"<< /N 3 >>", Family::Unknown, 0, 0, 0},
        {"", Family::Unknown, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CorColorSpaceDef space = parse_color_space(c.text, nullptr, nullptr, 0);
        EXPECT_EQ(space.family, c.family) << c.text;
        EXPECT_EQ(space.components, c.components) << c.text;
        EXPECT_EQ(space.base_family, c.base_family) << c.text;
        EXPECT_EQ(space.base_components, c.base_components) << c.text;
        EXPECT_FALSE(space.function_valid) << c.text;
    }
}

TEST(ParseColorSpace, DeviceNColorantCountIsCapped) {
    std::string names;
    // 200 colorant names exceed the cap. The count is cut to kMaxColorComponents rather than the
    // space being refused.
    for (int i = 0; i < 200; ++i) names.append("/C").append(std::to_string(i)).append(" ");
    const CorColorSpaceDef space = parse_color_space("[/DeviceN [" + names + "] /DeviceCMYK]", nullptr, nullptr, 0);
    EXPECT_EQ(space.family, Family::DeviceN);
    EXPECT_EQ(space.components, kMaxColorComponents);
}

TEST(ParseColorSpace, LabWhitePoint) {
    struct Case {
        const char* text;
        float x, y, z;
    };
    // The listed white point is kept. One containing a zero, one with only two entries, or one
    // given as a reference that cannot resolve without a document falls back to the default, as
    // does a Lab with no dictionary.
    const Case cases[] = {
        {"[/Lab << /WhitePoint [0.9505 1.0 1.089] >>]", 0.9505f, 1.0f, 1.089f},
        {"[/Lab << /WhitePoint [0 1 1] >>]", 0.9642f, 1.0f, 0.8249f},
        {"[/Lab << /WhitePoint [0.9 1] >>]", 0.9642f, 1.0f, 0.8249f},
        {"[/Lab << /WhitePoint 5 0 R >>]", 0.9642f, 1.0f, 0.8249f},
        {"[/Lab]", 0.9642f, 1.0f, 0.8249f},
    };
    for (const Case& c : cases) {
        const CorColorSpaceDef space = parse_color_space(c.text, nullptr, nullptr, 0);
        EXPECT_EQ(space.family, Family::Lab) << c.text;
        EXPECT_FLOAT_EQ(space.white_point[0], c.x) << c.text;
        EXPECT_FLOAT_EQ(space.white_point[1], c.y) << c.text;
        EXPECT_FLOAT_EQ(space.white_point[2], c.z) << c.text;
    }
}

TEST(ParseColorSpace, TintTransforms) {
    const CorColorSpaceDef separation = parse_color_space(
        std::string("[/Separation /Spot /DeviceCMYK ") + kSeparationCmykFunction + "]", nullptr, nullptr, 0);
    EXPECT_EQ(separation.family, Family::Separation);
    EXPECT_TRUE(separation.function_valid);
    EXPECT_EQ(separation.function_type, 2);
    EXPECT_EQ(separation.function_outputs, 4);

    // A one-input function over a four-component alternate gets four outputs, so C1 [1] is
    // repeated to [1 1 1 1].
    const CorColorSpaceDef device_n = parse_color_space(
        "[/DeviceN [/Cyan /Magenta] /DeviceCMYK << /FunctionType 2 /C0 [0] /C1 [1] >>]", nullptr, nullptr, 0);
    EXPECT_EQ(device_n.components, 2);
    EXPECT_EQ(device_n.function_outputs, 4);
    EXPECT_EQ(device_n.function_c1, (std::vector<float>{1, 1, 1, 1}));

    // An inline sampled function has no stream data, and an array of functions is not read.
    for (const char* text : {"[/Separation /S /DeviceGray << /FunctionType 0 /Size [2] /BitsPerSample 8 >>]",
                             "[/Separation /S /DeviceGray [<< /FunctionType 2 >>]]",
                             "[/Separation /S /DeviceGray << /FunctionType 4 >>]"}) {
        const CorColorSpaceDef space = parse_color_space(text, nullptr, nullptr, 0);
        EXPECT_EQ(space.family, Family::Separation) << text;
        EXPECT_FALSE(space.function_valid) << text;
    }
}

TEST(ParseColorSpace, EntriesNamingEachOther) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog >>");
    // Stream 7 holds no valid profile, so only its /N 4 decides the family, which becomes CMYK.
    builder.add_stream(7, "/N 4", "icc");
    const auto document = open_built(builder);

    // CS1 resolves through CS0. Self, which names itself, must end as unknown rather than recurse
    // without end.
    CorColorSpaceEntries entries = {{"CS0", "[/ICCBased 7 0 R]"}, {"CS1", "/CS0"}, {"Self", "/Self"}};
    // A chain of names longer than the depth bound ends as unknown; a short one resolves.
    for (int i = 0; i < 20; ++i) {
        const std::string name = std::string("N").append(std::to_string(i));
        entries[name] = std::string("/N").append(std::to_string(i + 1));
    }
    // N0 to N20 form a chain of 21 names ending at DeviceRGB. N15 is five hops from the end and
    // resolves; N0 is twenty hops away and does not.
    entries["N20"] = "/DeviceRGB";

    auto parse_entry = [&](const std::string& name) {
        return parse_color_space(entries.at(name), document.get(), &entries, 0);
    };
    EXPECT_EQ(parse_entry("CS0").family, Family::Cmyk);
    EXPECT_EQ(parse_entry("CS1").family, Family::Cmyk);
    EXPECT_EQ(parse_entry("Self").family, Family::Unknown);
    EXPECT_EQ(parse_entry("N15").family, Family::Rgb);
    EXPECT_EQ(parse_entry("N0").family, Family::Unknown);
}

TEST(ParseColorSpace, IccStreams) {
    const std::string rgb_profile = make_profile("RGB ", matrix_and_curves(curv_tag({0, 65535})));
    // Streams 10 and 16 hold the same modelled RGB profile, with 16 deflated, so decoding runs
    // before the profile is read. Stream 11 has a CMYK header and stream 17 stops one byte short
    // of the 132 bytes of header and tag count, so neither is modelled. Stream 14 has no N and
    // defaults to three components, as does the missing object 99.
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog >>");
    builder.add_stream(10, "/N 3", rgb_profile);
    builder.add_stream(11, "/N 3", make_profile("CMYK", matrix_and_curves(curv_tag({}))));
    builder.add_stream(12, "/N 4", "x");
    builder.add_stream(13, "/N 1", "x");
    builder.add_stream(14, "/Alternate /DeviceRGB", "x");
    builder.add_stream(15, "/N 7", "x");
    builder.add_stream(16, "/N 3 /Filter /FlateDecode", CorTest::deflate_bytes(rgb_profile));
    builder.add_stream(17, "/N 3", rgb_profile.substr(0, 131));
    builder.add_stream(18, "/N 4000000", "x");
    builder.add(19, "[/ICCBased 12 0 R]");
    const auto document = open_built(builder);

    struct Case {
        const char* text;
        int32_t family;
        int32_t components;
        bool calibrated;
    };
    // With a stream, three components stay IccBased even when the profile is not modelled, while N
    // 4 and N 1 map to CMYK and gray. Other counts stay as given, up to the cap.
    const Case cases[] = {
        {"[/ICCBased 10 0 R]", Family::IccBased, 3, true},
        {"[/ICCBased 11 0 R]", Family::IccBased, 3, false},
        {"[/ICCBased 12 0 R]", Family::Cmyk, 4, false},
        {"[/ICCBased 13 0 R]", Family::Gray, 1, false},
        {"[/ICCBased 14 0 R]", Family::IccBased, 3, false},
        {"[/ICCBased 15 0 R]", Family::IccBased, 7, false},
        {"[/ICCBased 16 0 R]", Family::IccBased, 3, true},
        {"[/ICCBased 17 0 R]", Family::IccBased, 3, false},
        {"[/ICCBased 18 0 R]", Family::IccBased, kMaxColorComponents, false},
        {"[/ICCBased 99 0 R]", Family::IccBased, 3, false},
        {"19 0 R", Family::Cmyk, 4, false},
    };
    for (const Case& c : cases) {
        const CorColorSpaceDef space = parse_color_space(c.text, document.get(), nullptr, 0);
        EXPECT_EQ(space.family, c.family) << c.text;
        EXPECT_EQ(space.components, c.components) << c.text;
        EXPECT_EQ(space.calibrated, c.calibrated) << c.text;
    }
    // The matrix holds each colorant's XYZ in a column, so entry row × 3 + column: indexes 0 and 3
    // are red's X and Y, and index 1 is green's X.
    const CorColorSpaceDef calibrated = parse_color_space("[/ICCBased 10 0 R]", document.get(), nullptr, 0);
    EXPECT_NEAR(calibrated.matrix[0], 0x6FA2 / 65536.0, 1e-6);  // rXYZ X
    EXPECT_NEAR(calibrated.matrix[3], 0x38F5 / 65536.0, 1e-6);  // rXYZ Y
    EXPECT_NEAR(calibrated.matrix[1], 0x6299 / 65536.0, 1e-6);  // gXYZ X
    // The curves follow the tags: red's two-entry table is kind 2, green's single entry is gamma
    // 0x0233 / 256, and blue's empty curve is identity, kind 0.
    EXPECT_EQ(calibrated.curves[0].kind, 2);
    EXPECT_EQ(calibrated.curves[1].kind, 1);
    EXPECT_FLOAT_EQ(calibrated.curves[1].gamma, 2.19921875f);
    EXPECT_EQ(calibrated.curves[2].kind, 0);
}

TEST(ParseColorSpace, HostileReferenceChainsEnd) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog >>");
    // Bases of bases through references, deeper than the bound, and a space based on itself.
    for (int i = 100; i < 160; ++i) builder.add(i, std::string("[/Indexed ") + std::to_string(i + 1) + " 0 R 1 <00>]");
    builder.add(160, "/DeviceRGB");
    builder.add(200, "[/Pattern 200 0 R]");
    builder.add(201, "[/Separation /S 201 0 R 201 0 R]");
    builder.add(202, "202 0 R");
    const auto document = open_built(builder);

    // From 100 the chain passes the depth bound, and the result is still an Indexed space with an
    // Indexed base, not a failure. From 159 the base is reached directly as RGB.
    const CorColorSpaceDef deep = parse_color_space("100 0 R", document.get(), nullptr, 0);
    EXPECT_EQ(deep.family, Family::Indexed);
    EXPECT_EQ(deep.base_family, Family::Indexed);
    const CorColorSpaceDef shallow = parse_color_space("158 0 R", document.get(), nullptr, 0);
    EXPECT_EQ(shallow.base_family, Family::Indexed);
    EXPECT_EQ(parse_color_space("159 0 R", document.get(), nullptr, 0).base_family, Family::Rgb);

    // A self-based Pattern or Separation keeps its outer family. An object that is only a
    // reference to itself has nothing to parse and ends unknown.
    EXPECT_EQ(parse_color_space("200 0 R", document.get(), nullptr, 0).family, Family::Pattern);
    EXPECT_EQ(parse_color_space("201 0 R", document.get(), nullptr, 0).family, Family::Separation);
    EXPECT_EQ(parse_color_space("202 0 R", document.get(), nullptr, 0).family, Family::Unknown);
}

TEST(ParseColorSpace, SampledFunctionThroughReference) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog >>");
    // Size [2] with three Range pairs at 8 bits needs 2 × 3 bytes of samples. Text follows them
    // that must not enter the table.
    builder.add_stream(5, "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                       std::string("\x00\x00\x00\xFF\x80\x40 trailing", 15));
    // Size [4] needs four bytes but only three are given, so this function is refused.
    builder.add_stream(6, "/FunctionType 0 /Range [0 1] /Size [4] /BitsPerSample 8", std::string("\x01\x02\x03", 3));
    builder.add(7, "<< /FunctionType 2 /C0 [1] /C1 [0] >>");
    const auto document = open_built(builder);

    const CorColorSpaceDef sampled = parse_color_space("[/Separation /S /DeviceRGB 5 0 R]", document.get(), nullptr, 0);
    ASSERT_TRUE(sampled.function_valid);
    EXPECT_EQ(sampled.function_type, 0);
    EXPECT_EQ(sampled.function_outputs, 3);
    ASSERT_TRUE(sampled.function_samples);
    EXPECT_EQ(sampled.function_samples->size(), 6u);  // exactly the bytes the table needs
    // Copies of the space (as made at every q) share the sample table.
    const CorColorSpaceDef copy = sampled;
    EXPECT_EQ(copy.function_samples.get(), sampled.function_samples.get());

    EXPECT_FALSE(parse_color_space("[/Separation /S /DeviceGray 6 0 R]", document.get(), nullptr, 0).function_valid);
    // An exponential function given as an indirect dictionary is read just like an inline one.
    const CorColorSpaceDef object_dict = parse_color_space("[/Separation /S /DeviceGray 7 0 R]", document.get(), nullptr, 0);
    EXPECT_TRUE(object_dict.function_valid);
    EXPECT_EQ(object_dict.function_c0, std::vector<float>{1});
}

TEST(ParseFunctionDict, RefusedFunctionsLeaveTheSpaceAlone) {
    const std::vector<uint8_t> two_samples = {0x00, 0xFF};
    struct Case {
        const char* name;
        std::string dict;
        std::vector<uint8_t> samples;
    };
    std::string long_range = "[";
    for (int i = 0; i < 200; ++i) long_range += "0 1 ";
    long_range += "]";
    // The cases cover bit depths outside 1..32 or not whole, a zero Size entry, and a table one
    // byte short or too large (65536⁴ samples at 4 bytes). They also cover 200 Range pairs, 400 C0
    // values, and a missing, unsupported or non-integer FunctionType. Each must leave
    // function_valid and function_type as make_color_space left them.
    const Case cases[] = {
        {"BitsPerSample 0", "<< /FunctionType 0 /Size [2] /BitsPerSample 0 >>", two_samples},
        {"BitsPerSample 33", "<< /FunctionType 0 /Size [2] /BitsPerSample 33 >>", two_samples},
        {"BitsPerSample not whole", "<< /FunctionType 0 /Size [2] /BitsPerSample 8.5 >>", two_samples},
        {"Size entry 0", "<< /FunctionType 0 /Size [0] /BitsPerSample 8 >>", two_samples},
        {"table one byte short", "<< /FunctionType 0 /Size [3] /BitsPerSample 8 >>", two_samples},
        {"table beyond the bound",
         "<< /FunctionType 0 /Size [65536 65536 65536 65536] /BitsPerSample 32 /Range [0 1] >>", two_samples},
        {"huge Size entries", "<< /FunctionType 0 /Size [2147483647 2147483647] /BitsPerSample 32 >>", two_samples},
        {"too many outputs", "<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Range " + long_range + " >>", two_samples},
        {"too many C0 values", "<< /FunctionType 2 /C0 " + long_range + " >>", {}},
        {"no type", "<< /C0 [0] >>", {}},
        {"stitching", "<< /FunctionType 3 >>", {}},
        {"type not whole", "<< /FunctionType 2.0 >>", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        CorColorSpaceDef space = make_color_space(Family::Separation, 1);
        EXPECT_FALSE(parse_function_dict(c.dict, c.samples, 1, 3, space)) << c.name;
        EXPECT_FALSE(space.function_valid) << c.name;
        EXPECT_EQ(space.function_type, -1) << c.name;
    }
}

TEST(ParseFunctionDict, ExponentialDefaults) {
    CorColorSpaceDef space;
    // A request for three outputs pads C0 and C1 by repeating their last value. Domain defaults to
    // [0 1], and N 0 is stored as given.
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 2 /C0 [0.2] /C1 [0.4 0.6] /N 0 >>", {}, 1, 3, space));
    EXPECT_EQ(space.function_c0, (std::vector<float>{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(space.function_c1, (std::vector<float>{0.4f, 0.6f, 0.6f}));
    EXPECT_EQ(space.function_domain, (std::vector<float>{0, 1}));
    EXPECT_FLOAT_EQ(space.function_exponent, 0.0f);

    CorColorSpaceDef by_arrays;
    // With zero requested outputs, the count comes from C1's length. A non-numeric N falls back to
    // 1.
    ASSERT_TRUE(parse_function_dict("<< /FunctionType 2 /C1 [1 1] /N /Bad >>", {}, 0, 0, by_arrays));
    EXPECT_EQ(by_arrays.function_outputs, 2);
    EXPECT_FLOAT_EQ(by_arrays.function_exponent, 1.0f);
}

TEST(ColorSpaceResources, LoadsInlineAndReferencedDictionaries) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog >>");
    // Object 5 is a resource dictionary reached by reference. CS1 names CS0 within it and resolves
    // as Indexed, and B reaches an ICCBased array through object 6.
    builder.add(5, "<< /CS0 [/Indexed /DeviceRGB 1 <000000FFFFFF>] /CS1 /CS0 /Empty >>");
    builder.add(6, "[/ICCBased << /N 4 >>]");
    const auto document = open_built(builder);

    struct Case {
        const char* resources;
        std::map<std::string, int32_t> families;
    };
    const Case cases[] = {
        {"<< /ColorSpace 5 0 R >>", {{"CS0", Family::Indexed}, {"CS1", Family::Indexed}, {"Empty", Family::Unknown}}},
        {"<< /ColorSpace << /A /DeviceCMYK /B 6 0 R >> >>", {{"A", Family::Cmyk}, {"B", Family::Cmyk}}},
        // The key of the resources themselves, not one of a nested dictionary written before it.
        {"<< /Shading << /Sh << /ColorSpace /DeviceRGB >> >> /ColorSpace << /A /DeviceGray >> >>",
         {{"A", Family::Gray}}},
        {"<< /Font << >> >>", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        CorColorSpacesByName spaces;
        // Reads the /ColorSpace key of the resources text and resolves references through the
        // document.
        load_color_space_resources(*document, c.resources, spaces);
        std::map<std::string, int32_t> families;
        for (const auto& [name, space] : spaces) families[name] = space.family;
        // "Empty" has no value text of its own and gets no entry.
        std::map<std::string, int32_t> expected = c.families;
        expected.erase("Empty");
        EXPECT_EQ(families, expected) << c.resources;
    }

    // An overlay replaces entries of the same name and keeps the others.
    CorColorSpacesByName spaces = {{"A", make_color_space(Family::Rgb, 3)}, {"Z", make_color_space(Family::Lab, 3)}};
    load_color_space_resources(*document, "<< /ColorSpace << /A /DeviceGray >> >>", spaces);
    EXPECT_EQ(spaces.at("A").family, Family::Gray);
    EXPECT_EQ(spaces.at("Z").family, Family::Lab);
}

TEST(LookupColorSpace, DeviceNamesThenResourcesThenCurrent) {
    // A resource named DeviceRGB that holds a CMYK space is ignored: device names win, then
    // resources, and a missing name returns current unchanged.
    const CorColorSpacesByName spaces = {{"DeviceRGB", make_color_space(Family::Cmyk, 4)},
                                         {"CS0", make_color_space(Family::Lab, 3)}};
    const CorColorSpaceDef current = make_color_space(Family::Indexed, 1);
    EXPECT_EQ(lookup_color_space(spaces, "DeviceRGB", current).family, Family::Rgb);
    EXPECT_EQ(lookup_color_space(spaces, "CS0", current).family, Family::Lab);
    EXPECT_EQ(lookup_color_space(spaces, "Missing", current).family, Family::Indexed);
}

TEST(IccProfile, CurvesAndBounds) {
    const std::string profile = make_profile("RGB ", matrix_and_curves(curv_tag({0, 65535})));
    CorColorSpaceDef space;
    ASSERT_TRUE(parse_icc_profile(as_bytes(profile), space));
    EXPECT_TRUE(space.calibrated);

    struct CurveCase {
        const char* name;
        std::string tag;
        bool ok;
        int32_t kind;
        float gamma;
    };
    // A zero gamma in a one-entry curv reads as 1. A para of type 0 takes its s15Fixed16 gamma,
    // while type 3 and unknown signatures are refused, leaving the curve at kind 0 and gamma 1.
    const CurveCase curves[] = {
        {"curv gamma", curv_tag({0x0233}), true, 1, 2.19921875f},
        {"curv gamma 0", curv_tag({0x0000}), true, 1, 1.0f},
        {"curv identity", curv_tag({}), true, 0, 1.0f},
        {"curv table", curv_tag({0, 32768, 65535}), true, 2, 1.0f},
        {"para type 0", para_tag(0, 0x00023333), true, 1, 0x00023333 / 65536.0f},
        {"para type 3", para_tag(3, 0x00023333), false, 0, 1.0f},
        {"unknown type", std::string("abcd") + std::string(12, '\0'), false, 0, 1.0f},
    };
    for (const CurveCase& c : curves) {
        CorChannelCurve curve;
        EXPECT_EQ(parse_icc_curve(as_bytes(c.tag), 0, c.tag.size(), curve), c.ok) << c.name;
        EXPECT_EQ(curve.kind, c.kind) << c.name;
        EXPECT_FLOAT_EQ(curve.gamma, c.gamma) << c.name;
    }

    // A curv whose count says more entries than the tag holds, or the largest count there is.
    std::string lying = curv_tag({1, 2});
    // Count 0xFFFFFFFF asks for far more entries than the two present.
    lying[8] = lying[9] = lying[10] = lying[11] = '\xFF';
    CorChannelCurve curve;
    EXPECT_FALSE(parse_icc_curve(as_bytes(lying), 0, lying.size(), curve));
    // Offsets and sizes that run past the end, including ones that would wrap around.
    EXPECT_FALSE(parse_icc_curve(as_bytes(lying), 4, lying.size(), curve));
    EXPECT_FALSE(parse_icc_curve(as_bytes(lying), UINT64_MAX - 2, 16, curve));
    EXPECT_FALSE(parse_icc_curve(as_bytes(lying), 0, UINT64_MAX, curve));
    // An XYZ read needs 20 bytes from its offset, so offset 1 into the 20-byte tag runs one byte
    // past the end.
    float x = 0, y = 0, z = 0;
    const std::string xyz = xyz_tag(1, 2, 3);
    EXPECT_FALSE(read_icc_xyz(as_bytes(xyz), 1, 20, x, y, z));
    EXPECT_FALSE(read_icc_xyz(as_bytes(xyz), UINT64_MAX, 20, x, y, z));
    EXPECT_FALSE(read_s15fixed16(as_bytes(xyz), UINT64_MAX - 1, x));
}

TEST(IccProfile, ProfilesThatAreNotModelled) {
    const std::string good = make_profile("RGB ", matrix_and_curves(curv_tag({})));
    std::vector<IccTagData> missing_tag = matrix_and_curves(curv_tag({}));
    missing_tag.pop_back();
    std::vector<IccTagData> para3 = matrix_and_curves(para_tag(3, 0x20000));

    std::string past_end = good;
    // Moves rXYZ's offset to four bytes before the end, so its 20 bytes overrun. huge_count claims
    // 0xFFFFFFFF tags yet still parses, and huge_offset pairs an offset near 2³² with size 0x20.
    put_u32(past_end, 132 + 4, static_cast<uint32_t>(good.size() - 4));  // rXYZ offset + size beyond the end
    std::string huge_count = good;
    put_u32(huge_count, 128, 0xFFFFFFFFu);
    std::string huge_offset = good;
    put_u32(huge_offset, 132 + 4, 0xFFFFFFF0u);
    put_u32(huge_offset, 132 + 8, 0x20u);
    std::string bad_xyz_type = good;
    // Lowercase xyz in the first XYZ tag's type signature no longer matches, so that tag is
    // refused.
    bad_xyz_type.replace(good.find("XYZ "), 4, "xyz ");

    const struct {
        const char* name;
        std::string profile;
        bool ok;
    } cases[] = {
        {"good", good, true},
        {"131 bytes", good.substr(0, 131), false},
        {"CMYK data", make_profile("CMYK", matrix_and_curves(curv_tag({}))), false},
        {"missing bTRC", make_profile("RGB ", missing_tag), false},
        {"para type 3", make_profile("RGB ", para3), false},
        {"tag past the end", past_end, false},
        {"tag count beyond the table", huge_count, true},
        {"huge tag offset", huge_offset, false},
        {"bad XYZ type", bad_xyz_type, false},
    };
    // Whether or not the profile is modelled, the family stays IccBased. Only calibrated changes,
    // and a refusal leaves it false.
    for (const auto& c : cases) {
        CorColorSpaceDef space = make_color_space(Family::IccBased, 3);
        EXPECT_EQ(parse_icc_profile(as_bytes(c.profile), space), c.ok) << c.name;
        EXPECT_EQ(space.calibrated, c.ok) << c.name;
        EXPECT_EQ(space.family, Family::IccBased) << c.name;
    }
}

}  // namespace
