// The lattice of a tiling pattern against redaction rectangles: which copies of the cell a
// rectangle meets, and the rectangle brought back into the cell's space from each of them.
#include "edit/redact/pattern_lattice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace CorExtract;

bool same_rects(const std::vector<CorRect>& a, const std::vector<CorRect>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0 || a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1) return false;
    }
    return true;
}

TEST(PatternLattice, RectanglesAreBroughtBackFromEveryStepThatMeetsTheCell) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInfinity = std::numeric_limits<double>::infinity();
    const CorMatrix identity{};
    const CorRect band{0, 0, 300, 100};
    const std::vector<CorRect> everything{kEverywhere};
    struct Case {
        const char* name;
        std::vector<CorRect> rects;
        CorMatrix placement;
        std::optional<CorRect> cell;
        double step_x;
        double step_y;
        std::vector<CorRect> tiles;
    };
    const Case cases[] = {
        // A 300 x 100 cell moved 5 to the right: the rectangle lies in the copy one step right and
        // six up.
        {"one copy", {{315, 647, 390, 657}}, {1, 0, 0, 1, 5, 0}, band, 300, 100, {{10, 47, 85, 57}}},
        {"steps count by their size", {{315, 647, 390, 657}}, {1, 0, 0, 1, 5, 0}, band, -300, -100, {{10, 47, 85, 57}}},
        {"corners in any order", {{315, 647, 390, 657}}, {1, 0, 0, 1, 5, 0}, CorRect{300, 100, 0, 0}, 300, 100,
         {{10, 47, 85, 57}}},
        {"across the edge of two copies", {{290, 40, 320, 60}}, identity, band, 300, 100,
         {{290, 40, 320, 60}, {-10, 40, 20, 60}}},
        {"a scaled pattern space", {{210, 10, 230, 30}}, {2, 0, 0, 2, 0, 0}, CorRect{0, 0, 100, 100}, 100, 100,
         {{5, 5, 15, 15}}},
        {"between the copies of a small cell", {{50, 50, 60, 60}}, identity, CorRect{0, 0, 10, 10}, 100, 100, {}},
        {"each rectangle on its own", {{50, 50, 60, 60}, {105, 5, 106, 6}}, identity, CorRect{0, 0, 10, 10}, 100, 100,
         {{5, 5, 6, 6}}},
        {"no rectangle", {}, identity, band, 300, 100, {}},
        // What cannot be enumerated takes every glyph of the cell.
        {"no box", {{1, 1, 2, 2}}, identity, std::nullopt, 300, 100, everything},
        {"a step of 0", {{1, 1, 2, 2}}, identity, band, 0, 100, everything},
        {"a step that is no number", {{1, 1, 2, 2}}, identity, band, 300, kNaN, everything},
        {"an infinite step", {{1, 1, 2, 2}}, identity, band, kInfinity, 100, everything},
        {"a placement without inverse", {{1, 1, 2, 2}}, {1, 0, 0, 0, 0, 0}, band, 300, 100, everything},
        {"an inverse that overflows", {{0, 0, 1, 1}}, {1e-35f, 0, 0, 1e-35f, 0, 0}, band, 300, 100, everything},
        {"steps too fine to enumerate", {{0, 0, 100, 100}}, identity, CorRect{0, 0, 1, 1}, 0.01, 0.01, everything},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same_rects(pattern_lattice_tiles(c.rects, c.placement, c.cell, c.step_x, c.step_y), c.tiles))
            << c.name;
    }
    // At the bound: 64 x 64 copies are tried, one more column is too many.
    const CorRect small{0, 0, 1, 1};
    EXPECT_EQ(pattern_lattice_tiles({{{0.5f, 0.5f, 63.5f, 63.5f}}}, identity, small, 1, 1).size(), kMaxPatternTiles);
    EXPECT_TRUE(same_rects(pattern_lattice_tiles({{{0.5f, 0.5f, 64.5f, 63.5f}}}, identity, small, 1, 1), everything));
}

}  // namespace
