#include "content/font_code_loaders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "fonts/predefined_codespaces.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

using Ranges = std::vector<std::tuple<int32_t, uint32_t, uint32_t>>;

Ranges as_tuples(const CorCodeSpaceRanges& ranges) {
    Ranges out;
    for (const CorCodeSpaceRange& range : ranges) out.emplace_back(range.byte_count, range.low, range.high);
    return out;
}

// A composite font (object 10) whose /Encoding is the CMap stream 20 (`entries`, `data`), with a
// second CMap stream 21 (`base_entries`, `base`) it may name.
CorCodeSpaceRanges codespaces_of(const std::string& entries, const std::string& data,
                                 const std::string& base_entries = "", const std::string& base = "") {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    builder.add(10, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 20 0 R >>");
    builder.add(12, "/90ms-RKSJ-H");
    builder.add_stream(20, entries, data);
    if (!base.empty()) builder.add_stream(21, base_entries, base);
    auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    return compute_font_codespaces(*document, load_object(*document, 10));
}

// An embedded CMap splits codes by its base's codespaces with its own added: the base its data
// names with usecmap, else the one its dictionary names with /UseCMap (by name, through a
// reference, or another CMap stream, whose own codespaces and base count).
TEST(ComputeFontCodespaces, AnEmbeddedCMapHasItsBasesRangesAndItsOwn) {
    const Ranges rksj = as_tuples(predefined_cmap_codespaces("90ms-RKSJ-H"));
    ASSERT_FALSE(rksj.empty());
    const std::string own = "1 begincidrange <20> <21> 89 endcidrange";
    const std::string declared = "1 begincodespacerange <0000> <FFFF> endcodespacerange " + own;
    const std::string one_byte = "1 begincodespacerange <00> <80> endcodespacerange " + own;
    Ranges wide_and_rksj = {{2, 0, 0xFFFF}};
    wide_and_rksj.insert(wide_and_rksj.end(), rksj.begin(), rksj.end());
    const struct {
        const char* name;
        std::string entries;
        std::string data;
        std::string base_entries;
        std::string base;
        Ranges expected;
    } cases[] = {
        {"usecmap in the data", "", "/90ms-RKSJ-H usecmap " + own, "", "", rksj},
        {"/UseCMap by name", "/UseCMap /90ms-RKSJ-H", own, "", "", rksj},
        {"/UseCMap by reference to a name", "/UseCMap 12 0 R", own, "", "", rksj},
        {"/UseCMap naming a stream", "/UseCMap 21 0 R", own, "", declared, {{2, 0, 0xFFFF}}},
        {"a stream on a predefined base", "/UseCMap 21 0 R", own, "/UseCMap /90ms-RKSJ-H", own, rksj},
        {"streams naming each other", "/UseCMap 21 0 R", own, "/UseCMap 20 0 R", own, {}},
        {"its own ranges added", "/UseCMap /90ms-RKSJ-H", declared, "", "", wide_and_rksj},
        {"a range the base has already", "", "/90ms-RKSJ-H usecmap " + one_byte, "", "", rksj},
        {"a smaller range over a stream", "/UseCMap 21 0 R", one_byte, "", declared, {{2, 0, 0xFFFF}, {1, 0, 0x80}}},
        {"an unknown usecmap name leaves the dictionary's", "/UseCMap /90ms-RKSJ-H", "/NoSuchCMap usecmap " + own,
         "", "", rksj},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(as_tuples(codespaces_of(c.entries, c.data, c.base_entries, c.base)), c.expected);
    }
}

}  // namespace
}  // namespace CorExtract
