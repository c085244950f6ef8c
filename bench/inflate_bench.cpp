// The Flate stage against zlib's inflate on the same streams. Each stream is decoded by:
//   ours/flate_decode    the filter stage as callers use it (allocates and grows its output)
//   zlib/uncompress      zlib into a fresh buffer of the known decoded size (checksum verified)
//   ours/inflate_buffer  our decoder into a reused buffer of the known size
//   zlib/inflate_raw     zlib into a reused buffer, raw deflate (no checksum): decoder only
// and a paired run reports speedup = zlib time / our time, measured alternately in one loop.
// Streams: files found on the machine (a TrueType font, large texts, the streams of PDFs under
// /usr/share/doc as their producers compressed them) recompressed at levels 6 and 9, and a
// synthetic page content stream. Bytes per second count decoded bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/flate.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace CorExtract;

Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes zlib_compress(const Bytes& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

// zlib inflate of unknown size, for finding out what a stream decodes to.
bool zlib_inflate_any(const uint8_t* data, size_t size, Bytes& out) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    out.assign(size * 4 + 1024, 0);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out == out.size()) out.resize(out.size() * 2);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
    }
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END && !out.empty();
}

// A page content stream: text objects, numbers, paths.
Bytes synthetic_content_stream(size_t size) {
    std::mt19937 random(7);
    std::string text;
    const char* words[] = {"the", "stream", "of", "page", "content", "with", "numbers", "and", "text", "operators"};
    auto number = [&](uint32_t below) { text += std::to_string(random() % below); };
    while (text.size() < size) {
        text += "BT\n/F";
        number(3);
        text += " ";
        number(14);
        text += " Tf\n1 0 0 1 ";
        number(500);
        text += ".";
        number(100);
        text += " ";
        number(700);
        text += " Tm\n[(";
        for (int w = 0; w < 6; ++w) {
            text += words[random() % 10];
            text += ' ';
        }
        text += ")-";
        number(300);
        text += "(";
        text += words[random() % 10];
        text += ")] TJ\nET\n";
        if (random() % 4 == 0) {
            text += "q 0.5 w ";
            number(600);
            text += " ";
            number(800);
            text += " m ";
            number(600);
            text += " ";
            number(800);
            text += " l S Q\n";
        }
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// The Flate streams of a PDF file as stored: whatever follows "stream" up to "endstream"
// and inflates with zlib.
std::vector<std::pair<Bytes, Bytes>> pdf_streams(const Bytes& file) {
    std::vector<std::pair<Bytes, Bytes>> streams;
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    size_t at = 0;
    while ((at = text.find("stream", at)) != std::string_view::npos) {
        size_t start = at + 6;
        at = start;
        if (start > 9 && text.substr(start - 9, 9) == "endstream") continue;
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
        const size_t end = text.find("endstream", start);
        if (end == std::string_view::npos) break;
        Bytes decoded;
        if (zlib_inflate_any(file.data() + start, end - start, decoded))
            streams.push_back({Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                                     file.begin() + static_cast<std::ptrdiff_t>(end)),
                               std::move(decoded)});
        at = end + 9;
    }
    return streams;
}

// Up to `count` PDF files found below folder, in name order.
std::vector<std::string> pdf_files_under(const char* folder, size_t count) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".pdf") files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    if (files.size() > count) files.resize(count);
    return files;
}

// One workload: a set of compressed streams and what each decodes to.
struct Workload {
    std::string name;
    std::vector<Bytes> compressed;
    std::vector<Bytes> decoded;
    size_t decoded_bytes = 0;
    size_t largest = 0;

    void add(Bytes stream, Bytes plain) {
        decoded_bytes += plain.size();
        largest = std::max(largest, plain.size());
        compressed.push_back(std::move(stream));
        decoded.push_back(std::move(plain));
    }
};

std::vector<Workload> make_workloads() {
    std::vector<Workload> workloads;
    struct Source {
        std::string name;
        Bytes data;
    };
    std::vector<Source> sources;
    auto add_file = [&](const char* name, const char* path) {
        Bytes data = read_file(path);
        if (!data.empty()) sources.push_back({name, std::move(data)});
    };
    add_file("ttf_font", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    add_file("unicode_data_txt", "/usr/share/unicode/UnicodeData.txt");
    add_file("vim_doc_txt", "/usr/share/vim/vim90/doc/version9.txt");
    sources.push_back({"synthetic_content", synthetic_content_stream(2 << 20)});

    std::vector<std::pair<Bytes, Bytes>> stored;
    for (const std::string& path : pdf_files_under("/usr/share/doc", 4)) {
        auto streams = pdf_streams(read_file(path.c_str()));
        stored.insert(stored.end(), std::make_move_iterator(streams.begin()), std::make_move_iterator(streams.end()));
    }
    if (!stored.empty()) {
        // As the producers wrote them: many small streams, per-call cost included.
        Workload as_stored{"pdf_streams_as_stored", {}, {}, 0, 0};
        Bytes all_content;
        for (auto& [stream, plain] : stored) {
            all_content.insert(all_content.end(), plain.begin(), plain.end());
            as_stored.add(std::move(stream), std::move(plain));
        }
        workloads.push_back(std::move(as_stored));
        sources.push_back({"pdf_content_joined", std::move(all_content)});
    }
    for (const Source& source : sources) {
        for (int level : {6, 9}) {
            Workload workload{source.name + "/level" + std::to_string(level), {}, {}, 0, 0};
            workload.add(zlib_compress(source.data, level), source.data);
            workloads.push_back(std::move(workload));
        }
    }
    return workloads;
}

void set_bytes(benchmark::State& state, const Workload& workload) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(workload.decoded_bytes));
}

void ours_flate_decode(benchmark::State& state, const Workload* workload) {
    for (auto _ : state) {
        for (const Bytes& stream : workload->compressed) {
            Bytes out = flate_decode(stream);
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_bytes(state, *workload);
}

void zlib_uncompress(benchmark::State& state, const Workload* workload) {
    for (auto _ : state) {
        for (size_t i = 0; i < workload->compressed.size(); ++i) {
            Bytes out(workload->decoded[i].size());
            uLongf length = static_cast<uLongf>(out.size());
            uLong source_length = static_cast<uLong>(workload->compressed[i].size());
            uncompress2(out.data(), &length, workload->compressed[i].data(), &source_length);
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_bytes(state, *workload);
}

void ours_inflate_buffer(benchmark::State& state, const Workload* workload) {
    Bytes out(workload->largest);
    for (auto _ : state) {
        for (size_t i = 0; i < workload->compressed.size(); ++i) {
            uint32_t length = static_cast<uint32_t>(workload->decoded[i].size());
            inflate_buffer(out.data(), &length, workload->compressed[i].data(),
                           static_cast<uint32_t>(workload->compressed[i].size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_bytes(state, *workload);
}

// Raw deflate after the 2-byte header, so zlib skips its checksum like our decoder does.
size_t zlib_inflate_raw_once(z_stream& stream, const Bytes& compressed, Bytes& out, size_t size) {
    inflateReset(&stream);
    stream.next_in = const_cast<Bytef*>(compressed.data() + 2);
    stream.avail_in = static_cast<uInt>(compressed.size() - 2);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(size);
    inflate(&stream, Z_FINISH);
    return stream.total_out;
}

void zlib_inflate_raw(benchmark::State& state, const Workload* workload) {
    Bytes out(workload->largest);
    z_stream stream{};
    inflateInit2(&stream, -15);
    for (auto _ : state) {
        for (size_t i = 0; i < workload->compressed.size(); ++i) {
            benchmark::DoNotOptimize(zlib_inflate_raw_once(stream, workload->compressed[i], out, workload->decoded[i].size()));
        }
    }
    inflateEnd(&stream);
    set_bytes(state, *workload);
}

// Both decoders alternately in one loop; the counters give each one's rate and the ratio.
void paired_speedup(benchmark::State& state, const Workload* workload) {
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const Bytes& stream : workload->compressed) {
            Bytes out = flate_decode(stream);
            benchmark::DoNotOptimize(out.data());
        }
        const auto middle = Clock::now();
        for (size_t i = 0; i < workload->compressed.size(); ++i) {
            Bytes out(workload->decoded[i].size());
            uLongf length = static_cast<uLongf>(out.size());
            uLong source_length = static_cast<uLong>(workload->compressed[i].size());
            uncompress2(out.data(), &length, workload->compressed[i].data(), &source_length);
            benchmark::DoNotOptimize(out.data());
        }
        const auto end = Clock::now();
        ours += middle - start;
        theirs += end - middle;
    }
    const double bytes = static_cast<double>(workload->decoded_bytes) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = bytes / std::chrono::duration<double>(ours).count() / 1e6;
    state.counters["zlib_MBps"] = bytes / std::chrono::duration<double>(theirs).count() / 1e6;
    state.counters["speedup"] = std::chrono::duration<double>(theirs) / std::chrono::duration<double>(ours);
}

// Every workload's streams must decode to the right bytes before anything is timed.
bool check(const Workload& workload) {
    for (size_t i = 0; i < workload.compressed.size(); ++i)
        if (flate_decode(workload.compressed[i]) != workload.decoded[i]) return false;
    return true;
}

const bool registered = [] {
    static const std::vector<Workload> workloads = make_workloads();
    for (const Workload& workload : workloads) {
        if (!check(workload)) {
            benchmark::RegisterBenchmark(("inflate/MISMATCH/" + workload.name).c_str(),
                                         [](benchmark::State& state) { state.SkipWithError("decoded bytes differ"); });
            continue;
        }
        const std::string base = "inflate/" + workload.name + "/";
        benchmark::RegisterBenchmark((base + "ours/flate_decode").c_str(), ours_flate_decode, &workload);
        benchmark::RegisterBenchmark((base + "zlib/uncompress").c_str(), zlib_uncompress, &workload);
        benchmark::RegisterBenchmark((base + "ours/inflate_buffer").c_str(), ours_inflate_buffer, &workload);
        benchmark::RegisterBenchmark((base + "zlib/inflate_raw").c_str(), zlib_inflate_raw, &workload);
        benchmark::RegisterBenchmark((base + "paired").c_str(), paired_speedup, &workload);
    }
    return true;
}();

}  // namespace
