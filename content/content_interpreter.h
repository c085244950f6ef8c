// The content-stream interpreter for text extraction: it tokenises a page's (or a Form
// XObject's) content, keeps the graphics, text and colour state, tracks paths only as far as
// clipping needs them, descends into Form XObjects, follows marked content for ActualText and
// hands every shown string to text showing. Nothing is drawn or returned: the characters end
// up in the text assembler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "content/color_spaces.h"
#include "content/inline_images.h"
#include "content/page_layout.h"
#include "content/text_showing.h"
#include "core/font_maps.h"
#include "core/font_types.h"
#include "core/object_text.h"
#include "core/page_boxes.h"

namespace CorExtract {

// A page and this many nested Form levels below it are interpreted; deeper Forms are not.
inline constexpr int32_t kMaxFormDepth = 32;
// Operands kept before an operator. Real operators take at most a few dozen (scn in a DeviceN
// space); when a stream piles up more, the oldest are dropped, since operators read from the top.
inline constexpr size_t kMaxOperandCount = 256;
// q entries kept per content stream; a q beyond this saves nothing and its Q restores nothing.
inline constexpr size_t kMaxGraphicsStateDepth = 512;
// Open marked-content sequences kept per content stream; deeper BDC/BMC are only counted, so
// that their EMC still closes the right sequence.
inline constexpr size_t kMaxMarkedContentDepth = 512;

// Runs one content stream. Parameters marked "or null" stand for an absent value: no initial
// CTM (identity), no page boxes (no initial clip), no further clip, default colours, colour
// spaces (DeviceGray) and render mode (0). `depth` is 0 for a page and one more for each Form
// level; above kMaxFormDepth nothing runs. `work` carries the page's work allowance and reusable
// buffers through every Form level; null gives the run an allowance of its own. `drawer` (or
// null) is the state at the Do that draws a Form: its text state (font, Tc, Tw, Tz, TL, Ts) holds
// in the Form until the Form sets its own, as every reader draws it; the text matrices start anew.
// `gstate_fonts` (or null) gives the fonts that gs selects through ExtGState /Font entries.
void interpret_content(std::span<const uint8_t> content, CorTextAssembler& assembler, const CorFontMaps& fonts,
                       const CorColorSpacesByName& color_spaces,
                       const std::shared_ptr<const CorFormXObjectsByName>& forms, const CorMatrix* initial_ctm,
                       int32_t depth, const CorPageBoxes* page_boxes, const CorRect* further_clip,
                       const uint32_t* fill_color, const uint32_t* stroke_color, const CorColorSpaceDef* fill_space,
                       const CorColorSpaceDef* stroke_space, const int32_t* render_mode, CorPageWork* work = nullptr,
                       const CorGraphicsState* drawer = nullptr, const CorGStateFontsByName* gstate_fonts = nullptr);

}  // namespace CorExtract
