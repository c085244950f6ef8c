// Text extraction's run of a page's content: the content walk (content_walk.h) with text
// extraction as its consumer, which turns every placed glyph into characters of the text
// assembler and follows marked content for ActualText. Nothing is drawn or returned: the
// characters end up in the text assembler.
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

// Runs a page's content stream with the page's resources. `page_boxes` (or null) clips the run
// to the media box. `work` carries the page's work allowance and reusable buffers through every
// Form level; null gives the run an allowance of its own. A Form drawn by Do runs with the
// resources of its record, in the state of the Do, down to kMaxFormDepth levels below the page.
void interpret_content(std::span<const uint8_t> content, CorTextAssembler& assembler,
                       const CorContentResources& resources, const CorPageBoxes* page_boxes = nullptr,
                       CorPageWork* work = nullptr);

}  // namespace CorExtract
