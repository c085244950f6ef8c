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
#include "content/content_resources.h"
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

// Runs a page's content stream with the page's resources. `page_boxes` (or null) clips the run
// to the media box. `work` carries the page's work allowance and reusable buffers through every
// Form level; null gives the run an allowance of its own. A Form drawn by Do runs with the
// resources of its record, in the state of the Do, down to kMaxFormDepth levels below the page.
void interpret_content(std::span<const uint8_t> content, CorTextAssembler& assembler,
                       const CorContentResources& resources, const CorPageBoxes* page_boxes = nullptr,
                       CorPageWork* work = nullptr);

}  // namespace CorExtract
