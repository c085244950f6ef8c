// The lattice of a tiling pattern against redaction rectangles. A tiling pattern paints its cell
// at every step of a lattice over whatever it fills; where the fill lies is not tracked, so a
// glyph of the cell goes when any of its copies, at any step, meets a rectangle. The cell is
// tested once, in pattern space, against the rectangles brought back there from every step at
// which they meet the cell's box.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/object_text.h"

namespace CorExtract {

// A box that meets every rectangle: what a cell, or a Form, without a readable box may cover.
inline constexpr float kHugeCoordinate = 1e30f;
inline constexpr CorRect kEverywhere{-kHugeCoordinate, -kHugeCoordinate, kHugeCoordinate, kHugeCoordinate};

// Lattice steps tried against the rectangles; past this every glyph of the cell goes.
inline constexpr size_t kMaxPatternTiles = 4096;

// The rectangles (page user space) in the space of a cell placed by `placement` (pattern space to
// page user space: the pattern's /Matrix on the space the pattern is painted in), each moved back
// by every step (i * step_x, j * step_y) at which it meets the cell's box (`cell`, its corners in
// any order), so that a glyph of the cell that meets one of them meets a rectangle in some copy.
// The steps are the pattern's /XStep and /YStep (their sizes count). When the lattice cannot be
// enumerated (no box, a step that is 0 or not finite, a placement that cannot be inverted or
// maps a rectangle to no number, more than kMaxPatternTiles steps) the result is kEverywhere
// alone: the cell loses all its text. Empty when no step of any rectangle meets the cell.
std::vector<CorRect> pattern_lattice_tiles(std::span<const CorRect> rects, const CorMatrix& placement,
                                           const std::optional<CorRect>& cell, double step_x, double step_y);

}  // namespace CorExtract
