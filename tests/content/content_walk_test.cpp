// The content walk decides what is entered: which Form a Do draws and whether it is entered (not
// inside itself, not past the depth limit, not without content), which pattern's cell a colour
// operator paints with (once per stream), and what each run costs the page's one work allowance.
// A consumer that records every decision and follows everything the walk enters shows them.
#include "content/content_walk.h"

#include <gtest/gtest.h>

#include "core/document_open.h"
#include "tests/support/pdf_builder.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace CorExtract;

std::shared_ptr<const std::vector<uint8_t>> bytes_of(std::string_view text) {
    return std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
}

// One decision: "Do" or "pattern", the name, the object, the decision, and the depth of the run
// it was made in.
struct Decision {
    std::string what;
    std::string name;
    int32_t object_number = 0;
    CorDescent descent = CorDescent::enter;
    int32_t depth = 0;
    bool operator==(const Decision&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decision& d) {
    return out << d.what << " " << d.name << " " << d.object_number << " " << static_cast<int>(d.descent) << " @"
               << d.depth;
}

// Follows every Form and every pattern cell the walk enters (a cell is read in `cell_resources`,
// with the content of `cell`, in place of a cell the walk loads from a document), and records
// every decision; charges `own_work` per operator, as a
// consumer may add its own work to the walk's.
struct Recorder {
    struct MarkedEntry {};
    using Run = CorContentRun<MarkedEntry>;
    static constexpr bool kKeepsOperandPlaces = false;
    static constexpr bool kCanStop = false;
    static constexpr bool kReadsText = false;

    std::vector<Decision>& decisions;
    const CorContentResources* cell_resources = nullptr;
    std::string_view cell{};
    int64_t own_work = 0;
    std::vector<CorWalkLimit> limits{};
    size_t refused = 0;  // entries the work allowance could not pay
    std::vector<std::string> unreadable{};  // why Forms that do not decode strictly do not

    void begin_operator(Run& run, CorContentOp) { run.work.charge(own_work); }
    void end_operator(Run&, CorContentOp) {}
    void draw_object(Run& run, const CorDrawnObject& drawn) {
        decisions.push_back({"Do", drawn.name ? drawn.name->name : "", drawn.object_number, drawn.descent, run.depth});
        if (drawn.descent == CorDescent::unreadable) unreadable.push_back(drawn.reason);
        if (drawn.descent == CorDescent::enter && !walk_form(run, drawn, *this)) ++refused;
    }
    void paint_pattern(Run& run, const CorPaintedPattern& painted) {
        decisions.push_back({"pattern", painted.name, painted.object_number, painted.descent, run.depth});
        if (painted.descent != CorDescent::enter) return;
        if (painted.cell != nullptr) {
            if (painted.cell->content && !walk_pattern_cell(run, painted, *this)) ++refused;
            return;
        }
        if (cell_resources == nullptr) return;
        CorPatternCell loaded;
        loaded.content = bytes_of(cell);
        loaded.resources =
            std::shared_ptr<const CorContentResources>(std::shared_ptr<const CorContentResources>(), cell_resources);
        const CorPaintedPattern with_cell{.name = painted.name, .object_number = painted.object_number,
                                          .descent = painted.descent, .cell = &loaded};
        if (!walk_pattern_cell(run, with_cell, *this)) ++refused;
    }
    void begin_marked(Run&, MarkedEntry&, bool) {}
    void end_marked(Run&, MarkedEntry&, bool) {}
    void limit_reached(Run&, CorWalkLimit limit) { limits.push_back(limit); }
};
static_assert(CorReadingConsumer<Recorder>);

CorFormXObject form_of(int32_t number, std::string_view content, std::shared_ptr<CorContentResources> resources) {
    CorFormXObject form;
    form.object_number = number;
    form.content = bytes_of(content);
    form.resources = std::move(resources);
    return form;
}

// Resources whose Forms draw from the same resources (as Forms sharing one dictionary do):
// Self (20) draws itself, Empty (21) has no content; the dictionary also names an image (30)
// and a tiling pattern (40).
std::shared_ptr<CorContentResources> shared_resources() {
    auto resources = std::make_shared<CorContentResources>();
    // The records refer to the resources that hold them without owning them, as the Form
    // loader's maps do, so the cycle keeps nothing alive.
    const std::shared_ptr<CorContentResources> unowned(std::shared_ptr<CorContentResources>(), resources.get());
    auto forms = std::make_shared<CorFormXObjectsByName>();
    forms->emplace("Self", form_of(20, "/Self Do", unowned));
    forms->emplace("Empty", form_of(21, "", unowned));
    resources->forms = forms;
    auto objects = std::make_shared<CorResourceObjects>();
    objects->xobjects = {{"Self", 20}, {"Empty", 21}, {"Im", 30}};
    objects->patterns = {{"P", 40}};
    resources->objects = objects;
    return resources;
}

std::vector<Decision> walk(const CorContentResources& resources, std::string_view content, Recorder& recorder,
                           CorPageWork& work, int32_t form_number = -1, std::span<const int32_t> drawn_by = {}) {
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    walk_content({.content = bytes, .resources = resources, .form_number = form_number, .drawn_by = drawn_by}, work,
                 recorder);
    return recorder.decisions;
}

TEST(ContentWalk, TheWalkDecidesWhichFormsAreEntered) {
    const auto resources = shared_resources();
    std::vector<Decision> decisions;
    Recorder recorder{.decisions = decisions};
    CorPageWork work;
    EXPECT_EQ(walk(*resources, "/Self Do /Empty Do /Im Do /Nothing Do 5 Do", recorder, work),
              (std::vector<Decision>{
                  {"Do", "Self", 20, CorDescent::enter, 0},
                  {"Do", "Self", 20, CorDescent::inside_itself, 1},  // readers draw nothing there
                  {"Do", "Empty", 21, CorDescent::empty, 0},
                  {"Do", "Im", 30, CorDescent::not_a_form, 0},  // named by number all the same
                  {"Do", "Nothing", 0, CorDescent::not_a_form, 0},
                  {"Do", "", 0, CorDescent::not_a_form, 0},
              }));
    EXPECT_TRUE(recorder.limits.empty());

    // A Form's stream walked on its own, where it was drawn from the page through Form 20: none
    // of those is entered from it.
    decisions.clear();
    const int32_t drawn_by[] = {-1, 20};
    EXPECT_EQ(walk(*resources, "/Self Do", recorder, work, 21, drawn_by),
              (std::vector<Decision>{{"Do", "Self", 20, CorDescent::inside_itself, 0}}));
}

TEST(ContentWalk, FormsPastTheDepthLimitAreNotEntered) {
    // Forms 1, 2, ... each draw the next.
    std::shared_ptr<const CorFormXObjectsByName> below = std::make_shared<const CorFormXObjectsByName>();
    for (int32_t level = kMaxFormDepth + 2; level >= 1; --level) {
        auto resources = std::make_shared<CorContentResources>();
        resources->forms = below;
        CorFormXObjectsByName map;
        map.emplace("Next", form_of(level, "/Next Do", resources));
        below = std::make_shared<const CorFormXObjectsByName>(std::move(map));
    }
    CorContentResources page;
    page.forms = below;
    std::vector<Decision> decisions;
    Recorder recorder{.decisions = decisions};
    CorPageWork work;
    walk(page, "/Next Do", recorder, work);
    ASSERT_EQ(decisions.size(), static_cast<size_t>(kMaxFormDepth + 1));
    EXPECT_EQ(decisions[kMaxFormDepth - 1], (Decision{"Do", "Next", kMaxFormDepth, CorDescent::enter, kMaxFormDepth - 1}));
    EXPECT_EQ(decisions[kMaxFormDepth],
              (Decision{"Do", "Next", kMaxFormDepth + 1, CorDescent::too_deep, kMaxFormDepth}));
}

TEST(ContentWalk, APatternsCellIsEnteredOncePerStreamAndNeverInsideItself) {
    const auto resources = shared_resources();
    std::vector<Decision> decisions;
    Recorder recorder{.decisions = decisions, .cell_resources = resources.get(), .cell = "/P scn"};
    CorPageWork work;
    EXPECT_EQ(walk(*resources, "/P scn 0 0 10 10 re f /P SCN /Q scn 1 0 0 rg /Pattern cs /P scn", recorder, work),
              (std::vector<Decision>{
                  {"pattern", "P", 40, CorDescent::enter, 0},
                  {"pattern", "P", 40, CorDescent::inside_itself, 1},
                  // A stream places every pattern at one lattice (its own start), so a second
                  // painting adds nothing.
                  {"pattern", "P", 40, CorDescent::repeated, 0},
                  {"pattern", "P", 40, CorDescent::repeated, 0},
              }));
}

TEST(ContentWalk, OneWorkAllowanceForTheWalkAndItsConsumer) {
    const std::string_view form_content = "0 0 m 1 1 l S";
    auto resources = std::make_shared<CorContentResources>();
    auto forms = std::make_shared<CorFormXObjectsByName>();
    forms->emplace("A", form_of(20, form_content, std::make_shared<CorContentResources>(*resources)));
    resources->forms = forms;
    // The page's two operators cost 2 units, the Form's run form_run_cost and its three operators 3
    // (and a consumer that charges work of its own per operator, that much more); the allowance
    // counts as run out once nothing is left.
    const int64_t needed = 2 + form_run_cost(form_content.size()) + 3;
    for (const int64_t own : {0, 1}) {
        SCOPED_TRACE(own);
        std::vector<Decision> decisions;
        Recorder recorder{.decisions = decisions};
        recorder.own_work = own;
        CorPageWork work;
        work.work_left = needed + own * 5 + 1;
        walk(*resources, "q /A Do", recorder, work);
        EXPECT_TRUE(recorder.limits.empty());
        EXPECT_EQ(work.work_left, 1);

        // What the consumer charges comes out of the walk's allowance: with one unit less, the
        // walk ends inside the Form and says so, in the Form's run and in the page's.
        decisions.clear();
        recorder.limits.clear();
        work.work_left = needed + own * 5;
        walk(*resources, "q /A Do", recorder, work);
        EXPECT_EQ(recorder.limits, (std::vector<CorWalkLimit>{CorWalkLimit::work, CorWalkLimit::work}));
        EXPECT_EQ(recorder.refused, 0u);
    }
    // An allowance that cannot pay for the Form's run leaves it unentered.
    std::vector<Decision> decisions;
    Recorder recorder{.decisions = decisions};
    CorPageWork work;
    work.work_left = 2 + form_run_cost(form_content.size()) - 1;
    walk(*resources, "q /A Do", recorder, work);
    EXPECT_EQ(recorder.refused, 1u);
    EXPECT_EQ(recorder.limits, (std::vector<CorWalkLimit>{CorWalkLimit::work}));
}

// A consumer that decodes strictly asks the walk for it: the walk enters the Form's content as
// the strict decoder gives it (not the record's), and a Form that does not decode is not entered
// but told of as unreadable, with the reason.
TEST(ContentWalk, StrictDecodingIsTheWalks) {
    auto resources = std::make_shared<CorContentResources>();
    auto forms = std::make_shared<CorFormXObjectsByName>();
    const std::shared_ptr<CorContentResources> unowned(std::shared_ptr<CorContentResources>(), resources.get());
    forms->emplace("Empty", form_of(21, "", unowned));
    forms->emplace("Read", form_of(22, "/Bad Do", unowned));  // as the Form maps read it leniently
    forms->emplace("Bad", form_of(23, "q Q", unowned));
    resources->forms = forms;
    std::vector<int32_t> asked;
    CorNestedLoading loading{.decoding = CorNestedDecoding::strict,
                             .strict_content = [&asked](int32_t number, std::string& reason) {
                                 asked.push_back(number);
                                 if (number == 22) return bytes_of("/Empty Do");
                                 reason = "its filter does not decode";
                                 return std::shared_ptr<const std::vector<uint8_t>>();
                             }};
    std::vector<Decision> decisions;
    Recorder recorder{.decisions = decisions};
    CorPageWork work;
    const std::string_view content = "/Read Do /Bad Do /Empty Do";
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    walk_content({.content = bytes, .resources = *resources, .loading = &loading}, work, recorder);
    EXPECT_EQ(decisions, (std::vector<Decision>{
                             {"Do", "Read", 22, CorDescent::enter, 0},
                             {"Do", "Empty", 21, CorDescent::empty, 1},  // the strict content's Do
                             {"Do", "Bad", 23, CorDescent::unreadable, 0},
                             {"Do", "Empty", 21, CorDescent::empty, 0},
                         }));
    EXPECT_EQ(recorder.unreadable, (std::vector<std::string>{"its filter does not decode"}));
    EXPECT_EQ(asked, (std::vector<int32_t>{22, 23}));  // only what would be entered is decoded
}

// With a document to read them from, the walk loads the cell of a tiling pattern it enters (its
// content, and its own resources when first asked for), once per walk; a pattern of another type
// has no cell, and one whose cell does not decode strictly comes with the reason, unentered.
TEST(ContentWalk, TheWalkLoadsThePatternCellsItEnters) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R >>");
    builder.add_stream(30, "/Type /Pattern /PatternType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                           "/Resources << /XObject << /Fm 21 0 R >> >>",
                       "/Fm Do");
    builder.add(31, "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 >> >>");
    builder.add_stream(32, "/Type /Pattern /PatternType 1 /XStep 10 /YStep 10", "/Fm Do");
    const auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    ASSERT_TRUE(document);

    CorContentResources page;
    auto objects = std::make_shared<CorResourceObjects>();
    objects->patterns = {{"P0", 30}, {"P1", 31}, {"P2", 32}};
    page.objects = objects;
    CorNestedLoading loading{.decoding = CorNestedDecoding::strict,
                             .strict_content = [](int32_t number, std::string& reason) {
                                 if (number == 30) return bytes_of("/Fm Do");
                                 reason = "its filter does not decode";
                                 return std::shared_ptr<const std::vector<uint8_t>>();
                             },
                             .document = document.get()};
    std::vector<Decision> decisions;
    Recorder recorder{.decisions = decisions};
    CorPageWork work;
    const std::string_view content = "/P0 scn /P1 scn /P2 scn q /P0 scn Q";
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    walk_content({.content = bytes, .resources = page, .loading = &loading}, work, recorder);
    EXPECT_EQ(decisions, (std::vector<Decision>{
                             {"pattern", "P0", 30, CorDescent::enter, 0},
                             {"Do", "Fm", 21, CorDescent::not_a_form, 1},  // read in the cell's resources
                             {"pattern", "P1", 31, CorDescent::enter, 0},  // no cell to enter
                             {"pattern", "P2", 32, CorDescent::enter, 0},  // its cell does not decode
                             {"pattern", "P0", 30, CorDescent::repeated, 0},
                         }));
    ASSERT_EQ(loading.cells.size(), 2u);  // the tiling patterns, each loaded once
    const CorPatternCell& cell = loading.cells.at(30);
    EXPECT_EQ(cell.pattern.step_x, 10);
    ASSERT_TRUE(cell.resources);
    EXPECT_EQ(cell.resources->objects->xobjects, (CorResourceRefs{{"Fm", 21}}));
    EXPECT_FALSE(loading.cells.at(32).content);
    EXPECT_EQ(loading.cells.at(32).reason, "its filter does not decode");
    EXPECT_FALSE(loading.cells.at(32).resources);  // never entered: its resources were never read
}

// Loading as the Form maps do, the walk reads a cell whose filter fails as its raw data, as it
// reads such a Form's content, and enters it.
TEST(ContentWalk, ALenientWalkReadsACellThatDoesNotDecodeRaw) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R >>");
    builder.add_stream(30, "/Type /Pattern /PatternType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Filter /NoSuchDecode "
                           "/Resources << /XObject << /Fm 21 0 R >> >>",
                       "/Fm Do");
    const auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    ASSERT_TRUE(document);

    CorContentResources page;
    auto objects = std::make_shared<CorResourceObjects>();
    objects->patterns = {{"P0", 30}};
    page.objects = objects;
    CorNestedLoading loading{.document = document.get()};
    std::vector<Decision> decisions;
    Recorder recorder{.decisions = decisions};
    CorPageWork work;
    const std::string_view content = "/P0 scn";
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    walk_content({.content = bytes, .resources = page, .loading = &loading}, work, recorder);
    EXPECT_EQ(decisions, (std::vector<Decision>{
                             {"pattern", "P0", 30, CorDescent::enter, 0},
                             {"Do", "Fm", 21, CorDescent::not_a_form, 1},
                         }));
    ASSERT_TRUE(loading.cells.at(30).content);
    EXPECT_EQ(*loading.cells.at(30).content, *bytes_of("/Fm Do"));
}

// A consumer that reads text is handed every glyph as the walk places it and moves the pen past
// it, and every TJ number once the walk moved the pen by it; it moves nothing itself.
struct TextRecorder {
    struct MarkedEntry {};
    using Run = CorContentRun<MarkedEntry>;
    static constexpr bool kKeepsOperandPlaces = false;
    static constexpr bool kCanStop = false;
    static constexpr bool kReadsText = true;

    std::vector<CorPlacedGlyph> glyphs{};
    std::vector<double> numbers{};
    std::vector<std::string> strings{};  // "begin:bytes" and "end:bytes:glyphs so far"

    void begin_operator(Run&, CorContentOp) {}
    void end_operator(Run&, CorContentOp) {}
    void begin_string(Run&, const CorShownString& shown) {
        strings.push_back("begin:" + std::string(shown.bytes.begin(), shown.bytes.end()));
    }
    void show_glyph(Run&, const CorPlacedGlyph& glyph) { glyphs.push_back(glyph); }
    void end_string(Run&, const CorShownString& shown) {
        strings.push_back("end:" + std::string(shown.bytes.begin(), shown.bytes.end()) + ":" +
                          std::to_string(glyphs.size()));
    }
    void text_adjustment(Run&, double number) { numbers.push_back(number); }
    void draw_object(Run&, const CorDrawnObject&) {}
    void paint_pattern(Run&, const CorPaintedPattern&) {}
    void begin_marked(Run&, MarkedEntry&, bool) {}
    void end_marked(Run&, MarkedEntry&, bool) {}
    void limit_reached(Run&, CorWalkLimit) {}
};
static_assert(CorReadingConsumer<TextRecorder>);

TEST(ContentWalk, TheWalkPlacesEveryGlyphAndMovesThePen) {
    const CorContentResources resources;
    const std::string_view content = "BT /F1 10 Tf 2 Tc (AB) Tj [(C) -1000 (D)] TJ ET";
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    TextRecorder reader;
    CorPageWork read_work;
    walk_content({.content = bytes, .resources = resources}, read_work, reader);
    EXPECT_EQ(reader.strings, (std::vector<std::string>{"begin:AB", "end:AB:2", "begin:C", "end:C:3", "begin:D",
                                                        "end:D:4"}));
    EXPECT_EQ(reader.numbers, (std::vector<double>{-1000}));
    ASSERT_EQ(reader.glyphs.size(), 4u);
    for (size_t i = 1; i < reader.glyphs.size(); ++i) {
        const CorPlacedGlyph& before = reader.glyphs[i - 1];
        // Past the glyph before (its width at size 10, and Tc), and for D the TJ number's 10 units.
        const float moved = before.width * 10 + 2 + (i == 3 ? 10.0f : 0.0f);
        EXPECT_FLOAT_EQ(reader.glyphs[i].matrix.e, before.matrix.e + moved) << i;
    }
    for (size_t i = 0; i < reader.glyphs.size(); ++i) EXPECT_EQ(reader.glyphs[i].code, 'A' + i);

    // A consumer that reads no text is handed nothing and pays for no glyph.
    std::vector<Decision> decisions;
    Recorder other{.decisions = decisions};
    CorPageWork other_work;
    walk_content({.content = bytes, .resources = resources}, other_work, other);
    EXPECT_EQ(other_work.work_left - read_work.work_left, 4 * kGlyphWork);
}

}  // namespace
