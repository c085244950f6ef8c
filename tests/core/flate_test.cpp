// The Flate stage: round trips against zlib, the acceptance rules of the decoder (checked
// against a bit-at-a-time reference reader on damaged and random data), and the pass-through
// and size-bound behaviour of flate_decode.
#include "core/flate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace CorExtract {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes joined(a.size() + b.size());
    std::copy(a.begin(), a.end(), joined.begin());
    std::copy(b.begin(), b.end(), joined.begin() + static_cast<std::ptrdiff_t>(a.size()));
    return joined;
}

// zlib deflate with the given parameters; window_bits < 0 gives bare deflate data. A flush other
// than Z_FINISH leaves the data without its final block.
Bytes zlib_compress(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, int window_bits = 15,
                    int memory_level = 8, int flush = Z_FINISH) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, window_bits, memory_level, strategy), Z_OK);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Text that looks like a page content stream.
Bytes content_stream_text(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string text;
    auto number = [&](uint32_t below) { text += std::to_string(random() % below); };
    while (text.size() < size) {
        text += "BT /F";
        number(4);
        text += " ";
        number(18);
        text += " Tf ";
        number(600);
        text += ".";
        number(100);
        text += " ";
        number(800);
        text += " Td (Lorem ipsum ";
        number(1000);
        text += ") Tj ET\n";
        if (random() % 5 == 0) text += "0 0 0 rg 1 0 0 1 0 0 cm q 0.5 w 10 10 m 20 20 l S Q\n";
    }
    text.resize(size);
    return to_bytes(text);
}

Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// Deflate streams written bit by bit, for data zlib would never produce.
struct BitWriter {
    Bytes bytes;
    uint32_t pending = 0;
    int pending_count = 0;

    void put(uint32_t value, int count) {  // least significant bit first
        for (int i = 0; i < count; ++i) {
            pending |= ((value >> i) & 1u) << pending_count;
            if (++pending_count == 8) flush_byte();
        }
    }
    void put_code(uint32_t code, int length) {  // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1u, 1);
    }
    void align() {
        if (pending_count > 0) flush_byte();
    }
    void flush_byte() {
        bytes.push_back(static_cast<uint8_t>(pending));
        pending = 0;
        pending_count = 0;
    }
    Bytes finish() {
        align();
        return bytes;
    }
};

void put_fixed_symbol(BitWriter& writer, uint32_t symbol) {
    if (symbol < 144) writer.put_code(0x30 + symbol, 8);
    else if (symbol < 256) writer.put_code(0x190 + symbol - 144, 9);
    else if (symbol < 280) writer.put_code(symbol - 256, 7);
    else writer.put_code(0xC0 + symbol - 280, 8);
}

// A fixed-code match; length 3..10 (symbols 257..264, no extra bits) and distance 1..4.
void put_fixed_match(BitWriter& writer, uint32_t length, uint32_t distance) {
    put_fixed_symbol(writer, 254 + length);
    writer.put_code(distance - 1, 5);
}

// Canonical codes of a set of code lengths (complete or not), for the codes that can be read.
std::map<int, std::pair<uint32_t, int>> canonical_codes(const std::map<int, int>& lengths) {
    std::map<int, std::pair<uint32_t, int>> codes;
    uint32_t first = 0;
    for (int length = 1; length <= 15; ++length) {
        uint32_t count = 0;
        for (const auto& [symbol, symbol_length] : lengths) {
            if (symbol_length != length) continue;
            const uint32_t code = first + count++;
            if (code < (1u << length)) codes[symbol] = {code, length};
        }
        first = (first + count) << 1;
    }
    return codes;
}

// One final dynamic block with the given literal/length and distance code lengths (absent
// symbols have none) and header counts, followed by the given literal/length symbols.
Bytes dynamic_block(int literal_count, int distance_count, const std::map<int, int>& literal_lengths,
                    const std::map<int, int>& distance_lengths, const std::vector<int>& symbols) {
    BitWriter writer;
    writer.put(1, 1);
    writer.put(2, 2);
    writer.put(static_cast<uint32_t>(literal_count - 257), 5);
    writer.put(static_cast<uint32_t>(distance_count - 1), 5);
    writer.put(15, 4);  // all 19 code-length-code lengths follow
    // Code-length code: symbols 0..15 get 5-bit codes equal to their values; 16..18 none.
    const std::array<int, 19> order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : order) writer.put(symbol <= 15 ? 5 : 0, 3);
    for (int i = 0; i < literal_count; ++i) {
        auto found = literal_lengths.find(i);
        writer.put_code(found == literal_lengths.end() ? 0 : static_cast<uint32_t>(found->second), 5);
    }
    for (int i = 0; i < distance_count; ++i) {
        auto found = distance_lengths.find(i);
        writer.put_code(found == distance_lengths.end() ? 0 : static_cast<uint32_t>(found->second), 5);
    }
    const auto codes = canonical_codes(literal_lengths);
    for (int symbol : symbols) writer.put_code(codes.at(symbol).first, codes.at(symbol).second);
    return writer.finish();
}

// ---------------------------------------------------------------------------------------
// Reference reader: the decoding rules read one bit at a time with counts/symbols tables.
// input_ended: a bit was needed past the end of the input.
enum class RefStatus { ok, data_error, input_ended, output_full, distance_too_far };

struct ReferenceInflater {
    const uint8_t* input;
    size_t input_length;
    size_t position = 0;
    uint64_t bit_buffer = 0;
    int bit_count = 0;
    Bytes out;
    size_t capacity;

    struct Table {
        std::array<uint16_t, 16> counts{};
        std::array<uint16_t, 320> symbols{};
    };

    bool bits(int need, uint32_t& value) {
        while (bit_count < need) {
            if (position >= input_length) return false;
            bit_buffer |= uint64_t{input[position++]} << bit_count;
            bit_count += 8;
        }
        value = static_cast<uint32_t>(bit_buffer & ((uint64_t{1} << need) - 1));
        bit_buffer >>= need;
        bit_count -= need;
        return true;
    }
    static void build(Table& table, const uint8_t* lengths, int n) {
        table.counts.fill(0);
        for (int s = 0; s < n; ++s) ++table.counts[lengths[s]];
        std::array<int, 16> offsets{};
        for (int l = 1; l < 15; ++l) offsets[l + 1] = offsets[l] + table.counts[l];
        for (int s = 0; s < n; ++s)
            if (lengths[s] != 0) table.symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    // -1: not found within 15 bits; -2: input exhausted first.
    int decode(const Table& table) {
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= 15; ++length) {
            uint32_t bit;
            if (!bits(1, bit)) return -2;
            code |= static_cast<int>(bit);
            const int count = table.counts[length];
            if (code - first < count) return table.symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    RefStatus run() {
        static const int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const int kDistanceBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                            33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        if (input_length >= 2 && (input[0] & 15) == 8 && (input[0] * 256 + input[1]) % 31 == 0) {
            if (input[1] & 0x20) return RefStatus::data_error;
            position = 2;
        }
        uint32_t final_block = 0;
        do {
            uint32_t type;
            if (!bits(1, final_block) || !bits(2, type)) return RefStatus::input_ended;
            if (type == 0) {
                bit_buffer = 0;
                bit_count = 0;
                uint32_t length, complement;
                if (!bits(16, length) || !bits(16, complement)) return RefStatus::input_ended;
                if (length != (~complement & 0xFFFF)) return RefStatus::data_error;
                for (uint32_t i = 0; i < length; ++i) {
                    uint32_t byte;
                    if (!bits(8, byte)) return RefStatus::input_ended;
                    if (out.size() >= capacity) return RefStatus::output_full;
                    out.push_back(static_cast<uint8_t>(byte));
                }
                continue;
            }
            if (type == 3) return RefStatus::data_error;
            Table literal_length, distance;
            std::array<uint8_t, 320> lengths{};
            if (type == 1) {
                for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
                build(literal_length, lengths.data(), 288);
                for (int s = 0; s < 32; ++s) lengths[s] = 5;
                build(distance, lengths.data(), 32);
            } else {
                uint32_t hlit, hdist, hclen;
                if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return RefStatus::input_ended;
                const int nlen = static_cast<int>(hlit) + 257, ndist = static_cast<int>(hdist) + 1;
                if (nlen > 286 || ndist > 30) return RefStatus::data_error;
                static const int kOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
                std::array<uint8_t, 19> code_lengths{};
                for (uint32_t i = 0; i < hclen + 4; ++i) {
                    uint32_t value;
                    if (!bits(3, value)) return RefStatus::input_ended;
                    code_lengths[kOrder[i]] = static_cast<uint8_t>(value);
                }
                Table code_length_code;
                build(code_length_code, code_lengths.data(), 19);
                int index = 0;
                while (index < nlen + ndist) {
                    const int symbol = decode(code_length_code);
                    if (symbol == -2) return RefStatus::input_ended;
                    if (symbol < 0) return RefStatus::data_error;
                    if (symbol < 16) {
                        lengths[index++] = static_cast<uint8_t>(symbol);
                        continue;
                    }
                    uint32_t repeat;
                    uint8_t value = 0;
                    if (symbol == 16) {
                        if (index == 0) return RefStatus::data_error;
                        value = lengths[index - 1];
                        if (!bits(2, repeat)) return RefStatus::input_ended;
                        repeat += 3;
                    } else if (symbol == 17) {
                        if (!bits(3, repeat)) return RefStatus::input_ended;
                        repeat += 3;
                    } else {
                        if (!bits(7, repeat)) return RefStatus::input_ended;
                        repeat += 11;
                    }
                    if (index + static_cast<int>(repeat) > nlen + ndist) return RefStatus::data_error;
                    while (repeat--) lengths[index++] = value;
                }
                build(literal_length, lengths.data(), nlen);
                build(distance, lengths.data() + nlen, ndist);
            }
            for (;;) {
                const int symbol = decode(literal_length);
                if (symbol == -2) return RefStatus::input_ended;
                if (symbol < 0) return RefStatus::data_error;
                if (symbol < 256) {
                    if (out.size() >= capacity) return RefStatus::output_full;
                    out.push_back(static_cast<uint8_t>(symbol));
                    continue;
                }
                if (symbol == 256) break;
                if (symbol > 285) return RefStatus::data_error;
                uint32_t extra;
                if (!bits(kLengthExtra[symbol - 257], extra)) return RefStatus::input_ended;
                const size_t length = static_cast<size_t>(kLengthBase[symbol - 257]) + extra;
                const int distance_symbol = decode(distance);
                if (distance_symbol == -2) return RefStatus::input_ended;
                if (distance_symbol < 0 || distance_symbol > 29) return RefStatus::data_error;
                if (!bits(kDistanceExtra[distance_symbol], extra)) return RefStatus::input_ended;
                const size_t back = static_cast<size_t>(kDistanceBase[distance_symbol]) + extra;
                if (back > out.size()) return RefStatus::distance_too_far;
                if (out.size() + length > capacity) return RefStatus::output_full;
                for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - back]);
            }
        } while (!final_block);
        return RefStatus::ok;
    }
};

RefStatus reference_inflate(const uint8_t* input, size_t length, size_t capacity, Bytes& out) {
    ReferenceInflater inflater{input, length, 0, 0, 0, {}, capacity};
    const RefStatus status = inflater.run();
    out = std::move(inflater.out);
    return status;
}

CorInflateResult as_inflate_result(RefStatus status) {
    switch (status) {
        case RefStatus::ok: return ok;
        case RefStatus::data_error:
        case RefStatus::input_ended: return data_error;
        default: return output_full;
    }
}

// The output bound of flate_decode: 4 × the input (at least 1024), doubled at most 8 times,
// stopping at the first size above 128 MiB.
size_t decode_limit(size_t input_length) {
    size_t capacity = std::max<size_t>(input_length * 4, 1024);
    for (int step = 1; step < 9 && capacity <= (size_t{128} << 20); ++step) capacity *= 2;
    return capacity;
}

// What flate_decode gives according to the reference reader: zlib data cut short gives what
// was inflated before its end, bare deflate data does not.
Bytes reference_flate_decode(const Bytes& input) {
    if (input.empty()) return {};
    const size_t limit = decode_limit(input.size());
    bool too_large = false;
    Bytes out;
    Bytes cut_short;
    const bool wrapped =
        input.size() >= 2 && (input[0] & 15) == 8 && (input[0] * 256 + input[1]) % 31 == 0 && !(input[1] & 0x20);
    if (wrapped && input.size() > 2) {
        const RefStatus status = reference_inflate(input.data() + 2, input.size() - 2, limit, out);
        if (status == RefStatus::ok && !out.empty()) return out;
        if (status == RefStatus::input_ended) cut_short = out;
        too_large = status == RefStatus::output_full;
    }
    const RefStatus status = reference_inflate(input.data(), input.size(), limit, out);
    if (status == RefStatus::ok && !out.empty()) return out;
    if (status == RefStatus::input_ended && wrapped && cut_short.empty()) cut_short = out;
    if (!cut_short.empty()) return cut_short;
    if (too_large || status == RefStatus::output_full) return {};
    return input;
}

// inflate_buffer and the reference agree on status and, on success, on the bytes.
void expect_same_as_reference(const Bytes& input, uint32_t capacity) {
    Bytes expected;
    const CorInflateResult expected_status =
        as_inflate_result(reference_inflate(input.data(), input.size(), capacity, expected));
    Bytes output(capacity + 1);
    uint32_t length = capacity;
    const uint8_t dummy = 0;
    const CorInflateResult status =
        inflate_buffer(output.data(), &length, input.empty() ? &dummy : input.data(), static_cast<uint32_t>(input.size()));
    ASSERT_EQ(status, expected_status);
    if (status == ok) {
        ASSERT_EQ(length, expected.size());
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), output.begin()));
    } else {
        ASSERT_EQ(length, capacity);
    }
}

// ---------------------------------------------------------------------------------------

TEST(FlateDecode, RoundTripsZlibOutputOfEveryKind) {
    struct Source {
        const char* name;
        Bytes data;
    };
    const std::vector<Source> sources = {
        {"one byte", to_bytes("x")},
        {"content stream", content_stream_text(200000, 1)},
        {"random", random_bytes(70000, 2)},
        {"zeros", Bytes(300000, 0)},
        {"short period", [] {
             Bytes b(100000);
             for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>("abcdefg"[i % 7]);
             return b;
         }()},
        {"mixed", [] {
             Bytes b = content_stream_text(50000, 3);
             const Bytes r = random_bytes(20000, 4);
             b.insert(b.end(), r.begin(), r.end());
             b.insert(b.end(), 40000, 0x20);
             const Bytes c = content_stream_text(50000, 5);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }()},
    };
    struct Setting {
        int level, strategy, window_bits, memory_level;
    };
    const std::vector<Setting> settings = {
        {6, Z_DEFAULT_STRATEGY, 15, 8}, {9, Z_DEFAULT_STRATEGY, 15, 9}, {1, Z_DEFAULT_STRATEGY, 15, 8},
        {0, Z_DEFAULT_STRATEGY, 15, 8}, {6, Z_FIXED, 15, 8},            {6, Z_HUFFMAN_ONLY, 15, 8},
        {6, Z_RLE, 15, 8},              {6, Z_FILTERED, 15, 8},         {9, Z_DEFAULT_STRATEGY, -15, 9},
        {6, Z_FIXED, -15, 8},           {4, Z_DEFAULT_STRATEGY, 9, 1},  {6, Z_DEFAULT_STRATEGY, -9, 1},
    };
    for (const Source& source : sources) {
        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::string(source.name) + " level " + std::to_string(setting.level) + " strategy " +
                         std::to_string(setting.strategy) + " window " + std::to_string(setting.window_bits));
            const Bytes compressed = zlib_compress(source.data, setting.level, setting.strategy, setting.window_bits,
                                                   setting.memory_level);
            ASSERT_EQ(flate_decode(compressed), source.data);

            // The fixed-capacity entry: exact capacity fits, one byte less does not.
            Bytes output(source.data.size());
            uint32_t length = static_cast<uint32_t>(output.size());
            ASSERT_EQ(inflate_buffer(output.data(), &length, compressed.data(), static_cast<uint32_t>(compressed.size())),
                      ok);
            ASSERT_EQ(length, source.data.size());
            ASSERT_EQ(output, source.data);
            length = static_cast<uint32_t>(output.size() - 1);
            ASSERT_EQ(inflate_buffer(output.data(), &length, compressed.data(), static_cast<uint32_t>(compressed.size())),
                      output_full);
            ASSERT_EQ(length, output.size() - 1);
        }
    }
}

TEST(FlateDecode, LargeOutputGrowsPastTheFirstCapacity) {
    // Compressible text needs several doublings of the 4 × input first buffer.
    Bytes data = content_stream_text(3 << 20, 9);
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = '\n';
    EXPECT_EQ(flate_decode(zlib_compress(data, 9)), data);
}

TEST(FlateDecode, PassesThroughWhatDoesNotInflate) {
    const Bytes data = content_stream_text(5000, 11);
    const Bytes zlib_data = zlib_compress(data, 6);
    const Bytes raw_data = zlib_compress(data, 6, Z_DEFAULT_STRATEGY, -15);

    const Bytes header_only(zlib_data.begin(), zlib_data.begin() + 2);
    Bytes with_dictionary_flag = zlib_data;
    with_dictionary_flag[1] = 0xBB;  // 0x78BB: a multiple of 31 with the preset-dictionary bit
    ASSERT_EQ((0x78 * 256 + 0xBB) % 31, 0);
    const Bytes inflates_to_nothing = zlib_compress({}, 6);
    const Bytes text = to_bytes("BT /F1 12 Tf (plain text, not deflate) Tj ET");
    Bytes bad_block_type = {0x07, 0x00};  // BFINAL 1, BTYPE 3

    for (const Bytes& input : {header_only, with_dictionary_flag, inflates_to_nothing, text, bad_block_type})
        EXPECT_EQ(flate_decode(input), input);
    EXPECT_TRUE(flate_decode(Bytes{}).empty());

    // Bare deflate data cut off anywhere before the end of its final block gives the input
    // back, not the part that was decoded: text that is no deflate data at all often decodes
    // for a while before it runs out.
    for (size_t cut = 1; cut < raw_data.size(); cut += 7) {
        const Bytes cut_raw(raw_data.begin(), raw_data.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(flate_decode(cut_raw), cut_raw) << cut;
    }
}

// What zlib's inflate hands out for data that may stop anywhere: every byte it could produce.
Bytes zlib_inflate_what_is_there(const Bytes& input) {
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    Bytes out(1 << 20);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_SYNC_FLUSH);
    EXPECT_TRUE(status == Z_OK || status == Z_BUF_ERROR || status == Z_STREAM_END) << status;
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// zlib data that stops before its final block (cut short, or flushed and never finished)
// gives what zlib gives for it: every byte inflated up to where it stops, in every kind of
// block (a stored block cut off gives the bytes it holds).
TEST(FlateDecode, DataCutShortGivesWhatInflated) {
    const Bytes data = content_stream_text(20000, 31);
    for (int level : {0, 1, 6, 9}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            const Bytes whole = zlib_compress(data, level, strategy);
            for (size_t cut = 3; cut < whole.size() - 4; cut += 1 + whole.size() / 97) {
                SCOPED_TRACE("level " + std::to_string(level) + " strategy " + std::to_string(strategy) + " cut " +
                             std::to_string(cut));
                const Bytes input(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
                const Bytes expected = zlib_inflate_what_is_there(input);
                ASSERT_EQ(flate_decode(input), expected.empty() ? input : expected);
            }
        }
    }
    // The last 10% lost, as in a stream whose /Length falls short: the first nine tenths of the
    // text come out.
    const Bytes whole = zlib_compress(data, 6);
    const Bytes most(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 9 / 10));
    const Bytes decoded = flate_decode(most);
    ASSERT_GT(decoded.size(), data.size() * 8 / 10);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));

    // Flushed (an empty stored block after the data) and never finished: no final block.
    const Bytes flushed = zlib_compress(data, 6, Z_DEFAULT_STRATEGY, 15, 8, Z_SYNC_FLUSH);
    EXPECT_EQ(flate_decode(flushed), data);
}

TEST(FlateDecode, IgnoresChecksumAndTrailingBytes) {
    const Bytes data = content_stream_text(3000, 12);
    Bytes wrong_checksum = zlib_compress(data, 6);
    wrong_checksum.back() ^= 0xFF;
    Bytes trailing = zlib_compress(data, 9);
    trailing = concat(trailing, to_bytes("endstream\r\n"));
    Bytes raw = zlib_compress(data, 6, Z_DEFAULT_STRATEGY, -15);
    raw.push_back(0xFF);
    for (const Bytes& input : {wrong_checksum, trailing, raw}) EXPECT_EQ(flate_decode(input), data);
}

TEST(FlateDecode, HandWrittenBlocks) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;  // empty: the input comes back unchanged
        // What the input gives behind a zlib header, where it differs: the bytes of data cut short.
        Bytes wrapped_expected = {};
    };
    std::vector<Case> cases;
    {
        // Distance 1, length 10 after one literal: eleven 'a'.
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        put_fixed_symbol(w, 'a');
        put_fixed_match(w, 10, 1);
        put_fixed_symbol(w, 256);
        cases.push_back({"overlapping match", w.finish(), Bytes(11, 'a')});
    }
    {
        // An empty stored block, then a fixed block.
        BitWriter w;
        w.put(0, 1);
        w.put(0, 2);
        w.align();
        w.put(0x0000, 16);
        w.put(0xFFFF, 16);
        w.put(1, 1);
        w.put(1, 2);
        for (char c : std::string("xyz")) put_fixed_symbol(w, static_cast<uint8_t>(c));
        put_fixed_symbol(w, 256);
        cases.push_back({"empty stored block first", w.finish(), to_bytes("xyz")});
    }
    {
        // A match reaching before the start of the output is corrupt.
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        put_fixed_symbol(w, 'a');
        put_fixed_match(w, 3, 2);
        put_fixed_symbol(w, 256);
        cases.push_back({"distance too far", w.finish(), {}});
    }
    {
        // Length symbol 286 and distance symbol 30 exist in the fixed code but are corrupt.
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        put_fixed_symbol(w, 'a');
        put_fixed_symbol(w, 286);
        put_fixed_symbol(w, 256);
        cases.push_back({"length symbol 286", w.finish(), {}});
        BitWriter v;
        v.put(1, 1);
        v.put(1, 2);
        put_fixed_symbol(v, 'a');
        put_fixed_symbol(v, 257);
        v.put_code(30, 5);
        put_fixed_symbol(v, 256);
        cases.push_back({"distance symbol 30", v.finish(), {}});
    }
    {
        // NLEN that is not the complement of LEN.
        BitWriter w;
        w.put(1, 1);
        w.put(0, 2);
        w.align();
        w.put(3, 16);
        w.put(3, 16);
        w.put('a', 8);
        w.put('b', 8);
        w.put('c', 8);
        cases.push_back({"stored length mismatch", w.finish(), {}});
    }
    // The largest header counts (286 and 30 codes) are accepted; one more of either is not.
    const std::map<int, int> a_and_end = {{'a', 1}, {256, 1}};
    const std::map<int, int> one_distance = {{0, 1}};
    const std::vector<int> three_a = {'a', 'a', 'a', 256};
    cases.push_back({"HLIT 29 HDIST 29", dynamic_block(286, 30, a_and_end, one_distance, three_a), to_bytes("aaa")});
    cases.push_back({"HLIT 30", dynamic_block(287, 30, a_and_end, one_distance, three_a), {}});
    cases.push_back({"HDIST 30", dynamic_block(286, 31, a_and_end, one_distance, three_a), {}});
    // Code sets are not checked: an oversubscribed code decodes with the codes it can reach
    // ('b' would need the 2-bit code 100), an incomplete one with the codes it has, and a
    // code without end-of-block is accepted until data needs it.
    cases.push_back({"oversubscribed", dynamic_block(257, 1, {{'a', 1}, {256, 1}, {'b', 2}}, one_distance, {'a', 'a', 256}),
                     to_bytes("aa")});
    cases.push_back({"incomplete", dynamic_block(257, 1, {{'a', 2}, {256, 3}}, {}, {'a', 256}), to_bytes("a")});
    // Behind a header it is data cut short: the two zero bits that pad its last byte are two
    // more 'a' before the input ends.
    cases.push_back({"no end of block", dynamic_block(257, 1, {{'a', 1}}, one_distance, {'a', 'a'}), {},
                     to_bytes("aaaa")});
    {
        // A stored block whose data the input cuts off gives what is there, behind a header.
        BitWriter w;
        w.put(1, 1);
        w.put(0, 2);
        w.align();
        w.put(5, 16);
        w.put(0xFFFA, 16);
        w.put('a', 8);
        w.put('b', 8);
        cases.push_back({"stored block cut off", w.finish(), {}, to_bytes("ab")});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = c.expected.empty() ? c.input : c.expected;
        EXPECT_EQ(flate_decode(c.input), expected);
        const Bytes with_header = concat({0x78, 0x9C}, c.input);
        const Bytes wrapped_expected = !c.wrapped_expected.empty() ? c.wrapped_expected : c.expected;
        EXPECT_EQ(flate_decode(with_header), wrapped_expected.empty() ? with_header : wrapped_expected);
        expect_same_as_reference(c.input, 4096);
    }
}

TEST(FlateDecode, SecondHeaderLookAlikeFallsBackToTheWholeInput) {
    // A non-final stored block whose first two bytes (0x08 0x1D) pass the zlib header test:
    // after the real header is skipped, the inflater skips those two as well and fails; the
    // run over the whole input then decodes it.
    ASSERT_EQ((0x08 * 256 + 0x1D) % 31, 0);
    const Bytes payload = random_bytes(29, 21);
    // ... then an empty final fixed block.
    const Bytes stream = concat(concat({0x78, 0x9C, 0x08, 0x1D, 0x00, 0xE2, 0xFF}, payload), {0x03, 0x00});
    EXPECT_EQ(flate_decode(stream), payload);
}

TEST(FlateDecode, GrowsUpToTheBoundAndNoFurther) {
    // 100 bytes that inflate to 5000: capacities 1024, 2048, 4096 and 8192 in turn.
    {
        Bytes data(5000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>("abcab"[i % 5]);
        Bytes input = zlib_compress(data, 9);
        ASSERT_LT(input.size(), 100u);
        input.resize(100, 0);
        EXPECT_EQ(flate_decode(input), data);
    }
    // Zeros compress beyond the bound's ratio of 1024; trailing bytes tune the input length
    // and so the bound. At exactly the bound the data decodes, one input byte less and it is
    // too large: an empty result, never the input as if it were decoded.
    const size_t size = 4 << 20;
    const Bytes zeros(size, 0);
    for (int window_bits : {15, -15}) {
        const Bytes compressed = zlib_compress(zeros, 9, Z_DEFAULT_STRATEGY, window_bits);
        ASSERT_LE(compressed.size(), size / 1024);
        Bytes at_bound = compressed;
        at_bound.resize(size / 1024, 0);
        ASSERT_EQ(decode_limit(at_bound.size()), size);
        EXPECT_EQ(flate_decode(at_bound), zeros);
        Bytes beyond = compressed;
        beyond.resize(size / 1024 - 1, 0);
        EXPECT_TRUE(flate_decode(beyond).empty());
    }
}

TEST(FlateDecode, InflateBufferArguments) {
    const Bytes compressed = zlib_compress(to_bytes("hello"), 6);
    uint8_t output[16];
    uint32_t length = sizeof output;
    EXPECT_EQ(inflate_buffer(nullptr, &length, compressed.data(), 4), bad_arguments);
    EXPECT_EQ(inflate_buffer(output, nullptr, compressed.data(), 4), bad_arguments);
    EXPECT_EQ(inflate_buffer(output, &length, nullptr, 4), bad_arguments);
    EXPECT_EQ(inflate_buffer(output, &length, compressed.data(), static_cast<uint32_t>(compressed.size())), ok);
    EXPECT_EQ(std::string(output, output + length), "hello");
    // The preset-dictionary flag, and a distance too far back, which counts as a full output.
    const Bytes dictionary = {0x78, 0xBB, 0x00};
    length = sizeof output;
    EXPECT_EQ(inflate_buffer(output, &length, dictionary.data(), 3), data_error);
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    put_fixed_match(w, 3, 1);
    put_fixed_symbol(w, 256);
    const Bytes too_far = w.finish();
    length = sizeof output;
    EXPECT_EQ(inflate_buffer(output, &length, too_far.data(), static_cast<uint32_t>(too_far.size())), output_full);
    EXPECT_EQ(length, sizeof output);
}

// Damaged, truncated and random streams: the decoder agrees with the reference reader on
// status and bytes, and flate_decode on its result; none may crash (run under the sanitizers).
TEST(FlateDecode, AgreesWithReferenceOnDamagedAndRandomData) {
    std::mt19937 random(12345);
    std::vector<Bytes> seeds;
    for (int level : {1, 6, 9})
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE})
            seeds.push_back(zlib_compress(content_stream_text(600 + random() % 3000, random()), level, strategy,
                                          random() % 2 ? 15 : -15));
    seeds.push_back(zlib_compress(random_bytes(500, 77), 0));
    seeds.push_back(zlib_compress(random_bytes(3000, 78), 9));

    for (int round = 0; round < 6000; ++round) {
        Bytes input;
        const int kind = round % 6;
        if (kind == 4) {
            // A readable dynamic header with random code lengths (incomplete, oversubscribed,
            // long codes that need sub-tables), then random bits as the block's symbols.
            std::map<int, int> literal_lengths, distance_lengths;
            const int literal_count = 257 + static_cast<int>(random() % 30);
            const int distance_count = 1 + static_cast<int>(random() % 30);
            const int max_length = 1 + static_cast<int>(random() % 15);
            for (int s = 0; s < literal_count; ++s)
                if (random() % 3 != 0) literal_lengths[s] = 1 + static_cast<int>(random() % max_length);
            for (int s = 0; s < distance_count; ++s)
                if (random() % 2 != 0) distance_lengths[s] = 1 + static_cast<int>(random() % 15);
            input = dynamic_block(literal_count, distance_count, literal_lengths, distance_lengths, {});
            const Bytes tail = random_bytes(random() % 400, random());
            input.insert(input.end(), tail.begin(), tail.end());
        } else if (kind == 5) {
            // Random data that starts a dynamic block.
            input = random_bytes(20 + random() % 300, random());
            input[0] = static_cast<uint8_t>((input[0] & ~6u) | 4u);
        } else {
            input = seeds[random() % seeds.size()];
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f) {
                const size_t at = random() % input.size();
                if (kind == 0) input[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                else if (kind == 1) input[at] = static_cast<uint8_t>(random());
                else if (kind == 2) input.resize(std::max<size_t>(1, at));
                else input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
            }
        }
        SCOPED_TRACE(round);
        const uint32_t capacities[] = {0, 1, 300, static_cast<uint32_t>(random() % 20000), 1u << 16};
        for (uint32_t capacity : capacities) expect_same_as_reference(input, capacity);
        ASSERT_EQ(flate_decode(input), reference_flate_decode(input));
    }
}

}  // namespace
}  // namespace CorExtract
