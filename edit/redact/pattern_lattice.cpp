/*
 * Maps redaction rectangles into a tiling pattern's cell space. For each rectangle it lists every
 * lattice offset at which that rectangle meets the cell's box, and returns the rectangle shifted
 * back by each of those offsets. Any input whose lattice cannot be enumerated yields kEverywhere
 * alone.
 */
#include "edit/redact/pattern_lattice.h"

#include <algorithm>
#include <cmath>

#include "content/page_geometry.h"

namespace CorExtract {

std::vector<CorRect> pattern_lattice_tiles(std::span<const CorRect> rects, const CorMatrix& placement,
                                           const std::optional<CorRect>& cell_box, double step_x, double step_y) {
    const std::vector<CorRect> everything(1, kEverywhere);
    // Only the size of a step counts, so a negative /XStep gives the same lattice.
    step_x = std::fabs(step_x);
    step_y = std::fabs(step_y);
    // Computed in double from the float fields; the inverse is also formed in double and only
    // narrowed to float at the end.
    const double determinant =
        static_cast<double>(placement.a) * placement.d - static_cast<double>(placement.b) * placement.c;
    // !(step > 0) also rejects NaN steps, which every comparison fails.
    if (!cell_box || !(step_x > 0) || !(step_y > 0) || !std::isfinite(step_x) || !std::isfinite(step_y) ||
        determinant == 0 || !std::isfinite(determinant)) {
        return everything;
    }
    // Corners are ordered so that the range tests below can take x0 <= x1 and y0 <= y1.
    const CorRect cell{std::min(cell_box->x0, cell_box->x1), std::min(cell_box->y0, cell_box->y1),
                       std::max(cell_box->x0, cell_box->x1), std::max(cell_box->y0, cell_box->y1)};
    const CorMatrix inverse{static_cast<float>(placement.d / determinant),
                            static_cast<float>(-placement.b / determinant),
                            static_cast<float>(-placement.c / determinant),
                            static_cast<float>(placement.a / determinant),
                            static_cast<float>((static_cast<double>(placement.c) * placement.f -
                                                static_cast<double>(placement.d) * placement.e) / determinant),
                            static_cast<float>((static_cast<double>(placement.b) * placement.e -
                                                static_cast<double>(placement.a) * placement.f) / determinant)};
    std::vector<CorRect> tiles;
    for (const CorRect& rect : rects) {
        // The bounds of the four mapped corners, so local is ordered even under rotation or a
        // flip.
        const CorRect local = transform_rect_bounds(rect, inverse);
        // Steps i, j with the rectangle moved back by (i * step_x, j * step_y) meeting the cell.
        const double i0 = std::ceil((local.x0 - cell.x1) / step_x);
        // With local x 25..35, cell x 0..10 and step 10: i0 = ceil(1.5) = 2 and i1 = floor(3.5) =
        // 3. Shifted back by 20 the rectangle spans 5..15, and by 30 it spans -5..5; both meet
        // 0..10.
        const double i1 = std::floor((local.x1 - cell.x0) / step_x);
        const double j0 = std::ceil((local.y0 - cell.y1) / step_y);
        const double j1 = std::floor((local.y1 - cell.y0) / step_y);
        // A placement too degenerate to map the rectangle back.
        if (std::isnan(i0) || std::isnan(i1) || std::isnan(j0) || std::isnan(j1)) return everything;
        // An empty range on either axis means no step of this rectangle meets the cell, so it adds
        // nothing.
        if (!(i1 >= i0) || !(j1 >= j0)) continue;
        // The count is checked against what is left of the budget before any push, so tiles never
        // exceed kMaxPatternTiles and the subtraction cannot wrap.
        if ((i1 - i0 + 1) * (j1 - j0 + 1) > static_cast<double>(kMaxPatternTiles - tiles.size())) return everything;
        for (double i = i0; i <= i1; ++i) {
            for (double j = j0; j <= j1; ++j) {
                tiles.push_back(CorRect{static_cast<float>(local.x0 - i * step_x), static_cast<float>(local.y0 - j * step_y),
                                        static_cast<float>(local.x1 - i * step_x), static_cast<float>(local.y1 - j * step_y)});
            }
        }
    }
    // Empty when no rectangle meets the cell at any step.
    return tiles;
}

}  // namespace CorExtract
