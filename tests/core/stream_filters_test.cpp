// The filter chain: how /Filter and /DecodeParms are read out of a dictionary text, which
// stages run with which parameters, and what the whole chain gives.
#include "core/stream_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document_open.h"
#include "core/flate.h"
#include "tests/support/pdf_builder.h"

namespace CorExtract {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string deflate(const std::string& data) { return CorTest::deflate_bytes(data); }

std::string ascii85(const std::string& data) {
    std::string out = "<~";
    for (size_t i = 0; i < data.size(); i += 4) {
        const size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
            value = (value << 8) | (k < n ? static_cast<uint8_t>(data[i + k]) : 0u);
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        out.append(digits, n + 1);
    }
    return out + "~>";
}

std::string hex(const std::string& data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out + ">";
}

// PNG rows (type byte first), already filtered.
std::string rows(std::initializer_list<std::initializer_list<uint8_t>> list) {
    std::string out;
    for (const auto& row : list)
        for (uint8_t byte : row) out.push_back(static_cast<char>(byte));
    return out;
}

TEST(StreamFilters, DecodesChains) {
    const std::string text = "BT /F1 12 Tf (Hello) Tj ET";
    const std::string compressed = deflate(text);
    // Two rows of five: 1 2 3 4 5, then Up by one each.
    const std::string png5 = rows({{2, 1, 2, 3, 4, 5}, {2, 1, 1, 1, 1, 1}});
    const std::string png5_decoded = "\x01\x02\x03\x04\x05\x02\x03\x04\x05\x06";
    // Rows of four hex digits for an ASCIIHex stage after a predicted Flate stage.
    const std::string hex_rows = rows({{0, '4', '8', '6', '5'}, {0, '6', 'C', '6', 'C'}, {0, '6', 'F', ' ', '>'}});
    // With 4 bits per component and 4 columns a row is 2 bytes; with 8 bits it would be 4.
    const std::string png_bpc4 = rows({{0, 0x12, 0x34}, {2, 1, 1}});
    // 9-bit LZW codes 256 65 66 258 257 ("ABAB").
    const std::string lzw = "\x80\x10\x48\x50\x28\x08";
    // Not deflate (a stored block whose lengths disagree), but whole rows of 2 + 1 bytes.
    const std::string not_deflate_rows = rows({{0, 'a', 'b'}, {2, 1, 1}});

    struct Case {
        const char* dictionary;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<< /Length 5 >>", "raw bytes", "raw bytes"},
        {"<< /Length 0 >>", "", ""},
        {"<< /Filter /FlateDecode >>", compressed, text},
        {"<< /Filter /FlateDecode >>", "not deflate at all", "not deflate at all"},
        {"<< /Filter /Fl >>", compressed, text},
        {"<</Filter/Fl>>", compressed, text},
        {"<< /Filter [ /FlateDecode ] /Length 9 >>", compressed, text},
        {"<< /Filter [/AHx/A85] >>", hex(ascii85(text)), text},
        {"<< /Filter /ASCIIHexDecode >>", "61 62 6>", "ab\x60"},
        {"<< /Filter /AHx >>", "zz4>", std::string(1, '\x40')},
        {"<< /Filter /AHx >>", ">", ""},
        {"<< /Filter /RunLengthDecode >>", std::string("\x02xyz\xFEq\x80", 7), "xyzqqq"},
        {"<< /Filter /LZWDecode >>", lzw, "ABAB"},
        {"<< /Filter /RL >>", std::string("\x05" "a", 2), "a"},  // a run cut short keeps what it holds
        // Filters this chain does not decode make the whole result empty.
        {"<< /Filter /DCTDecode >>", "jpeg", ""},
        {"<< /Filter [/FlateDecode /JPXDecode] >>", compressed, ""},
        {"<< /Filter [/Crypt /FlateDecode] >>", compressed, ""},
        {"<< /Filter /CCF >>", "fax", ""},
        // A filter value that is neither a name nor an array decodes nothing.
        {"<< /Filter 12 0 R >>", compressed, compressed},
        {"<< /FilterX /FlateDecode >>", compressed, compressed},
        {"<< /FilterX /Foo /Filter /FlateDecode >>", compressed, text},
        {"<< /Filter(x) /Filter /FlateDecode >>", compressed, text},  // the last of a repeated key
        {"<< /Filter[/FlateDecode] >>", compressed, text},
        {"<< /Filter [//Fl] >>", compressed, text},  // "//Fl": the empty name, then Fl
        {"<< /Filter [/ /Fl] >>", compressed, text},
        {"<< /Filter [/FlateDecode 5 0 R] >>", compressed, text},
        // Predictors: after Flate and LZW only, with their stage's parameters.
        {"<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
         ascii85(deflate(png5)), png5_decoded},
        {"<< /Filter [/FlateDecode /ASCIIHexDecode] /DecodeParms << /Predictor 12 /Columns 4 >> >>",
         deflate(hex_rows), "Hello"},
        {"<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 5 >> >>", deflate(png5), png5_decoded},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 /BitsPerComponent 8 /BPC 4 >> >>",
         deflate(png_bpc4), "\x12\x34\x13\x35"},
        // Rows of another size: every whole row, then what the last one holds (its type byte
        // alone holds nothing).
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 /BitsPerComponent 8 >> >>",
         deflate(png_bpc4), "\x12\x34\x02\x01"},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 6 >> >>", deflate(png5),
         "\x01\x02\x03\x04\x05\x02\x01\x02\x03\x04"},
        {"<< /Filter /ASCIIHexDecode /DecodeParms << /Predictor 12 /Columns 1 >> >>", "0102>", "\x01\x02"},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2 >> >>", not_deflate_rows, "abbc"},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", not_deflate_rows, "ab\x02\x01"},
        // A reference needs a document; without one the stage keeps default parameters.
        {"<< /Filter /FlateDecode /DecodeParms 7 0 R >>", deflate(png5), png5},
        {"<< /Filter /FlateDecode /DecodeParms [7 0 R] >>", deflate(png5), png5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        EXPECT_EQ(text_of(decode_stream(bytes_of(c.input), c.dictionary, nullptr)), c.expected);
    }
}

// The stages of a chain share one bound, what one Flate stage may inflate from the stored bytes:
// each RunLength stage of "\x81\x81" pairs multiplies the data by 64, so a chain of them stops
// once the stages together pass that bound, however far each one stays below its own.
TEST(StreamFilters, StagesOfAChainShareOneBound) {
    auto runs = [](size_t pairs) { return std::string(2 * pairs, '\x81'); };
    struct Case {
        const char* dictionary;
        std::string input;
        size_t expected;  // bytes of 0x81; 0: the chain gives nothing
    };
    ASSERT_EQ(flate_output_limit(400), 409600u);
    const std::vector<Case> cases = {
        {"<< /Filter /RunLengthDecode >>", runs(200), 200 * 128},
        // 25,600 bytes, then 1,638,400: past the 409,600 that 400 stored bytes allow.
        {"<< /Filter [/RL /RL] >>", runs(200), 0},
        {"<< /Filter [/RL /RL /RL /RL /RL /RL /RL /RL] >>", runs(200), 0},
        // 2 stored bytes allow 262,144: 128, then 8,192 fit.
        {"<< /Filter [/RL /RL] >>", runs(1), 64 * 128},
        {"<< /Filter [/RL /RL /RL] >>", runs(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        EXPECT_EQ(text_of(decode_stream(bytes_of(c.input), c.dictionary, nullptr)), std::string(c.expected, '\x81'));
    }
    // Flate stages count alike: 4 MiB of zeros inflated twice from a few hundred bytes passes
    // the bound of those bytes, while each stage alone would stay below its own.
    const std::string zeros = deflate(deflate(std::string(4 << 20, '\0')));
    EXPECT_TRUE(decode_stream(bytes_of(zeros), "<< /Filter [/Fl /Fl] >>", nullptr).empty());
}

TEST(StreamFilters, ReadsFilterNames) {
    struct Case {
        const char* dictionary;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"<< /Filter [/Fl /AHx /A85 /LZW /RL /CCF /DCT /JBIG2Decode] >>",
         {"FlateDecode", "ASCIIHexDecode", "ASCII85Decode", "LZWDecode", "RunLengthDecode", "CCITTFaxDecode",
          "DCTDecode", "JBIG2Decode"}},
        {"<< /Filter /fl >>", {"fl"}},  // abbreviations are case-sensitive
        {"<< /Filter [/A85 12 0 R /Fl]", {"ASCII85Decode", "FlateDecode"}},
        {"<< /Filter /Fl#20X >>", {"Fl#20X"}},
        {"<< /Filter [/LZW/Fl", {"LZWDecode", "FlateDecode"}},  // unterminated array
        {"/Filter", {}},
        {"<< /Filter >>", {}},
        {"/Filter ", {}},
        {"/Fil", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        EXPECT_EQ(read_filter_names(c.dictionary), c.names);
    }
    size_t position = 3;
    EXPECT_EQ(read_filter_name("xx /DCT>>", position), "DCTDecode");
    EXPECT_EQ(position, 7u);
    position = 0;
    EXPECT_EQ(read_filter_name("/ x", position), "");
    EXPECT_EQ(position, 0u);
}

TEST(StreamFilters, ReadsDecodeParmsEntries) {
    struct Case {
        const char* dictionary;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"<< /DecodeParms << /Predictor 12 >> >>", {"<< /Predictor 12 >>"}},
        {"<< /DP<</Columns 3>> >>", {"<</Columns 3>>"}},
        {"<< /DecodeParms [null << /A 1 >> 5 0 R /Foo << /B 2 >>] >>", {"", "<< /A 1 >>", "", "", "<< /B 2 >>"}},
        {"<< /DecodeParms [null << /A 1 >> << /B 2 ] >>", {}},  // unbalanced: no value
        {"<< /DecodeParms null >>", {""}},
        {"<< /DecodeParms 5 0 R >>", {""}},
        {"<< /DecodeParms /Foo >>", {""}},
        {"<< /DecodeParms\f<< /A 1 >> >>", {"<< /A 1 >>"}},
        {"<< /Decodeparms << /A 1 >> /DP << /B 2 >> >>", {"<< /B 2 >>"}},
        {"<< /Title (/DecodeParms << /A 1 >>) >>", {}},
        {"<< /DecodeParms << /A 1", {}},
        {"<< /DPX << /A 1 >> >>", {}},
        {"<< /DP", {}},
        {"<< /Length 3 >>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        EXPECT_EQ(read_decode_parms(c.dictionary, nullptr), c.entries);
    }
}

TEST(StreamFilters, BuildsStageParameters) {
    struct Case {
        const char* dictionary;
        std::vector<CorPredictorParams> stages;  // predictor, colors, bits, columns, early change
    };
    const std::vector<Case> cases = {
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", {{1, 1, 8, 1, 0}}},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 2 >> >>", {{1, 1, 8, 1, 1}}},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange -1 >> >>", {{1, 1, 8, 1, 1}}},
        {"<< /Filter [/Fl /Fl] /DecodeParms << /Predictor 15 /Colors 3 /Columns 7 >> >>",
         {{15, 3, 8, 7, 1}, {1, 1, 8, 1, 1}}},
        {"<< /Filter /Fl /DecodeParms [<< /Predictor 2 >> << /Predictor 12 >>] >>", {{2, 1, 8, 1, 1}}},
        {"<< /Filter /Fl /DecodeParms << /Predictor -4 /Colors 0 /BPC -1 /Columns 0 >> >>", {{1, 1, 8, 1, 1}}},
        {"<< /Filter /Fl /DecodeParms << /BitsPerComponent 16 >> >>", {{1, 1, 16, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        const std::vector<CorFilterSpec> chain = build_filter_chain(c.dictionary, nullptr);
        ASSERT_EQ(chain.size(), c.stages.size());
        for (size_t i = 0; i < chain.size(); ++i) {
            const CorPredictorParams& got = chain[i].params;
            const CorPredictorParams& want = c.stages[i];
            EXPECT_EQ(got.predictor, want.predictor);
            EXPECT_EQ(got.colors, want.colors);
            EXPECT_EQ(got.bits_per_component, want.bits_per_component);
            EXPECT_EQ(got.columns, want.columns);
            EXPECT_EQ(got.early_change, want.early_change);
        }
    }
}

TEST(StreamFilters, IndirectDecodeParmsComeFromTheDocument) {
    CorTest::PdfBuilder builder = CorTest::make_simple_document(1);
    builder.add(7, "<< /Predictor 12 /Columns 5 >>");
    builder.add(8, "[<< /Predictor 12 /Columns 5 >> << /Predictor 12 /Columns 2 >>]");
    builder.add(9, "/FlateDecode");
    builder.add(10, "[9 0 R]");
    const auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    ASSERT_NE(document, nullptr);

    const std::string png5 = rows({{2, 1, 2, 3, 4, 5}, {2, 1, 1, 1, 1, 1}});
    const std::string decoded = "\x01\x02\x03\x04\x05\x02\x03\x04\x05\x06";
    const Bytes data = bytes_of(deflate(png5));
    struct Case {
        const char* dictionary;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<< /Filter /FlateDecode /DecodeParms 7 0 R >>", decoded},
        {"<< /Filter /FlateDecode /DecodeParms [7 0 R] >>", decoded},
        // An indirect array gives its first dictionary, to the first filter only.
        {"<< /Filter /FlateDecode /DecodeParms 8 0 R >>", decoded},
        // A reference that loads nothing, and object number 0, give defaults.
        {"<< /Filter /FlateDecode /DecodeParms 99 0 R >>", png5},
        {"<< /Filter /FlateDecode /DecodeParms [0 0 R] >>", png5},
        // The filter, or the array of filters, or a name in it, given by reference.
        {"<< /Filter 9 0 R /DecodeParms 7 0 R >>", decoded},
        {"<< /Filter 10 0 R /DecodeParms [7 0 R] >>", decoded},
        {"<< /Filter [9 0 R] /DecodeParms [7 0 R] >>", decoded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        EXPECT_EQ(text_of(decode_stream(data, c.dictionary, document.get())), c.expected);
    }
    // Without the document the same dictionary decodes with defaults.
    EXPECT_EQ(text_of(decode_stream(data, "<< /Filter /FlateDecode /DecodeParms 7 0 R >>", nullptr)), png5);
}

}  // namespace
}  // namespace CorExtract
