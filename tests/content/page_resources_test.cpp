// Page resource loading: inherited resources, the font list, content streams, invalid pages and
// loading the pages of one document from several threads at once.
#include "content/page_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/document_open.h"
#include "tests/support/pdf_builder.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

// Writes the builder's objects as a classic PDF with object 1 as the root catalog and opens it
// from memory.
std::shared_ptr<CorPdfDocument> open_built(const PdfBuilder& builder) {
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
}

// Copied into a string so that expected contents compare and print as text.
std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A standard Type1 font that needs no embedded data; most documents here give it object number 9.
constexpr const char* kFontDict = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

TEST(FindPageResources, InheritedThroughParentsAndLoopsEnd) {
    struct Case {
        const char* name;
        std::map<int, std::string> objects;
        bool expect_font;
    };
    // The page gets its resources from its parents: a reference to the absent object 77 counts as
    // missing and the search goes on to the parent. In the loop, objects 3 and 4 name each other
    // as parent, and the search must end with nothing found.
    const std::vector<Case> cases = {
        {"grandparent",
         {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 9 0 R >> >> >>"},
          {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"},
          {4, "<< /Type /Page /Parent 3 0 R >>"}},
         true},
        {"missing resources object falls back to the parent",
         {{2, "<< /Type /Pages /Kids [4 0 R] /Count 1 /Resources << /Font << /F1 9 0 R >> >> >>"},
          {4, "<< /Type /Page /Parent 2 0 R /Resources 77 0 R >>"}},
         true},
        {"parent loop",
         {{2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
          {3, "<< /Type /Pages /Parent 4 0 R >>"},
          {4, "<< /Type /Page /Parent 3 0 R >>"}},
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        for (const auto& [number, body] : test.objects) builder.add(number, body);
        // Font object 9 exists in every case, so a missing F1 can only come from the resources
        // lookup.
        builder.add(9, kFontDict);
        auto document = open_built(builder);
        // Object 2 lists page 4 directly in each case, so even the loop case has one page.
        ASSERT_EQ(document->page_objects.size(), 1u);
        // The name listing and the map loader must both follow the inheritance and agree on F1.
        const CorResourceRefs fonts = list_page_fonts(*document, 0);
        EXPECT_EQ(fonts.size(), test.expect_font ? 1u : 0u);
        CorFontMaps maps;
        load_page_font_maps(*document, maps, 0);
        EXPECT_EQ(maps.to_unicode.contains("F1"), test.expect_font);
    }
}

TEST(PageResources, NamesInTwoSpellingsTakeTheValueWrittenLast) {
    // Every resource kind reads its names alike: decoded, the entry written last wins, in either
    // order of the two spellings.
    for (const bool escaped_last : {true, false}) {
        SCOPED_TRACE(escaped_last ? "/F#31 written last" : "/F1 written last");
        auto pair = [&](const std::string& plain, const std::string& escaped) {
            return escaped_last ? plain + " " + escaped : escaped + " " + plain;
        };
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // Each resource kind gets both spellings of one name; /F#31 decodes to F1, so the two
        // entries collide and the order of writing picks the value.
        builder.add(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << " + pair("/F1 8 0 R", "/F#31 9 0 R") +
                           " >> /ExtGState << " + pair("/G1 << /Font [8 0 R 10] >>", "/G#31 << /Font [9 0 R 20] >>") +
                           " >> /ColorSpace << " + pair("/C1 /DeviceGray", "/C#31 /DeviceCMYK") + " >> /XObject << " +
                           pair("/X1 20 0 R", "/X#31 21 0 R") + " >> >> >>");
        builder.add(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        builder.add(9, kFontDict);
        builder.add_stream(20, "/Type /XObject /Subtype /Form", "q Q");
        builder.add_stream(21, "/Type /XObject /Subtype /Form", "q Q");
        auto document = open_built(builder);
        CorContentResources page;
        load_page_resources(*document, page, 0);
        // With /F#31 last, F1 gives object 9, Helvetica, a gstate size of 20, CMYK and form 21;
        // otherwise 8, Courier, 10, gray and 20.
        EXPECT_EQ(list_page_fonts(*document, 0).at("F1"), escaped_last ? 9 : 8);
        EXPECT_EQ(page.fonts.font_metrics.at("F1").base_name, escaped_last ? "Helvetica" : "Courier");
        EXPECT_FLOAT_EQ(page.gstate_fonts.at("G1").size, escaped_last ? 20.0f : 10.0f);
        EXPECT_EQ(page.color_spaces.at("C1").family, escaped_last ? CorColorFamily::Cmyk : CorColorFamily::Gray);
        EXPECT_EQ(page.forms->at("X1").object_number, escaped_last ? 21 : 20);
    }
}

TEST(LoadPageContents, StreamsArraysAndFilters) {
    struct Case {
        const char* name;
        std::string contents;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a repeated stream is drawn each time", "[5 0 R 6 0 R 5 0 R]", "AAA\nBBB\nAAA\n"},
        {"reference to an array object", "7 0 R", "AAA\nBBB\n"},
        {"arrays nested in the array are passed over, as readers do", "[8 0 R 6 0 R]", "BBB\n"},
        {"empty stream adds nothing", "[10 0 R 5 0 R]", "AAA\n"},
        {"flate", "11 0 R", "CCC\n"},
        {"undecodable filter gives raw bytes", "12 0 R", "DDD\n"},
        {"loop of arrays", "13 0 R", "AAA\n"},
    };
    // Each stream's bytes are followed by a line feed. A reference to an array is expanded, but an
    // array met inside the array is skipped, which is what ends the loop 13 to 14 to 13 after
    // drawing stream 5 once.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.add(3, "<< /Type /Page /Parent 2 0 R /Contents " + test.contents + " >>");
        builder.add_stream(5, "", "AAA");
        builder.add_stream(6, "", "BBB");
        builder.add(7, "[5 0 R 6 0 R]");
        builder.add(8, "[7 0 R]");
        // A stream of length 0, so the empty case adds neither bytes nor a line feed.
        builder.add(10, "<< /Length 0 >>\nstream\nendstream");
        builder.add_stream(11, "/Filter /FlateDecode", CorTest::deflate_bytes("CCC"));
        // An unknown filter name: the stream's bytes are passed through as they are.
        builder.add_stream(12, "/Filter /NoSuchDecode", "DDD");
        builder.add(13, "[5 0 R 14 0 R]");
        builder.add(14, "[13 0 R]");
        auto document = open_built(builder);
        std::vector<uint8_t> bytes;
        load_page_contents(*document, bytes, 0);
        EXPECT_EQ(as_text(bytes), test.expected);
    }
}

TEST(LoadPageContents, ChainOfArraysDrawsNothing) {
    // Each array object holds only a reference to the next array, so the page's one-element array
    // meets an array at its first step and skips it, and the END stream is never reached however
    // long the chain.
    constexpr int kChain = 20000;
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R /Contents [10 0 R] >>");
    // Objects 10 to 20009 are arrays that each point at the next object, and 20010 is the stream.
    for (int i = 0; i < kChain; ++i) builder.add(10 + i, "[" + std::to_string(11 + i) + " 0 R]");
    builder.add_stream(10 + kChain, "", "END");
    auto document = open_built(builder);
    std::vector<uint8_t> bytes;
    load_page_contents(*document, bytes, 0);
    EXPECT_EQ(as_text(bytes), "");
}

TEST(PageLoaders, InvalidIndexGivesEmptyResults) {
    auto document = open_built(CorTest::make_simple_document(1));
    // Index -1 and index 1 both fall outside a document with one page.
    for (const int32_t index : {-1, 1}) {
        SCOPED_TRACE(index);
        // Output starts stale, so the loaders must clear it rather than leave it as it was.
        std::vector<uint8_t> bytes{'x'};
        load_page_contents(*document, bytes, index);
        EXPECT_TRUE(bytes.empty());
        CorContentResources resources;
        resources.fonts.to_unicode["stale"] = std::make_shared<const CorToUnicodeMap>();
        load_page_resources(*document, resources, index);
        EXPECT_TRUE(resources.fonts.to_unicode.empty());
        EXPECT_TRUE(resources.fonts.widths.empty());
        EXPECT_TRUE(resources.fonts.code_bytes.empty());
        EXPECT_TRUE(resources.fonts.font_metrics.empty());
        // forms stays allocated though empty, so callers such as describe_page can dereference it
        // without a check.
        ASSERT_TRUE(resources.forms);
        EXPECT_TRUE(resources.forms->empty());
    }
}

TEST(PageLoaders, FallbackPageHasContentWithoutNewlineAndNoResources) {
    // No page tree: the content stream itself stands in for the page.
    PdfBuilder builder;
    // A bare stream and no catalog, so the document opens with no page objects and only fallback
    // pages.
    builder.add_stream(4, "", "BT (Hi) Tj ET");
    auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
    ASSERT_TRUE(document->page_objects.empty());
    ASSERT_FALSE(document->fallback_pages.empty());
    std::vector<uint8_t> bytes;
    load_page_contents(*document, bytes, 0);
    // Unlike streams drawn from a page's Contents, this one gets no line feed after it.
    EXPECT_EQ(as_text(bytes), "BT (Hi) Tj ET");
    CorContentResources resources;
    load_page_resources(*document, resources, 0);
    // Only the font that stands in for a missing one.
    EXPECT_EQ(resources.fonts.to_unicode.size(), 1u);
    EXPECT_TRUE(resources.fonts.to_unicode.contains(kStandInFontKey));
}

// Two pages: names F1 and F2 bound to object 9 on page 1, F3 to object 9 on page 2, an inline
// font, and a name that is not valid UTF-8.
TEST(PageLoaders, SharedFontObjectsShareTheirMaps) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 9 0 R /F2 9 0 R "
                   "/Inline << /Type /Font /Subtype /Type1 /BaseFont /Courier >> /G\xff\xfe 9 0 R >> >> >>");
    builder.add(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F3 9 0 R >> >> >>");
    builder.add(9, kFontDict);
    auto document = open_built(builder);

    CorContentResources first;
    CorContentResources second;
    load_page_resources(*document, first, 0);
    load_page_resources(*document, second, 1);
    EXPECT_EQ(first.fonts.to_unicode.size(), 5u);  // with the stand-in for a missing font
    EXPECT_EQ(first.fonts.font_metrics.at("Inline").base_name, "Courier");
    // The name is kept byte for byte and is not replaced, though it is not valid UTF-8.
    EXPECT_TRUE(first.fonts.to_unicode.contains(std::string("G\xff\xfe")));
    // Names bound to the same object share one map pointer, both within a page and across pages.
    EXPECT_EQ(first.fonts.to_unicode.at("F1"), first.fonts.to_unicode.at("F2"));
    EXPECT_EQ(first.fonts.to_unicode.at("F1"), second.fonts.to_unicode.at("F3"));
    EXPECT_EQ(first.fonts.widths.at("F1"), second.fonts.widths.at("F3"));
    EXPECT_EQ(first.fonts.code_bytes.at("F1"), 1);
    // This simple font reads 1-byte codes and has no codespace ranges, held as a null pointer.
    EXPECT_EQ(first.fonts.codespaces.at("F1"), nullptr);
    EXPECT_EQ(first.fonts.font_metrics.at("F2").base_name, "Helvetica");
    EXPECT_EQ(document->font_to_unicode_cache.size(), 3u);
}

// ---- concurrency ----

template <typename Map>
std::vector<std::string> sorted_names(const Map& map) {
    // Sorted so that a description never depends on the iteration order of the maps.
    std::vector<std::string> names;
    for (const auto& entry : map) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

// Entry count and an order-independent checksum: the maps of CJK fonts hold thousands of codes.
std::string describe_to_unicode(const CorToUnicodeMap& map) {
    // Each entry is hashed from its code and its values in order, and the hashes are summed, so
    // the map's iteration order cannot change the total; the count is kept beside it.
    uint64_t checksum = 0;
    for (const auto& [code, values] : map) {
        uint64_t entry = static_cast<uint32_t>(code) * 0x9E3779B97F4A7C15ull;
        for (const int32_t value : values) entry = (entry ^ static_cast<uint32_t>(value)) * 0x100000001B3ull;
        checksum += entry;
    }
    return std::to_string(map.size()) + "#" + std::to_string(checksum);
}

// One line per font name: its map digest, widths in code order, byte count, codespace count when
// set and vertical metrics, followed by one line per colour space.
std::string describe_scope(const CorFontMaps& fonts, const CorColorSpacesByName& colors) {
    std::string out;
    char buffer[128];
    for (const std::string& name : sorted_names(fonts.to_unicode)) {
        out += "font " + name + " " + describe_to_unicode(*fonts.to_unicode.at(name));
        if (fonts.widths.contains(name)) {
            // Copied into a std::map so that widths print in ascending code order.
            std::map<int32_t, float> sorted(fonts.widths.at(name)->begin(), fonts.widths.at(name)->end());
            for (const auto& [code, width] : sorted) {
                std::snprintf(buffer, sizeof buffer, " w%d=%g", code, static_cast<double>(width));
                out += buffer;
            }
        }
        if (fonts.code_bytes.contains(name)) out += " bytes=" + std::to_string(fonts.code_bytes.at(name));
        // A null codespaces entry prints nothing, as for simple fonts.
        if (fonts.codespaces.contains(name) && fonts.codespaces.at(name)) out += " ranges=" + std::to_string(fonts.codespaces.at(name)->size());
        if (fonts.font_metrics.contains(name)) {
            const CorFontVerticalMetrics& m = fonts.font_metrics.at(name);
            std::snprintf(buffer, sizeof buffer, " %g %g %s", static_cast<double>(m.ascent),
                          static_cast<double>(m.descent), m.base_name.c_str());
            out += buffer;
        }
        out += "\n";
    }
    for (const std::string& name : sorted_names(colors)) out += "cs " + name + " " + std::to_string(colors.at(name).family) + "\n";
    return out;
}

// Walks nested Forms depth first and indents by depth, so Inner inside Fm1 appears one level down
// with its own fonts.
std::string describe_forms(const CorFormXObjectsByName& forms, int depth) {
    std::string out;
    for (const std::string& name : sorted_names(forms)) {
        const CorFormXObject& form = forms.at(name);
        out += std::string(static_cast<size_t>(depth), ' ') + "form " + name + " " +
               std::to_string(form.object_number) + "\n";
        out += describe_scope(form.resources->fonts, form.resources->color_spaces);
        // A form whose resources have no forms map ends the walk there.
        if (form.resources->forms) out += describe_forms(*form.resources->forms, depth + 1);
    }
    return out;
}

std::string describe_page(const CorContentResources& resources) {
    // forms is dereferenced without a check; InvalidIndexGivesEmptyResults shows that the loaders
    // leave it set even for invalid pages.
    return describe_scope(resources.fonts, resources.color_spaces) +
           describe_forms(*resources.forms, 0);
}

// Pages that use fonts 20..23 directly and, through Forms, the same fonts under other names:
// which page meets a font first depends on the order the pages are loaded in.
std::string make_shared_font_document(int page_count) {
    // Pages take one of three font sets by i % 3 and one of two Forms by i % 2. Form 41 nests Form
    // 40, so even-numbered pages also reach fonts 20 and 23 as X1 and X2 through Inner, and fonts
    // 21 and 22 as Y1 and Y2.
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < page_count; ++i) kids += std::to_string(100 + i) + " 0 R ";
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>");
    builder.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /FirstChar 65 /LastChar 66 "
                    "/Widths [600 700] >>");
    builder.add(21, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Custom /Encoding /Identity-H "
                    "/DescendantFonts [30 0 R] >>");
    // Descendant CID font of object 21, with a default width of 500 and widths for CIDs 1 and 2.
    builder.add(30, "<< /Type /Font /Subtype /CIDFontType2 /DW 500 /W [1 [250 300]] "
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>");
    builder.add(22, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -200 600 800] "
                    "/FirstChar 65 /LastChar 65 /Widths [500] /Encoding << /Differences [65 /A] >> >>");
    builder.add(23, "<< /Type /Font /Subtype /TrueType /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    builder.add_stream(40, "/Type /XObject /Subtype /Form /Resources << /Font << /X1 20 0 R /X2 23 0 R >> >>",
                       "BT /X1 1 Tf (A) Tj ET");
    builder.add_stream(41, "/Type /XObject /Subtype /Form /Resources << /Font << /Y1 21 0 R /Y2 22 0 R >> "
                           "/XObject << /Inner 40 0 R >> /ColorSpace << /CS0 [/ICCBased 50 0 R] >> >>",
                       "/Inner Do");
    // A 3-component ICC stream behind CS0 in Form 41, so colour spaces inside Forms are compared
    // too.
    builder.add_stream(50, "/N 3", "");
    for (int i = 0; i < page_count; ++i) {
        // Font names differ between pages while pointing at the same objects, so the shared maps
        // are reached under several names.
        const std::string fonts = (i % 3 == 0)   ? "/F1 20 0 R /F2 21 0 R"
                                  : (i % 3 == 1) ? "/F1 22 0 R /F3 23 0 R"
                                                 : "/F9 21 0 R";
        const std::string forms = (i % 2 == 0) ? "/Fm1 41 0 R" : "/Fm0 40 0 R";
        builder.add(100 + i, "<< /Type /Page /Parent 2 0 R /Resources << /Font << " + fonts +
                                 " >> /XObject << " + forms + " >> >> /Contents 200 0 R >>");
    }
    // Every page shares one content stream; only the resources differ between pages.
    builder.add_stream(200, "", "q Q");
    return builder.build_classic("/Root 1 0 R");
}

// How a caller may load one page: all resources under one hold, or loader by loader.
void load_one_page(CorPdfDocument& document, CorContentResources& out, int32_t page, bool one_hold) {
    // Both paths must describe a page alike; the loader-by-loader path lets other threads' calls
    // fall between the separate loaders.
    if (one_hold) {
        load_page_resources(document, out, page);
        return;
    }
    load_page_font_maps(document, out.fonts, page);
    load_page_color_spaces(document, out.color_spaces, page);
    // Graphics-state fonts are listed from the page's resources as find_page_resources resolves
    // them.
    out.gstate_fonts = list_gstate_fonts(document, find_page_resources(document, page));
    load_page_form_xobjects(document, out, page);
}

TEST(PageLoaders, PagesLoadedFromEightThreadsMatchSequentialLoading) {
    constexpr int kPages = 24;
    constexpr int kThreads = 8;
    const std::string file = make_shared_font_document(kPages);

    for (const bool one_hold : {true, false}) {
        SCOPED_TRACE(one_hold ? "one hold" : "loader by loader");
        // A document of its own for the sequential run, so nothing it caches carries over into the
        // threaded run.
        auto sequential_document = open_document_from_bytes(CorTest::to_bytes(file));
        ASSERT_EQ(sequential_document->page_objects.size(), static_cast<size_t>(kPages));
        std::vector<std::string> expected(kPages);
        for (int page = 0; page < kPages; ++page) {
            CorContentResources resources;
            load_one_page(*sequential_document, resources, page, one_hold);
            expected[static_cast<size_t>(page)] = describe_page(resources);
        }

        // The pages are taken in reverse, so Form fonts are met before the pages that use them
        // directly, the other way round from the sequential run.
        auto document = open_document_from_bytes(CorTest::to_bytes(file));
        std::vector<std::string> actual(kPages);
        // Post-increment hands each item to exactly one thread; a worker stops once its item
        // reaches kPages.
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&] {
                for (int item = next++; item < kPages; item = next++) {
                    // Item 0 is the last page, so pages are loaded in reverse.
                    const int page = kPages - 1 - item;
                    CorContentResources resources;
                    load_one_page(*document, resources, page, one_hold);
                    // Each page index is written by exactly one thread, so the vector needs no
                    // lock.
                    actual[static_cast<size_t>(page)] = describe_page(resources);
                }
            });
        }
        // All workers are joined before actual is read, so every write is complete and visible.
        for (std::thread& worker : workers) worker.join();
        for (int page = 0; page < kPages; ++page) {
            EXPECT_EQ(actual[static_cast<size_t>(page)], expected[static_cast<size_t>(page)]) << "page " << page;
        }
    }
}

}  // namespace
