// Form XObject loading: which XObjects become Forms, the maps a Form inherits and overrides, its
// matrix and content, caching, that each Form is loaded once per scope (cycles, shared
// resources), and that long chains and exponential graphs of Forms stay bounded.
#include "content/form_xobjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/page_resources.h"
#include "core/document_open.h"
#include "tests/support/pdf_builder.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

struct FormFixture {
    PdfBuilder builder;
    FormFixture() {
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.add(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        builder.add(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    }
    void page(const std::string& resources) {
        builder.add(3, "<< /Type /Page /Parent 2 0 R /Resources " + resources + " >>");
    }
    void form(int number, const std::string& entries, const std::string& data = "q Q") {
        builder.add_stream(number, "/Type /XObject /Subtype /Form " + entries, data);
    }
    std::shared_ptr<CorPdfDocument> open() const {
        return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    }
};

std::shared_ptr<const CorFormXObjectsByName> page_forms(CorPdfDocument& document, int32_t page = 0) {
    CorContentResources resources;
    load_page_resources(document, resources, page);
    EXPECT_TRUE(resources.forms);
    return resources.forms;
}

TEST(FormXObjects, OnlyFormsAreEnteredWithTheirContentAndMatrix) {
    struct Case {
        const char* name;
        std::string entries;
        std::string data;
        bool is_form;
        CorMatrix matrix;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"form with a matrix", "/Matrix [2 0 0 2 10 20]", "BT ET", true, {2, 0, 0, 2, 10, 20}, "BT ET"},
        {"short matrix gives identity", "/Matrix [2 0 0 2]", "BT ET", true, {}, "BT ET"},
        {"undecodable filter keeps raw bytes", "/Filter /NoSuchDecode", "RAW", true, {}, "RAW"},
        {"flate", "/Filter /FlateDecode", CorTest::deflate_bytes("q 1 0 0 1 0 0 cm Q"), true, {}, "q 1 0 0 1 0 0 cm Q"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FormFixture fixture;
        fixture.page("<< /XObject << /Im0 20 0 R /Fm0 21 0 R >> >>");
        fixture.builder.add_stream(20, "/Type /XObject /Subtype /Image /Width 1 /Height 1", "x");
        fixture.form(21, test.entries, test.data);
        auto document = fixture.open();
        auto forms = page_forms(*document);
        EXPECT_FALSE(forms->contains("Im0"));
        ASSERT_EQ(forms->contains("Fm0"), test.is_form);
        const CorFormXObject& form = forms->at("Fm0");
        EXPECT_EQ(form.object_number, 21);
        ASSERT_TRUE(form.content);
        EXPECT_EQ(std::string(form.content->begin(), form.content->end()), test.content);
        EXPECT_FLOAT_EQ(form.matrix.a, test.matrix.a);
        EXPECT_FLOAT_EQ(form.matrix.e, test.matrix.e);
        EXPECT_FLOAT_EQ(form.matrix.f, test.matrix.f);
        // Without resources of its own it draws from the page's: the page's Forms, itself
        // among them (whoever draws it stops there, as readers do).
        ASSERT_TRUE(form.resources->forms);
        EXPECT_TRUE(form.resources->forms->contains("Fm0"));
        EXPECT_FALSE(form.resources->forms->contains("Im0"));
    }
}

TEST(FormXObjects, InheritedAndOwnFonts) {
    FormFixture fixture;
    fixture.page("<< /Font << /F1 9 0 R /F2 9 0 R >> /ColorSpace << /CS0 /DeviceCMYK >> "
                 "/XObject << /Inherit 21 0 R /Own 22 0 R >> >>");
    fixture.form(21, "");  // no /Resources: the page's are used
    fixture.form(22, "/Resources << /Font << /F1 8 0 R >> /ColorSpace << /CS0 /DeviceGray >> >>");
    auto document = fixture.open();

    CorContentResources page;
    load_page_resources(*document, page, 0);
    const CorFormXObject& inherit = page.forms->at("Inherit");
    EXPECT_EQ(inherit.resources->fonts.to_unicode.at("F1"), page.fonts.to_unicode.at("F1"));
    EXPECT_EQ(inherit.resources->fonts.widths.at("F2"), page.fonts.widths.at("F2"));
    EXPECT_EQ(inherit.resources->color_spaces.at("CS0").family, CorColorFamily::Cmyk);
    // The page's own Forms are reachable from a Form that inherits the page's resources.
    EXPECT_TRUE(inherit.resources->forms->contains("Own"));

    const CorFormXObject& own = page.forms->at("Own");
    EXPECT_NE(own.resources->fonts.to_unicode.at("F1"), page.fonts.to_unicode.at("F1"));
    EXPECT_EQ(own.resources->fonts.to_unicode.at("F1"), document->font_to_unicode_cache.at(8));
    EXPECT_EQ(own.resources->fonts.to_unicode.at("F2"), page.fonts.to_unicode.at("F2"));
    EXPECT_EQ(own.resources->fonts.font_metrics.at("F1").base_name, "Courier");
    EXPECT_EQ(own.resources->color_spaces.at("CS0").family, CorColorFamily::Gray);
    EXPECT_EQ(page.fonts.font_metrics.at("F1").base_name, "Helvetica");
}

TEST(FormXObjects, CyclesAreLoadedOnceAndLeftToTheDrawing) {
    FormFixture fixture;
    fixture.page("<< /XObject << /A 21 0 R /B 22 0 R /S 23 0 R >> >>");
    fixture.form(21, "/Resources << /XObject << /B 22 0 R >> >>");
    fixture.form(22, "/Resources << /XObject << /A 21 0 R >> >>");
    fixture.form(23, "/Resources << /XObject << /S 23 0 R >> >>");
    auto document = fixture.open();
    auto forms = page_forms(*document);

    // S draws itself, A and B each other: every record is made once, and the maps lead round
    // the cycle back to the same records.
    const CorFormXObject& s = forms->at("S");
    EXPECT_EQ(s.resources->forms->at("S").resources->forms, s.resources->forms);
    const CorFormXObjectsByName& inside_a = *forms->at("A").resources->forms;
    const CorFormXObjectsByName& inside_b = *forms->at("B").resources->forms;
    EXPECT_EQ(inside_a.at("B").resources->forms.get(), &inside_b);
    EXPECT_EQ(inside_b.at("A").resources->forms.get(), &inside_a);
    EXPECT_EQ(inside_a.at("B").object_number, 22);
}

int chain_depth(const CorFormXObjectsByName& forms) {
    int depth = 0;
    const CorFormXObjectsByName* level = &forms;
    while (!level->empty()) {
        ++depth;
        level = level->begin()->second.resources->forms.get();
    }
    return depth;
}

TEST(FormXObjects, LongChainsLoadWithoutDeepRecursion) {
    // Each Form is loaded once, wherever it sits: a chain far deeper than anything drawn costs
    // one record per Form, and loading it uses no stack per level.
    constexpr int kChain = 20000;
    FormFixture fixture;
    fixture.page("<< /XObject << /X 100 0 R >> >>");
    for (int i = 0; i < kChain; ++i) {
        fixture.form(100 + i, "/Resources << /XObject << /X " + std::to_string(101 + i) + " 0 R >> >>");
    }
    auto document = fixture.open();
    EXPECT_EQ(chain_depth(*page_forms(*document)), kChain);
}

TEST(FormXObjects, ExponentialGraphsStayBounded) {
    {
        SCOPED_TRACE("each level draws the next under two names");
        constexpr int kLevels = 60;
        FormFixture fixture;
        fixture.page("<< /XObject << /L 100 0 R /R 100 0 R >> >>");
        for (int i = 0; i < kLevels; ++i) {
            const std::string next = std::to_string(101 + i) + " 0 R";
            fixture.form(100 + i, "/Resources << /Font << /F" + std::to_string(i) + " 9 0 R >> /XObject << /L " +
                                      next + " /R " + next + " >> >>");
        }
        auto document = fixture.open();
        auto forms = page_forms(*document);
        EXPECT_EQ(chain_depth(*forms), kLevels);
        // Both names share one subtree instead of copies of it.
        EXPECT_EQ(forms->at("L").resources->forms, forms->at("R").resources->forms);
    }
    {
        SCOPED_TRACE("many Forms sharing one resources dictionary that lists them all");
        constexpr int kForms = 400;
        FormFixture fixture;
        std::string list;
        for (int i = 0; i < kForms; ++i) list += "/X" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R ";
        fixture.builder.add(50, "<< /Font << /F1 9 0 R >> /XObject << " + list + ">> >>");
        fixture.builder.add(3, "<< /Type /Page /Parent 2 0 R /Resources 50 0 R >>");
        for (int i = 0; i < kForms; ++i) fixture.form(100 + i, "/Resources 50 0 R");
        auto document = fixture.open();
        auto forms = page_forms(*document);
        ASSERT_EQ(forms->size(), static_cast<size_t>(kForms));
        // The shared dictionary makes one map, which every Form draws from.
        const auto& shared = forms->at("X0").resources->forms;
        EXPECT_EQ(shared->size(), static_cast<size_t>(kForms));
        for (const auto& [name, form] : *forms) EXPECT_EQ(form.resources->forms, shared) << name;
        for (const auto& [name, form] : *shared) EXPECT_EQ(form.resources->forms, shared) << name;
    }
    {
        SCOPED_TRACE("inherited fonts that differ along every path");
        // Level i draws two Forms that name font F<i> differently, so the maps of every path
        // differ: 2^kLevels scopes, which the work budget cuts, deepest first.
        constexpr int kLevels = 40;
        FormFixture fixture;
        fixture.page("<< /XObject << /L 100 0 R /R 200 0 R >> >>");
        for (int i = 0; i < kLevels; ++i) {
            const std::string next = "/XObject << /L " + std::to_string(101 + i) + " 0 R /R " + std::to_string(201 + i) + " 0 R >>";
            const std::string font = "/F" + std::to_string(i);
            fixture.form(100 + i, "/Resources << /Font << " + font + " 9 0 R >> " + next + " >>");
            fixture.form(200 + i, "/Resources << /Font << " + font + " 8 0 R >> " + next + " >>");
        }
        auto document = fixture.open();
        auto forms = page_forms(*document);
        EXPECT_GE(chain_depth(*forms), 8);
        EXPECT_LT(chain_depth(*forms), kLevels);
    }
}

TEST(FormXObjects, CachedPerPageAndPerResourcesText) {
    FormFixture fixture;
    fixture.builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    fixture.page("<< /XObject << /Fm0 21 0 R >> >>");
    fixture.builder.add(4, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm0 21 0 R >> >> >>");
    fixture.form(21, "");
    auto document = fixture.open();
    auto first = page_forms(*document, 0);
    auto second = page_forms(*document, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(page_forms(*document, 0), first);
    EXPECT_EQ(document->form_content_cache.size(), 1u);

    auto invalid = page_forms(*document, -1);
    EXPECT_TRUE(invalid->empty());
    EXPECT_TRUE(document->page_forms_cache.contains(-1));
}

TEST(FormXObjects, FormFontsGetTheSameDataAsPageFonts) {
    // Font 8 is met in a Form before any page uses it directly; its data must be what the page
    // loaders compute, so that the order pages are loaded in does not matter.
    FormFixture fixture;
    fixture.builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    fixture.page("<< /XObject << /Fm0 21 0 R >> >>");
    fixture.builder.add(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /G 8 0 R >> >> >>");
    fixture.form(21, "/Resources << /Font << /H 8 0 R >> >>");
    auto form_first = fixture.open();
    auto page_first = fixture.open();

    CorContentResources a0, a1, b0, b1;
    load_page_resources(*form_first, a0, 0);
    load_page_resources(*form_first, a1, 1);
    load_page_resources(*page_first, b1, 1);
    load_page_resources(*page_first, b0, 0);
    EXPECT_EQ(*a0.forms->at("Fm0").resources->fonts.to_unicode.at("H"), *b0.forms->at("Fm0").resources->fonts.to_unicode.at("H"));
    EXPECT_EQ(*a0.forms->at("Fm0").resources->fonts.widths.at("H"), *b0.forms->at("Fm0").resources->fonts.widths.at("H"));
    EXPECT_EQ(a0.forms->at("Fm0").resources->fonts.font_metrics.at("H").base_name, "Courier");
    EXPECT_EQ(*a1.fonts.widths.at("G"), *b1.fonts.widths.at("G"));
    EXPECT_EQ(a1.fonts.font_metrics.at("G").base_name, b1.fonts.font_metrics.at("G").base_name);
}

// The resources of a page and of each Form name their objects by number: what a consumer of the
// walk asks of them instead of reading resources text.
TEST(FormXObjects, ResourcesNameTheirObjectsByNumber) {
    FormFixture fixture;
    const std::string page_resources =
        "<< /XObject << /Im0 20 0 R /Inherit 21 0 R /Own 22 0 R >> /Pattern << /P0 30 0 R /P#30 31 0 R >> "
        "/Font << /F1 9 0 R >> /Properties << /MC0 40 0 R >> >>";
    fixture.page(page_resources);
    fixture.builder.add_stream(20, "/Type /XObject /Subtype /Image /Width 1 /Height 1", "x");
    fixture.form(21, "");  // no /Resources: the page's are used
    fixture.form(22, "/Resources << /Font << /F2 8 0 R >> /XObject << /Im1 20 0 R >> >>");
    auto document = fixture.open();

    CorContentResources page;
    load_page_resources(*document, page, 0);
    ASSERT_TRUE(page.objects);
    EXPECT_EQ(page.objects->text, page_resources);
    EXPECT_EQ(page.objects->xobjects, (CorResourceRefs{{"Im0", 20}, {"Inherit", 21}, {"Own", 22}}));
    EXPECT_EQ(page.objects->patterns, (CorResourceRefs{{"P0", 31}}));  // the spelling written last
    EXPECT_EQ(page.objects->fonts, (CorResourceRefs{{"F1", 9}}));
    EXPECT_EQ(page.objects->properties, "<< /MC0 40 0 R >>");

    const CorResourceObjects& inherit = *page.forms->at("Inherit").resources->objects;
    EXPECT_EQ(inherit.text, page_resources);
    EXPECT_EQ(inherit.xobjects, page.objects->xobjects);
    const CorResourceObjects& own = *page.forms->at("Own").resources->objects;
    EXPECT_EQ(own.text, "<< /Font << /F2 8 0 R >> /XObject << /Im1 20 0 R >> >>");
    EXPECT_EQ(own.xobjects, (CorResourceRefs{{"Im1", 20}}));
    EXPECT_EQ(own.fonts, (CorResourceRefs{{"F2", 8}}));
    EXPECT_TRUE(own.patterns.empty());
    EXPECT_EQ(own.properties, "");
}

// A tiling pattern's facts, and the resources its cell is read in: its own alone, without Forms.
TEST(FormXObjects, TilingPatternsAndTheResourcesOfTheirCells) {
    FormFixture fixture;
    fixture.page("<< /Font << /F1 9 0 R >> /Pattern << /P0 30 0 R /P1 31 0 R /P2 32 0 R >> >>");
    fixture.form(21, "");
    fixture.builder.add_stream(30,
                               "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 100] "
                               "/XStep 300 /YStep -100 /Matrix [1 0 0 1 5 0] "
                               "/Resources << /Font << /F2 8 0 R >> /XObject << /Fm 21 0 R >> >>",
                               "BT ET");
    fixture.builder.add(31, "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 >> >>");
    fixture.builder.add_stream(32, "/Type /Pattern /PatternType 1 /XStep 10 /YStep 10", "BT ET");
    auto document = fixture.open();

    CorTilingPattern pattern;
    ASSERT_TRUE(read_tiling_pattern(*document, 30, pattern));
    EXPECT_EQ(pattern.object_number, 30);
    EXPECT_FLOAT_EQ(pattern.matrix.e, 5);
    ASSERT_TRUE(pattern.box.has_value());
    EXPECT_FLOAT_EQ(pattern.box->x1, 300);
    EXPECT_EQ(pattern.step_x, 300);
    EXPECT_EQ(pattern.step_y, -100);
    EXPECT_FALSE(read_tiling_pattern(*document, 31, pattern));  // a shading pattern
    ASSERT_TRUE(read_tiling_pattern(*document, 32, pattern));
    EXPECT_FALSE(pattern.box.has_value());

    const auto cell = load_pattern_cell_resources(*document, 30);
    EXPECT_TRUE(cell->fonts.to_unicode.contains("F2"));
    EXPECT_FALSE(cell->fonts.to_unicode.contains("F1"));  // nothing of the page's
    ASSERT_TRUE(cell->forms);
    EXPECT_TRUE(cell->forms->empty());  // its Forms are not entered, but named
    EXPECT_EQ(cell->objects->xobjects, (CorResourceRefs{{"Fm", 21}}));
    const auto bare = load_pattern_cell_resources(*document, 32);
    EXPECT_EQ(bare->fonts.to_unicode.size(), 1u);  // the stand-in for a missing font alone
    EXPECT_TRUE(bare->fonts.to_unicode.contains(kStandInFontKey));
    EXPECT_EQ(bare->objects->text, "");
}

}  // namespace
