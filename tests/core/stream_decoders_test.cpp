// ASCII85, RunLength, LZW and the predictors: tables of inputs and expected outputs, plus
// round trips through small encoders written here.
#include "core/stream_decoders.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace CorExtract {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct TextCase {
    const char* input;
    Bytes expected;
};

TEST(Ascii85, DecodesGroupsAndRejectsBrokenOnes) {
    const std::vector<TextCase> cases = {
        {"<~z~>", {0, 0, 0, 0}},
        {"<~87cURD]j7BEbo80~>", to_bytes("Hello world!")},
        {"87cUR D]j7B\nEbo80", to_bytes("Hello world!")},  // no markers, whitespace inside
        {"s8W-!", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"<~9j~>", {'M'}},                  // two digits give one byte
        {"<~9jqo~>", {'M', 'a', 'n'}},      // four digits give three
        {"uuuuu", {0x08, 0x78, 0x0E, 0xC4}},  // worth more than 2^32 - 1: wraps
        {"9j{}qo^", to_bytes("Man ")},  // bytes outside ! to u are skipped
        {"~9jqo^", {}},                     // '~' ends the data at once
        {"<~9jz~>", {}},                    // 'z' inside a group
        {"<~9jqo^9~>", {}},                 // a final group of one digit
        {"", {}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string text = c.input;
        EXPECT_EQ(decode_ascii85(Bytes(text.begin(), text.end())), c.expected);
    }
}

TEST(Ascii85, FlushWritesCountMinusOneBytesForPartialGroups) {
    const uint32_t digits[5] = {'9' - 33, 'j' - 33, 'q' - 33, 'o' - 33, '^' - 33};
    const Bytes man = to_bytes("Man ");
    for (int32_t count = 2; count <= 5; ++count) {
        Bytes out;
        flush_ascii85_group(digits, count, out);
        EXPECT_EQ(out.size(), count == 5 ? 4u : static_cast<size_t>(count - 1));
        EXPECT_EQ(out, Bytes(man.begin(), man.begin() + static_cast<std::ptrdiff_t>(out.size())));
    }
}

TEST(RunLength, CopiesRepeatsAndStops) {
    struct Case {
        Bytes input, expected;
    };
    const std::vector<Case> cases = {
        {{2, 'a', 'b', 'c', 128}, to_bytes("abc")},
        {{255, 'x'}, to_bytes("xx")},
        {{129, 'y'}, Bytes(128, 'y')},
        {{0, 'q', 253, 'r', 128, 0, 'z'}, to_bytes("qrrrr")},  // 128 ends; later bytes unread
        {{1, 'a', 'b'}, to_bytes("ab")},                        // no end marker
        // Cut off before the end-of-data byte: what decoded is kept, a literal run as far as it
        // goes, a repeat without its byte gives nothing more.
        {{129}, {}},
        {{5, 'a'}, to_bytes("a")},
        {{2, 'a', 'b', 'c', 4, 'd', 'e'}, to_bytes("abcde")},
        {{1, 'a', 'b', 254}, to_bytes("ab")},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_run_length(c.input), c.expected);
}

TEST(RunLength, StopsAtTheOutputBound) {
    // 129-byte repeats: two input bytes give 128 output bytes.
    const size_t runs = kMaxDecodedStreamBytes / 128;
    Bytes input;
    input.reserve(runs * 2 + 2);
    for (size_t i = 0; i < runs; ++i) input.insert(input.end(), {129, 7});
    EXPECT_EQ(decode_run_length(input).size(), kMaxDecodedStreamBytes);
    input.insert(input.end(), {0, 7});
    EXPECT_TRUE(decode_run_length(input).empty());
}

// Packs codes most significant bit first, widths changing as the decoder's do.
struct LzwWriter {
    Bytes bytes;
    uint64_t pending = 0;
    int pending_count = 0;
    void put(uint32_t code, int width) {
        pending = (pending << width) | code;
        pending_count += width;
        while (pending_count >= 8) {
            bytes.push_back(static_cast<uint8_t>(pending >> (pending_count - 8)));
            pending_count -= 8;
        }
    }
    Bytes finish() {
        if (pending_count > 0) bytes.push_back(static_cast<uint8_t>(pending << (8 - pending_count)));
        pending_count = 0;
        return bytes;
    }
};

// A plain LZW encoder with clear codes when the table fills.
Bytes lzw_encode(const Bytes& data, int early_change) {
    LzwWriter writer;
    std::map<std::string, uint32_t> table;
    auto reset = [&] {
        table.clear();
        for (uint32_t i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    };
    reset();
    uint32_t next = 258;
    int width = 9;
    writer.put(256, width);
    std::string current;
    for (uint8_t byte : data) {
        std::string extended = current + static_cast<char>(byte);
        if (table.count(extended)) {
            current = extended;
            continue;
        }
        writer.put(table[current], width);
        table[extended] = next++;
        // The decoder adds each entry one code later than this side does.
        if (next - 1 + static_cast<uint32_t>(early_change) == (1u << width) && width < 12) ++width;
        if (next == 4096 - 2) {
            writer.put(256, width);
            reset();
            next = 258;
            width = 9;
        }
        current = std::string(1, static_cast<char>(byte));
    }
    if (!current.empty()) writer.put(table[current], width);
    writer.put(257, width);
    return writer.finish();
}

TEST(Lzw, DecodesCodeSequences) {
    auto codes = [](std::vector<uint32_t> list) {
        LzwWriter writer;
        for (uint32_t code : list) writer.put(code, 9);
        return writer.finish();
    };
    EXPECT_EQ(decode_lzw(codes({256, 65, 66, 258, 257}), 1), to_bytes("ABAB"));
    EXPECT_EQ(decode_lzw(codes({65, 258}), 1), to_bytes("AAA"));  // the code being defined
    EXPECT_TRUE(decode_lzw(codes({258}), 1).empty());            // no previous code
    EXPECT_TRUE(decode_lzw(codes({65, 300}), 1).empty());        // beyond the next code
    EXPECT_EQ(decode_lzw(codes({65, 66, 256, 67, 257, 68}), 1), to_bytes("ABC"));
    // Input ending inside a code keeps what came before it.
    Bytes cut = codes({72, 73, 74});
    cut.pop_back();
    EXPECT_EQ(decode_lzw(cut, 1), to_bytes("HI"));
}

TEST(Lzw, RoundTripsThroughBothWidthRules) {
    std::mt19937 random(3);
    std::string text;
    while (text.size() < 60000) {
        text += "q 1 0 0 1 ";
        text += std::to_string(random() % 500);
        text += " 0 cm BT (abc) Tj ET Q\n";
    }
    const Bytes data = to_bytes(text);
    Bytes noisy(20000);
    for (auto& byte : noisy) byte = static_cast<uint8_t>(random() % 7);
    for (const Bytes& input : {data, noisy}) {
        for (int early : {0, 1}) {
            SCOPED_TRACE(early);
            const Bytes encoded = lzw_encode(input, early);
            EXPECT_EQ(decode_lzw(encoded, early), input);
            // Read with the other rule the widths change one code apart and the data breaks.
            EXPECT_NE(decode_lzw(encoded, 1 - early), input);
        }
    }
}

TEST(Lzw, StopsAtTheOutputBound) {
    // 'a', then every code as soon as it is defined: code c stands for c - 256 bytes, so
    // one table's worth of codes gives about 7 MB; a few dozen tables pass the bound.
    Bytes input;
    const size_t repeats = kMaxDecodedStreamBytes / 7000000 + 2;
    LzwWriter writer;
    for (size_t r = 0; r < repeats; ++r) {
        writer.put(256, 9);
        writer.put('a', 9);
        uint32_t next = 258;
        int width = 9;
        for (uint32_t code = 258; code < 4094; ++code) {
            writer.put(code, width);
            ++next;
            if (next + 1 == (1u << width) && width < 12) ++width;
        }
    }
    input = writer.finish();
    EXPECT_TRUE(decode_lzw(input, 1).empty());
}

TEST(Predictor, PngRowsTypesAndFailures) {
    auto params = [](int predictor, int colors, int bits, int columns) {
        CorPredictorParams p;
        p.predictor = predictor;
        p.colors = colors;
        p.bits_per_component = bits;
        p.columns = columns;
        return p;
    };
    struct Case {
        const char* name;
        CorPredictorParams params;
        Bytes input, expected;
    };
    const std::vector<Case> cases = {
        {"up rows", params(12, 1, 8, 1), {2, 5, 2, 3}, {5, 8}},
        {"type byte decides, not predictor", params(11, 1, 8, 1), {2, 5, 2, 3}, {5, 8}},
        {"sub with bpp 2", params(15, 2, 8, 2), {1, 1, 2, 3, 4}, {1, 2, 4, 6}},
        {"average", params(13, 1, 8, 2), {0, 10, 20, 3, 1, 1}, {10, 20, 6, 14}},
        // Paeth: the first byte of row 2 predicts from above (left and upper left are 0).
        {"paeth", params(14, 1, 8, 2), {0, 10, 20, 4, 1, 2}, {10, 20, 11, 22}},
        {"none", params(10, 3, 8, 1), {0, 1, 2, 3}, {1, 2, 3}},
        {"16-bit rows", params(12, 1, 16, 2), {0, 1, 2, 3, 4, 2, 1, 1, 1, 1}, {1, 2, 3, 4, 2, 3, 4, 5}},
        {"1-bit rows of 10 pixels", params(10, 1, 1, 10), {1, 0xF0, 0x01}, {0xF0, 0xF1}},
        // A last row cut short gives its bytes as far as they go, decoded by its type; its type
        // byte alone gives nothing; a corrupt type fails it like a whole row's.
        {"type byte after whole rows", params(12, 1, 8, 3), {2, 1, 2, 3, 2}, {1, 2, 3}},
        {"two bytes of a last row", params(12, 1, 8, 3), {2, 1, 2, 3, 2, 1, 1}, {1, 2, 3, 2, 3}},
        {"one byte of a sub row", params(12, 1, 8, 3), {0, 7, 8, 9, 1, 4}, {7, 8, 9, 4}},
        {"paeth row cut short", params(14, 1, 8, 3), {0, 10, 20, 30, 4, 1, 2}, {10, 20, 30, 11, 22}},
        {"no whole row", params(12, 1, 8, 3), {2, 1, 2}, {1, 2}},
        {"corrupt type of a last row", params(12, 1, 8, 3), {2, 1, 2, 3, 9, 1}, {}},
        {"type byte 5", params(10, 1, 8, 1), {0, 1, 5, 1}, {}},
        {"tiff", params(2, 3, 8, 2), {1, 2, 3, 10, 20, 30}, {1, 2, 3, 11, 22, 33}},
        // A last row cut short gives its bytes as far as they go, as a PNG row does.
        {"tiff row cut short", params(2, 1, 8, 4), {1, 2, 3}, {1, 3, 6}},
        {"tiff rows and part of a row", params(2, 3, 8, 2), {1, 2, 3, 10, 20, 30, 5, 6, 7, 1},
         {1, 2, 3, 11, 22, 33, 5, 6, 7, 6}},
        {"tiff last row shorter than a pixel", params(2, 3, 8, 2), {1, 2, 3, 10, 20, 30, 5, 6}, {1, 2, 3, 11, 22, 33, 5, 6}},
        {"no predictor", params(1, 1, 8, 4), {1, 2, 3}, {1, 2, 3}},
        {"predictor without algorithm", params(5, 1, 8, 4), {1, 2, 3}, {1, 2, 3}},
        {"predictor above 15", params(16, 1, 8, 4), {1, 2, 3}, {1, 2, 3}},
        {"absurd row length", params(12, 1 << 30, 32, 1 << 30), {0, 1}, {}},
        {"row just over the bound", params(12, 1, 8, static_cast<int>(kMaxDecodedStreamBytes) + 1), {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_predictor(c.input, c.params), c.expected);
    }
}

}  // namespace
}  // namespace CorExtract
