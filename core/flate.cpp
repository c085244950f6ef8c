// FlateDecode: a table-driven inflater for zlib-wrapped or bare deflate data.
//
// The decoder accepts exactly what a canonical-code, bit-at-a-time deflate reader accepts:
// Huffman codes are assigned by (length, symbol) order and a code is whatever matches first
// within 15 bits. Code sets are not tested for completeness, so incomplete and oversubscribed
// sets decode as far as their codes reach; a bit pattern no code reaches is a data error.
// Speed comes from lookup tables (11 bits for literal/length, 8 for distance, with sub-tables
// for the longer codes), a 64-bit bit buffer refilled eight bytes at a time, and word-sized
// match copies in a loop that runs only while the input and the output have room to spare.
#include "core/flate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace CorExtract {
namespace {

// Deflate limits (RFC 1951).
constexpr uint32_t kMaxCodeLength = 15;
constexpr uint32_t kMaxLiteralLengthCodes = 286;  // HLIT + 257 may not exceed this
constexpr uint32_t kMaxDistanceCodes = 30;        // HDIST + 1 may not exceed this
constexpr uint32_t kFixedLiteralLengthCodes = 288;
constexpr uint32_t kFixedDistanceCodes = 32;
constexpr uint32_t kCodeLengthCodes = 19;
constexpr uint32_t kMaxMatchLength = 258;

// Table geometry. A main table is indexed by the next table_bits input bits; codes longer
// than that go through a link to a sub-table indexed by the bits after them.
constexpr uint32_t kLiteralLengthTableBits = 11;
constexpr uint32_t kDistanceTableBits = 8;
constexpr uint32_t kCodeLengthTableBits = 7;  // code-length codes are at most 7 bits long

// Room for the main table plus every sub-table any set of code lengths can need. The
// sub-tables whose longest code has length M are distinct table_bits-bit prefixes of the
// contiguous run of M-bit codes, so there are at most count[M] / 2^(M - table_bits) + 2 of
// them, each 2^(M - table_bits) entries: summed over M this is at most the symbol count plus
// 2^(17 - table_bits), whether or not the code set is complete.
constexpr size_t decode_table_size(uint32_t table_bits, uint32_t symbols) {
    return (size_t{1} << table_bits) + symbols + (size_t{1} << (kMaxCodeLength + 2 - table_bits));
}
constexpr size_t kLiteralLengthTableSize = decode_table_size(kLiteralLengthTableBits, kFixedLiteralLengthCodes);
constexpr size_t kDistanceTableSize = decode_table_size(kDistanceTableBits, kFixedDistanceCodes);
constexpr size_t kCodeLengthTableSize = size_t{1} << kCodeLengthTableBits;

// Table entry layout:
//   bits 0-3   code length in bits (for a link: the main-table bits it stands for)
//   bits 4-7   extra bits after the code (length or distance), or a link's sub-table bits
//   bits 8-12  kind
//   bits 16-31 value: literal byte, length or distance base, symbol, or sub-table offset
// An entry that no code reaches is 0, which has no kind: the data is corrupt.
constexpr uint32_t kLiteral = 1u << 8;
constexpr uint32_t kBaseAndExtra = 1u << 9;  // a length or a distance
constexpr uint32_t kEndOfBlock = 1u << 10;
constexpr uint32_t kLink = 1u << 11;
constexpr uint32_t kSymbol = 1u << 12;  // a code-length symbol
constexpr uint32_t kUnreachable = 0;

constexpr uint32_t make_entry(uint32_t kind, uint32_t value, uint32_t extra_bits = 0) {
    return kind | (extra_bits << 4) | (value << 16);
}
constexpr uint32_t entry_code_length(uint32_t entry) { return entry & 15; }
constexpr uint32_t entry_extra_bits(uint32_t entry) { return (entry >> 4) & 15; }
constexpr uint32_t entry_value(uint32_t entry) { return entry >> 16; }

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol decodes to, without its code length. Literal/length symbols 286 and 287
// and distance symbols 30 and 31 can be given codes (the fixed code does) but are corrupt data
// when they occur, so they decode to unreachable entries.
constexpr std::array<uint32_t, kFixedLiteralLengthCodes> make_literal_length_symbols() {
    std::array<uint32_t, kFixedLiteralLengthCodes> symbols{};
    for (uint32_t s = 0; s < 256; ++s) symbols[s] = make_entry(kLiteral, s);
    symbols[256] = make_entry(kEndOfBlock, 0);
    for (uint32_t s = 257; s < 286; ++s)
        symbols[s] = make_entry(kBaseAndExtra, kLengthBase[s - 257], kLengthExtra[s - 257]);
    symbols[286] = kUnreachable;
    symbols[287] = kUnreachable;
    return symbols;
}
constexpr std::array<uint32_t, kFixedDistanceCodes> make_distance_symbols() {
    std::array<uint32_t, kFixedDistanceCodes> symbols{};
    for (uint32_t s = 0; s < 30; ++s) symbols[s] = make_entry(kBaseAndExtra, kDistanceBase[s], kDistanceExtra[s]);
    return symbols;
}
constexpr std::array<uint32_t, kCodeLengthCodes> make_code_length_symbols() {
    std::array<uint32_t, kCodeLengthCodes> symbols{};
    for (uint32_t s = 0; s < kCodeLengthCodes; ++s) symbols[s] = make_entry(kSymbol, s);
    return symbols;
}
constexpr auto kLiteralLengthSymbols = make_literal_length_symbols();
constexpr auto kDistanceSymbols = make_distance_symbols();
constexpr auto kCodeLengthSymbols = make_code_length_symbols();

uint32_t reverse_bits(uint32_t code, uint32_t length) {
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// Builds the decode table of one canonical code. Codes are assigned in (length, symbol) order
// starting from 0, each length's first code being (previous first + previous count) * 2; this
// is well defined for any counts. A code numerically at or past 2^length cannot be read (and
// neither can any longer code after it), so it is left out, which is exactly what a reader
// that tries lengths 1 to 15 in turn would find. False only for a length above 15.
bool build_decode_table(uint32_t* table, size_t table_size, uint32_t table_bits, const uint8_t* lengths,
                        uint32_t symbol_count, const uint32_t* symbol_entries) {
    std::array<uint16_t, kMaxCodeLength + 1> counts{};
    for (uint32_t s = 0; s < symbol_count; ++s) {
        if (lengths[s] > kMaxCodeLength) return false;
        ++counts[lengths[s]];
    }
    std::array<uint16_t, kMaxCodeLength + 2> offsets{};
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
        offsets[length + 1] = static_cast<uint16_t>(offsets[length] + counts[length]);
    std::array<uint16_t, kFixedLiteralLengthCodes> sorted{};
    for (uint32_t s = 0; s < symbol_count; ++s)
        if (lengths[s] != 0) sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

    // Canonical codes of the sorted symbols, up to the first one that cannot be read.
    std::array<uint32_t, kFixedLiteralLengthCodes> codes{};
    uint32_t reachable = 0;
    {
        uint32_t first = 0;
        uint32_t index = 0;
        bool past_end = false;
        for (uint32_t length = 1; length <= kMaxCodeLength && !past_end; ++length) {
            for (uint32_t k = 0; k < counts[length]; ++k, ++index) {
                const uint32_t code = first + k;
                if (code >= (1u << length)) {
                    past_end = true;
                    break;
                }
                codes[index] = code;
                reachable = index + 1;
            }
            first = (first + counts[length]) << 1;
        }
    }

    const uint32_t main_size = 1u << table_bits;
    std::fill(table, table + main_size, kUnreachable);
    size_t next_free = main_size;
    uint32_t current_prefix = std::numeric_limits<uint32_t>::max();
    size_t sub_start = 0;
    uint32_t sub_bits = 0;

    for (uint32_t i = 0; i < reachable; ++i) {
        const uint32_t symbol = sorted[i];
        const uint32_t length = lengths[symbol];
        const uint32_t reversed = reverse_bits(codes[i], length);
        const uint32_t entry = symbol_entries[symbol] | length;
        if (length <= table_bits) {
            for (uint32_t slot = reversed; slot < main_size; slot += 1u << length) table[slot] = entry;
            continue;
        }
        const uint32_t prefix = codes[i] >> (length - table_bits);
        if (prefix != current_prefix) {
            // Codes sharing a prefix are contiguous in canonical order; the last of them is
            // the longest and sets the sub-table size.
            uint32_t longest = length;
            for (uint32_t j = i + 1; j < reachable; ++j) {
                const uint32_t other_length = lengths[sorted[j]];
                if ((codes[j] >> (other_length - table_bits)) != prefix) break;
                longest = other_length;
            }
            current_prefix = prefix;
            sub_bits = longest - table_bits;
            sub_start = next_free;
            next_free += size_t{1} << sub_bits;
            if (next_free > table_size) return false;  // cannot happen: see decode_table_size
            std::fill(table + sub_start, table + next_free, kUnreachable);
            table[reversed & (main_size - 1)] =
                make_entry(kLink, static_cast<uint32_t>(sub_start), sub_bits) | table_bits;
        }
        const uint32_t remaining = length - table_bits;
        for (uint32_t slot = reversed >> table_bits; slot < (1u << sub_bits); slot += 1u << remaining)
            table[sub_start + slot] = entry;
    }
    return true;
}

template <uint32_t TableBits>
inline uint32_t lookup(const uint32_t* table, uint64_t bits) {
    uint32_t entry = table[bits & ((1u << TableBits) - 1)];
    if (entry & kLink) {
        const uint64_t sub_index = (bits >> TableBits) & ((1u << entry_extra_bits(entry)) - 1);
        entry = table[entry_value(entry) + sub_index];
    }
    return entry;
}

struct DecodeTables {
    uint32_t literal_length[kLiteralLengthTableSize];
    uint32_t distance[kDistanceTableSize];
};

const DecodeTables& fixed_tables() {
    static const DecodeTables tables = [] {
        DecodeTables built{};
        std::array<uint8_t, kFixedLiteralLengthCodes> lengths{};
        for (uint32_t s = 0; s < 144; ++s) lengths[s] = 8;
        for (uint32_t s = 144; s < 256; ++s) lengths[s] = 9;
        for (uint32_t s = 256; s < 280; ++s) lengths[s] = 7;
        for (uint32_t s = 280; s < 288; ++s) lengths[s] = 8;
        build_decode_table(built.literal_length, kLiteralLengthTableSize, kLiteralLengthTableBits, lengths.data(),
                           kFixedLiteralLengthCodes, kLiteralLengthSymbols.data());
        std::array<uint8_t, kFixedDistanceCodes> distance_lengths{};
        distance_lengths.fill(5);
        build_decode_table(built.distance, kDistanceTableSize, kDistanceTableBits, distance_lengths.data(),
                           kFixedDistanceCodes, kDistanceSymbols.data());
        return built;
    }();
    return tables;
}

// input_ended: the data stopped before its final block did (a stream cut short, or one that was
// flushed and never finished); what was produced up to the last whole symbol stands.
enum class InflateStatus { done, data_error, input_ended, output_full, distance_too_far };

// Where the inflater writes. With storage the buffer may grow (by doubling) up to limit;
// without it, capacity is fixed.
struct InflateOutput {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size_t limit = 0;
    std::vector<uint8_t>* storage = nullptr;
};

// The fast loop runs while a whole length/distance pair (at most 48 bits) can be decoded from
// one refill plus one more for literals, and a longest match plus the word-copy overshoot
// plus the literals before it fits the output.
constexpr size_t kFastInputMargin = 16;
constexpr size_t kCopyOvershoot = 16;
constexpr size_t kFastOutputMargin = kMaxMatchLength + kCopyOvershoot + 8;

inline uint64_t load_little_endian64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Copies a match of length bytes from distance bytes back. The caller guarantees distance
// bytes of history and length + kCopyOvershoot bytes of room; bytes past length may be
// overwritten with garbage. Each word read lies entirely before the word it is written to,
// or the pattern is first widened so that it does, so overlapping matches repeat correctly.
inline void copy_match(uint8_t* out, size_t distance, size_t length) {
    uint8_t* const end = out + length;
    const uint8_t* source = out - distance;
    if (distance >= 16) {
        do {
            std::memcpy(out, source, 16);
            out += 16;
            source += 16;
        } while (out < end);
    } else if (distance >= 8) {
        do {
            std::memcpy(out, source, 8);
            out += 8;
            source += 8;
        } while (out < end);
    } else if (distance == 1) {
        const uint64_t pattern = uint64_t{source[0]} * 0x0101010101010101ull;
        do {
            std::memcpy(out, &pattern, 8);
            out += 8;
        } while (out < end);
    } else {
        for (size_t i = 0; i < 8; ++i) out[i] = source[i];
        // The output now repeats with period distance; step back a multiple of it that is
        // at least 8 so that word copies read only finished bytes.
        const size_t period = distance * ((8 + distance - 1) / distance);
        out += 8;
        source = out - period;
        while (out < end) {
            std::memcpy(out, source, 8);
            out += 8;
            source += 8;
        }
    }
}

// The decoder proper, shared by inflate_buffer (fixed capacity) and flate_decode (growing
// output). Skips a zlib header at the start of whatever input it is given. `produced` is the
// number of bytes written, whatever the status: every literal and match whose bits the input
// held in full, and the bytes of a stored block up to the end of the input.
InflateStatus inflate_core(const uint8_t* input, size_t input_length, InflateOutput& output, size_t& produced) {
    produced = 0;
    size_t position = 0;
    if (input_length >= 2 && (input[0] & 0x0F) == 8 && (input[0] * 256u + input[1]) % 31 == 0) {
        if (input[1] & 0x20) return InflateStatus::data_error;  // needs a preset dictionary
        position = 2;
    }

    uint64_t bits = 0;
    uint32_t bit_count = 0;  // always below 64

    // Loads whole bytes above the pending bits until at least 56 are held. Past the end of
    // the input it loads zero bytes; overran() tells when any of those has been consumed,
    // which for the data is the same as running out of input.
    auto refill = [&]() {
        if (position + 8 <= input_length) {
            bits |= load_little_endian64(input + position) << bit_count;
            position += (63 - bit_count) >> 3;
            bit_count |= 56;
        } else {
            while (bit_count < 56) {
                const uint64_t byte = position < input_length ? input[position] : 0;
                bits |= byte << bit_count;
                ++position;
                bit_count += 8;
            }
        }
    };
    auto refill_fast = [&]() {
        bits |= load_little_endian64(input + position) << bit_count;
        position += (63 - bit_count) >> 3;
        bit_count |= 56;
    };
    auto consume = [&](uint32_t count) {
        bits >>= count;
        bit_count -= count;
    };
    auto overran = [&]() { return position > input_length && bit_count < 8 * (position - input_length); };

    uint8_t* out_begin = output.data;
    uint8_t* out = out_begin;
    uint8_t* out_end = out_begin + output.capacity;

    auto stop = [&](InflateStatus status) {
        produced = static_cast<size_t>(out - out_begin);
        return status;
    };
    // A code that reads as corrupt only once the zero bits loaded past the end of the input are
    // part of it was cut off, not corrupt: more input might have completed it.
    auto fail = [&]() { return stop(overran() ? InflateStatus::input_ended : InflateStatus::data_error); };
    // The same for a lookup that found no usable symbol: a code of no symbol, or one that stands
    // for a symbol that cannot occur (literal/length 286 and 287, distance 30 and 31). A reader
    // taking one bit at a time tells either apart only once it holds the code's bits, or 15
    // bits where no code matches; with fewer bits left in the input it would wait for more.
    auto fail_code = [&](uint32_t entry) {
        const size_t needed = entry == kUnreachable ? kMaxCodeLength : entry_code_length(entry);
        const size_t past_end = position > input_length ? position - input_length : 0;
        const bool short_of_bits = position >= input_length && bit_count < 8 * past_end + needed;
        return stop(overran() || short_of_bits ? InflateStatus::input_ended : InflateStatus::data_error);
    };

    // Makes room for total bytes of output; false when that is past the limit.
    auto grow_to = [&](size_t total) {
        if (output.storage == nullptr || total > output.limit) return false;
        const size_t used = static_cast<size_t>(out - out_begin);
        const size_t new_capacity = std::min(output.limit, std::max(total, output.capacity * 2));
        output.storage->resize(new_capacity);
        output.data = output.storage->data();
        output.capacity = new_capacity;
        out_begin = output.data;
        out = out_begin + used;
        out_end = out_begin + new_capacity;
        return true;
    };

    DecodeTables dynamic_tables;
    std::array<uint8_t, kMaxLiteralLengthCodes + kMaxDistanceCodes> lengths;
    std::array<uint32_t, kCodeLengthTableSize> code_length_table;

    bool final_block = false;
    while (!final_block) {
        refill();
        final_block = (bits & 1) != 0;
        const uint32_t block_type = static_cast<uint32_t>(bits >> 1) & 3;
        consume(3);
        if (overran()) return fail();

        if (block_type == 0) {
            // Stored: drop to a byte boundary and give back the whole bytes still buffered.
            consume(bit_count & 7);
            if (overran()) return fail();
            position -= bit_count / 8;
            bits = 0;
            bit_count = 0;
            if (input_length - position < 4) return stop(InflateStatus::input_ended);
            const uint32_t length = input[position] | (uint32_t{input[position + 1]} << 8);
            const uint32_t complement = input[position + 2] | (uint32_t{input[position + 3]} << 8);
            position += 4;
            if (length != (~complement & 0xFFFF)) return fail();
            const size_t available = input_length - position;
            const size_t used = static_cast<size_t>(out - out_begin);
            const size_t most_room = (output.storage ? output.limit : output.capacity) - used;
            // Bytes move one at a time in order; whichever runs out first decides. A block cut
            // off by the end of the input gives the bytes that are there.
            const bool cut_off = length > available && available <= most_room;
            const size_t copied = cut_off ? available : length;
            if (copied > most_room) return stop(InflateStatus::output_full);
            if (copied > static_cast<size_t>(out_end - out) && !grow_to(used + copied))
                return stop(InflateStatus::output_full);
            if (copied != 0) std::memcpy(out, input + position, copied);
            out += copied;
            position += copied;
            if (cut_off) return stop(InflateStatus::input_ended);
            continue;
        }
        if (block_type == 3) return fail();

        const uint32_t* literal_length_table;
        const uint32_t* distance_table;
        if (block_type == 1) {
            literal_length_table = fixed_tables().literal_length;
            distance_table = fixed_tables().distance;
        } else {
            // Dynamic header. Every failure in here is a data error, and so is running out
            // of input, so the overrun test waits until the end.
            refill();
            const uint32_t literal_count = static_cast<uint32_t>(bits & 31) + 257;
            const uint32_t distance_count = static_cast<uint32_t>((bits >> 5) & 31) + 1;
            const uint32_t header_count = static_cast<uint32_t>((bits >> 10) & 15) + 4;
            consume(14);
            if (literal_count > kMaxLiteralLengthCodes || distance_count > kMaxDistanceCodes)
                return fail();
            std::array<uint8_t, kCodeLengthCodes> code_length_lengths{};
            for (uint32_t i = 0; i < header_count; ++i) {
                if (bit_count < 3) refill();
                code_length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits & 7);
                consume(3);
            }
            build_decode_table(code_length_table.data(), kCodeLengthTableSize, kCodeLengthTableBits,
                               code_length_lengths.data(), kCodeLengthCodes, kCodeLengthSymbols.data());
            const uint32_t total = literal_count + distance_count;
            uint32_t filled = 0;
            while (filled < total) {
                refill();
                const uint32_t entry = code_length_table[bits & (kCodeLengthTableSize - 1)];
                if (!(entry & kSymbol)) return fail_code(entry);
                consume(entry_code_length(entry));
                const uint32_t symbol = entry_value(entry);
                if (symbol < 16) {
                    lengths[filled++] = static_cast<uint8_t>(symbol);
                    continue;
                }
                uint8_t value = 0;
                uint32_t repeat;
                if (symbol == 16) {
                    if (filled == 0) return fail();
                    value = lengths[filled - 1];
                    repeat = 3 + static_cast<uint32_t>(bits & 3);
                    consume(2);
                } else if (symbol == 17) {
                    repeat = 3 + static_cast<uint32_t>(bits & 7);
                    consume(3);
                } else {
                    repeat = 11 + static_cast<uint32_t>(bits & 127);
                    consume(7);
                }
                if (filled + repeat > total) return fail();
                std::memset(lengths.data() + filled, value, repeat);
                filled += repeat;
            }
            if (overran()) return fail();
            if (!build_decode_table(dynamic_tables.literal_length, kLiteralLengthTableSize, kLiteralLengthTableBits,
                                    lengths.data(), literal_count, kLiteralLengthSymbols.data()) ||
                !build_decode_table(dynamic_tables.distance, kDistanceTableSize, kDistanceTableBits,
                                    lengths.data() + literal_count, distance_count, kDistanceSymbols.data()))
                return fail();
            literal_length_table = dynamic_tables.literal_length;
            distance_table = dynamic_tables.distance;
        }

        // Symbols of a Huffman block.
        for (;;) {
            // Fast loop: every bit it consumes is real input, and every write has room.
            while (position + kFastInputMargin <= input_length &&
                   static_cast<size_t>(out_end - out) >= kFastOutputMargin) {
                refill_fast();
                uint32_t entry = lookup<kLiteralLengthTableBits>(literal_length_table, bits);
                if (entry & kLiteral) {
                    // Up to three literals per refill (45 bits at most).
                    consume(entry_code_length(entry));
                    *out++ = static_cast<uint8_t>(entry_value(entry));
                    entry = lookup<kLiteralLengthTableBits>(literal_length_table, bits);
                    if (entry & kLiteral) {
                        consume(entry_code_length(entry));
                        *out++ = static_cast<uint8_t>(entry_value(entry));
                        entry = lookup<kLiteralLengthTableBits>(literal_length_table, bits);
                        if (entry & kLiteral) {
                            consume(entry_code_length(entry));
                            *out++ = static_cast<uint8_t>(entry_value(entry));
                            continue;
                        }
                    }
                    // The entry stays valid: a refill only adds bits above the pending ones.
                    refill_fast();
                }
                if (entry & kBaseAndExtra) {
                    const uint32_t code_length = entry_code_length(entry);
                    const size_t length =
                        entry_value(entry) + ((bits >> code_length) & ((1u << entry_extra_bits(entry)) - 1));
                    consume(code_length + entry_extra_bits(entry));
                    const uint32_t distance_entry = lookup<kDistanceTableBits>(distance_table, bits);
                    if (!(distance_entry & kBaseAndExtra)) return fail_code(distance_entry);
                    const uint32_t distance_code_length = entry_code_length(distance_entry);
                    const size_t distance =
                        entry_value(distance_entry) +
                        ((bits >> distance_code_length) & ((1u << entry_extra_bits(distance_entry)) - 1));
                    consume(distance_code_length + entry_extra_bits(distance_entry));
                    if (distance > static_cast<size_t>(out - out_begin)) return stop(InflateStatus::distance_too_far);
                    copy_match(out, distance, length);
                    out += length;
                    continue;
                }
                if (entry & kEndOfBlock) {
                    consume(entry_code_length(entry));
                    goto block_done;
                }
                return fail_code(entry);
            }

            // Near the end of the output buffer: grow it and go back to the fast loop.
            if (static_cast<size_t>(out_end - out) < kFastOutputMargin && output.storage != nullptr &&
                output.capacity < output.limit) {
                grow_to(std::min(output.limit, static_cast<size_t>(out - out_begin) + kFastOutputMargin));
                continue;
            }

            // One symbol with every check, for the last bytes of input or of room.
            refill();
            const uint32_t entry = lookup<kLiteralLengthTableBits>(literal_length_table, bits);
            if (entry & kLiteral) {
                consume(entry_code_length(entry));
                if (overran()) return fail();
                if (out == out_end && !grow_to(static_cast<size_t>(out - out_begin) + 1))
                    return stop(InflateStatus::output_full);
                *out++ = static_cast<uint8_t>(entry_value(entry));
            } else if (entry & kBaseAndExtra) {
                const uint32_t code_length = entry_code_length(entry);
                const size_t length =
                    entry_value(entry) + ((bits >> code_length) & ((1u << entry_extra_bits(entry)) - 1));
                consume(code_length + entry_extra_bits(entry));
                const uint32_t distance_entry = lookup<kDistanceTableBits>(distance_table, bits);
                if (!(distance_entry & kBaseAndExtra)) return fail_code(distance_entry);
                const uint32_t distance_code_length = entry_code_length(distance_entry);
                const size_t distance =
                    entry_value(distance_entry) +
                    ((bits >> distance_code_length) & ((1u << entry_extra_bits(distance_entry)) - 1));
                consume(distance_code_length + entry_extra_bits(distance_entry));
                if (overran()) return fail();
                const size_t used = static_cast<size_t>(out - out_begin);
                if (distance > used) return stop(InflateStatus::distance_too_far);
                if (length > static_cast<size_t>(out_end - out) && !grow_to(used + length))
                    return stop(InflateStatus::output_full);
                const uint8_t* source = out - distance;
                for (size_t i = 0; i < length; ++i) out[i] = source[i];
                out += length;
            } else if (entry & kEndOfBlock) {
                consume(entry_code_length(entry));
                if (overran()) return fail();
                break;
            } else {
                return fail_code(entry);
            }
        }
    block_done:;
    }
    return stop(InflateStatus::done);
}

bool is_zlib_header(uint8_t first, uint8_t second) {
    return (first & 0x0F) == 8 && (first * 256u + second) % 31 == 0;
}

// Input lengths from here on would make the first capacity (4 × the input) overflow the
// 32-bit sizes of the decoder's capacity rules; such inputs are passed through untouched.
constexpr size_t kMaxFlateInputBytes = size_t{1} << 30;
constexpr size_t kMinFirstCapacity = 1024;
constexpr size_t kGrowthStopCapacity = size_t{128} << 20;
constexpr int kMaxCapacitySteps = 9;

enum class GrowingResult { inflated, cut_short, failed, too_large };

// Inflates bytes[skip..] into a growing buffer. The first allocation is the first capacity of
// flate_output_limit (or the limit, when smaller); the buffer doubles from there as needed, up to
// the limit. cut_short: the input ended before the final block did, and result holds the bytes
// inflated up to there (at least one).
GrowingResult inflate_growing(std::span<const uint8_t> bytes, size_t skip, size_t limit, std::vector<uint8_t>& result) {
    if (skip >= bytes.size()) return GrowingResult::failed;
    std::vector<uint8_t> storage(std::min(limit, std::max(bytes.size() * 4, kMinFirstCapacity)));
    InflateOutput output{storage.data(), storage.size(), limit, &storage};
    size_t produced = 0;
    const InflateStatus status = inflate_core(bytes.data() + skip, bytes.size() - skip, output, produced);
    if (status == InflateStatus::output_full) return GrowingResult::too_large;
    if ((status != InflateStatus::done && status != InflateStatus::input_ended) || produced == 0)
        return GrowingResult::failed;
    storage.resize(produced);
    // Keep a buffer with more than half of it unused from pinning that memory in caches
    // that hold decoded streams; otherwise the slack is cheaper than a copy.
    if (storage.capacity() > 2 * produced) storage.shrink_to_fit();
    result = std::move(storage);
    return status == InflateStatus::done ? GrowingResult::inflated : GrowingResult::cut_short;
}

}  // namespace

// The output bound for an input of input_length bytes: start at 4 × the input (at least
// 1024) and double, at most 8 times, stopping at the first size above 128 MiB.
size_t flate_output_limit(size_t input_length) {
    size_t capacity = std::max(input_length * 4, kMinFirstCapacity);
    for (int step = 1; step < kMaxCapacitySteps && capacity <= kGrowthStopCapacity; ++step) capacity *= 2;
    return capacity;
}

std::vector<uint8_t> flate_decode(std::span<const uint8_t> bytes, size_t max_output) {
    if (bytes.empty()) return {};
    if (bytes.size() >= kMaxFlateInputBytes) return {bytes.begin(), bytes.end()};
    const size_t limit = std::min(flate_output_limit(bytes.size()), max_output);
    std::vector<uint8_t> result;
    // zlib data that stops before its final block (cut off by a short /Length, or flushed and
    // never finished) gives what it inflated up to there, as zlib hands it out and other readers
    // draw it. Bare deflate data is held to its end: text that is not deflate at all (a wrong
    // /Filter) often decodes as deflate for a while before its bytes run out.
    std::vector<uint8_t> cut_short;
    bool too_large = false;
    bool retry_whole = true;
    const bool wrapped = bytes.size() >= 2 && is_zlib_header(bytes[0], bytes[1]) && !(bytes[1] & 0x20);
    if (wrapped) {
        const GrowingResult first = inflate_growing(bytes, 2, limit, result);
        if (first == GrowingResult::inflated) return result;
        if (first == GrowingResult::cut_short) cut_short = std::move(result);
        too_large = first == GrowingResult::too_large;
        // The inflater skips a header wherever its input starts with one, so a run over the
        // whole input differs from the one just made only when bytes 2 and 3 also look like
        // a header (and were skipped as well).
        retry_whole = bytes.size() >= 4 && is_zlib_header(bytes[2], bytes[3]);
    }
    if (retry_whole) {
        const GrowingResult whole = inflate_growing(bytes, 0, limit, result);
        if (whole == GrowingResult::inflated) return result;
        // With a header in front the inflater skipped it: this run read zlib data too.
        if (whole == GrowingResult::cut_short && wrapped && cut_short.empty()) cut_short = std::move(result);
        too_large = too_large || whole == GrowingResult::too_large;
    }
    if (!cut_short.empty()) return cut_short;
    // Data that inflates past the bound is valid but too large to hand out; anything else
    // that does not inflate is passed on unchanged.
    if (too_large) return {};
    return {bytes.begin(), bytes.end()};
}

CorInflateResult inflate_buffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                                uint32_t input_length) {
    if (output == nullptr || output_length == nullptr || input == nullptr) return bad_arguments;
    InflateOutput target{output, *output_length, *output_length, nullptr};
    size_t produced = 0;
    switch (inflate_core(input, input_length, target, produced)) {
        case InflateStatus::done:
            *output_length = static_cast<uint32_t>(produced);
            return ok;
        case InflateStatus::data_error:
        case InflateStatus::input_ended:
            return data_error;
        case InflateStatus::output_full:
        case InflateStatus::distance_too_far:
            return output_full;
    }
    return data_error;
}

}  // namespace CorExtract
