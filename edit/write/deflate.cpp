/*
 * Compresses a byte span into one zlib stream: the output is sized up front from deflateBound, the
 * input is fed in pieces of at most 1 GiB, and the buffer grows until zlib reports the end of the
 * stream.
 */
#include "edit/write/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

namespace CorExtract {

namespace {

// zlib counts input in 32-bit units; longer input is fed in pieces of this size.
constexpr size_t kDeflateChunkBytes = size_t{1} << 30;

}  // namespace

std::vector<uint8_t> deflate_bytes(std::span<const uint8_t> input) {
    std::vector<uint8_t> out;
    if (input.empty()) return out;
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
    const uLong bound = deflateBound(&stream, static_cast<uLong>(std::min<size_t>(input.size(), ULONG_MAX)));
    // The floor is the input plus a thousandth plus 64 bytes: 10000 input bytes reserve at least
    // 10074.
    out.resize(std::max<size_t>(bound, input.size() + input.size() / 1000 + 64));
    size_t consumed = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        const size_t piece = std::min(input.size() - consumed, kDeflateChunkBytes);
        stream.next_in = const_cast<Bytef*>(input.data() + consumed);
        stream.avail_in = static_cast<uInt>(piece);
        const bool last = consumed + piece == input.size();
        // The buffer doubles once fewer than 64 bytes are free.
        if (out.size() - stream.total_out < 64) out.resize(out.size() * 2);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream.total_out, UINT_MAX));
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        // Input that zlib left unread is offered again next round.
        consumed += piece - stream.avail_in;
        if (status == Z_BUF_ERROR) status = Z_OK;  // no room this round: grow and go on
    }
    const size_t produced = stream.total_out;
    deflateEnd(&stream);
    // deflateEnd runs first, so zlib's state is freed even when this throws.
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(produced);
    return out;
}

}  // namespace CorExtract
