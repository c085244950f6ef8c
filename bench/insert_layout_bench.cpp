// Text insertion's layout of one long line: text whose direction changes at every character
// (one bidi fragment per character, each shaped on its own) against left-to-right text of the
// same length shaped in one piece. Both should grow linearly with the length; the report's
// complexity line shows it. The font is DejaVu Sans from Debian's fonts-dejavu-core.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "edit/insert_text/insert_fonts.h"
#include "edit/insert_text/insert_layout.h"

namespace {

using namespace CorExtract;

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

CorInsertFont* bench_font() {
    static CorInsertFont font;
    static const bool loaded = [] {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) return false;
        std::ifstream file(kFontPath, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return load_insert_font(std::move(bytes), "DejaVuSans.ttf", library, font);
    }();
    return loaded ? &font : nullptr;
}

void layout_line(benchmark::State& state, const std::string& unit) {
    CorInsertFont* font = bench_font();
    if (font == nullptr) {
        state.SkipWithError("DejaVuSans.ttf is missing: run scripts/setup.sh");
        return;
    }
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += unit;
    size_t glyphs = 0;
    for (auto _ : state) {
        const std::vector<CorLayoutLine> lines = layout_text_lines(text, font->hb_font, 12.0f, 1e9f);
        glyphs = lines.empty() ? 0 : lines.front().glyphs.size();
    }
    state.counters["glyphs"] = static_cast<double>(glyphs);
    state.SetComplexityN(state.range(0));
}

// "a" and Hebrew alef alternate: every character is a fragment of its own.
BENCHMARK_CAPTURE(layout_line, alternating_directions, std::string("a\xD7\x90"))
    ->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout_line, left_to_right, std::string("ab"))
    ->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
