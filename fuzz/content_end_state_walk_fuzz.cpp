// The end state that text insertion reads (its own stepper over the operators) against the one
// content walk over the same content. The input is a page's content and up to kMaxForms Form
// contents after it, each after a kFormSeparator; the Forms are named /F0, /F1, ... and read in
// resources that name them all, so that they draw one another (and themselves, which the walk
// refuses). Where the walk reads the content to its end within the page's work allowance, the
// end state must say what the walk saw: the Q with nothing of the content's own saved, the q
// still open on the walk's own stack, the text object left open, the marked-content sequences
// left open by the page and the Forms it enters (one count for the page and its Forms, as
// readers keep it), and whether the content ends inside an inline image (whose data is as long as
// the colour spaces of the page's resources make it, for both).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/color_spaces.h"
#include "content/content_end_state.h"
#include "content/content_walk.h"

namespace {

using namespace CorExtract;

constexpr std::string_view kFormSeparator = "\nFORM\n";
constexpr size_t kMaxForms = 4;
// Inputs with more Do operators than this are passed over: Forms drawing one another many times
// each make the number of runs grow as a power of it, up to the page's whole work allowance.
constexpr size_t kMaxDrawsPerInput = 24;

struct WalkEntry {};

// What the walk saw, counted as the end state counts it, from the operators the walk acts on.
struct EndStateOfWalk {
    using MarkedEntry = WalkEntry;
    using Run = CorContentRun<WalkEntry>;
    static constexpr bool kKeepsOperandPlaces = false;
    static constexpr bool kCanStop = true;
    static constexpr bool kReadsText = false;

    size_t unmatched_restores = 0;
    size_t open_saves = 0;
    size_t open_marked = 0;
    bool open_text = false;
    bool inside_image = false;
    bool out_of_work = false;

    static bool on_page(const Run& run) { return run.drawer == nullptr; }

    void begin_operator(Run& run, CorContentOp op) {
        using Op = CorContentOp;
        if (op == Op::begin_marked || op == Op::begin_marked_props) {
            ++open_marked;
        } else if (op == Op::end_marked) {
            if (open_marked > 0) --open_marked;
        }
        if (!on_page(run)) return;
        if (op == Op::restore && run.graphics_depth() == 0) {
            ++unmatched_restores;
        } else if (op == Op::begin_text) {
            open_text = true;
        } else if (op == Op::end_text) {
            open_text = false;
        }
    }
    void end_operator(Run& run, CorContentOp op) {
        if (!on_page(run)) return;
        // The page's q still open, as the walk's own stack holds them.
        open_saves = run.graphics_depth();
        if (op == CorContentOp::begin_image && !run.image_ended) {
            inside_image = true;
            run.stopped = true;
        }
    }
    void draw_object(Run& run, const CorDrawnObject& drawn) { walk_form(run, drawn, *this); }
    void paint_pattern(Run&, const CorPaintedPattern&) {}
    void begin_marked(Run&, MarkedEntry&, bool) {}
    void end_marked(Run&, MarkedEntry&, bool) {}
    void limit_reached(Run&, CorWalkLimit limit) {
        if (limit == CorWalkLimit::work) out_of_work = true;
    }
};
static_assert(CorReadingConsumer<EndStateOfWalk>);

std::vector<std::span<const uint8_t>> split_streams(std::span<const uint8_t> input) {
    std::vector<std::span<const uint8_t>> streams;
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    size_t start = 0;
    while (streams.size() < kMaxForms) {
        const size_t found = text.find(kFormSeparator, start);
        if (found == std::string_view::npos) break;
        streams.push_back(input.subspan(start, found - start));
        start = found + kFormSeparator.size();
    }
    streams.push_back(input.subspan(start));
    return streams;
}

size_t count_draws(std::span<const uint8_t> input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    size_t count = 0;
    for (size_t at = text.find("Do"); at != std::string_view::npos; at = text.find("Do", at + 2)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    if (count_draws(input) > kMaxDrawsPerInput) return 0;
    const std::vector<std::span<const uint8_t>> streams = split_streams(input);
    const std::span<const uint8_t> page_content = streams.front();

    // The Forms' resources name every Form: the records point at them without owning them, as the
    // loaded Form maps do (the map owns what it holds).
    auto forms = std::make_shared<CorFormXObjectsByName>();
    CorContentResources form_resources;
    form_resources.forms = forms;
    const std::shared_ptr<const CorContentResources> unowned_resources(std::shared_ptr<void>(), &form_resources);
    for (size_t k = 1; k < streams.size(); ++k) {
        if (streams[k].empty()) continue;
        CorFormXObject form;
        form.content = std::make_shared<const std::vector<uint8_t>>(streams[k].begin(), streams[k].end());
        form.resources = unowned_resources;
        form.object_number = static_cast<int32_t>(10 + k);
        (*forms)["F" + std::to_string(k - 1)] = std::move(form);
    }
    // Named colour spaces of one, three and four components, which tell how long an inline
    // image's data is.
    CorContentResources page_resources;
    page_resources.forms = forms;
    page_resources.color_spaces["C1"] = color_space_from_name("DeviceGray");
    page_resources.color_spaces["C3"] = color_space_from_name("DeviceRGB");
    page_resources.color_spaces["C4"] = color_space_from_name("DeviceCMYK");

    const CorContentEndState state =
        find_content_end_state(page_content, [&page_resources] { return &page_resources.color_spaces; },
                               [&page_resources] { return &page_resources; });

    EndStateOfWalk walked;
    CorPageWork work;
    walk_content(CorWalkStart{.content = page_content, .resources = page_resources}, work, walked);
    if (walked.out_of_work) return 0;

    const bool inside_image = state.unclosable == "its content ends inside an inline image";
    if (inside_image != walked.inside_image) std::abort();
    if (inside_image) return 0;
    if (state.unmatched_restores != walked.unmatched_restores) std::abort();
    if (state.open_saves != walked.open_saves) std::abort();
    if (state.open_text != walked.open_text) std::abort();
    if (state.open_marked != walked.open_marked) std::abort();
    return 0;
}
