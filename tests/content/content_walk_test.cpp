// The content walk decides what is entered: which Form a Do draws and whether it is entered (not
// inside itself, not past the depth limit, not without content), which pattern's cell a colour
// operator paints with (once per stream), and what each run costs the page's one work allowance.
// A consumer that records every decision and follows everything the walk enters shows them.
#include "content/content_walk.h"

#include <gtest/gtest.h>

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

    void begin_operator(Run& run, CorContentOp) { run.work.charge(own_work); }
    void end_operator(Run&, CorContentOp) {}
    void draw_object(Run& run, const CorDrawnObject& drawn) {
        decisions.push_back({"Do", drawn.name ? drawn.name->name : "", drawn.object_number, drawn.descent, run.depth});
        if (drawn.descent == CorDescent::enter && !walk_form(run, drawn, *this)) ++refused;
    }
    void paint_pattern(Run& run, const CorPaintedPattern& painted) {
        decisions.push_back({"pattern", painted.name, painted.object_number, painted.descent, run.depth});
        if (painted.descent != CorDescent::enter || cell_resources == nullptr) return;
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

}  // namespace
