// Shared helpers of the core tests: open a document from text.
#pragma once

#include <memory>
#include <string_view>

#include "core/document_open.h"
#include "tests/support/pdf_builder.h"

namespace CorTest {

inline std::shared_ptr<CorExtract::CorPdfDocument> open_text(std::string_view text) {
    return CorExtract::open_document_from_bytes(to_bytes(text));
}

}  // namespace CorTest
