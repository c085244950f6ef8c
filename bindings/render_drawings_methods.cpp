#include "bindings/render_drawings_methods.h"

#include <pybind11/stl.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pdfium/drawings_list.h"
#include "pdfium/page_render.h"
#include "platform/file_access.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// The sample buffer is kept per thread between calls: fresh multi-megabyte buffers cost page
// faults on every call once the heap has grown. Buffers larger than this are not kept.
constexpr size_t kMaxKeptSampleBytes = size_t{64} << 20;

// The bytes the PDFium layer reads for this document. A Document opened from bytes gives its
// copy. One opened from a path gives nothing (the layer loads the file, and reuses what it
// loaded from call to call) while the file is still the one the document read; once the file
// has been changed or replaced, the document's own copy, so that what is rendered or listed is
// always what the document opened.
std::string_view pdfium_source_bytes(const PyCorDocument& document) {
    if (!document.data.empty()) return {document.data.data(), document.data.size()};
    CorPlatform::FileIdentity now;
    if (CorPlatform::query_file_identity(document.path.c_str(), now) && now == document.doc->file_identity) return {};
    return document_bytes(*document.doc);
}

}  // namespace

py::dict render_page_to_dict(const PyCorDocument& document, int32_t page_index, float scale, const py::object& clip) {
    if (!(scale > 0)) throw std::runtime_error("scale must be > 0");
    std::array<float, 4> clip_rect{};
    const bool clipped = !clip.is_none();
    if (clipped) clip_rect = clip.cast<std::array<float, 4>>();

    thread_local RenderedImage image;  // reset by every rendering
    std::string message;
    const std::string_view data = pdfium_source_bytes(document);
    if (!render_page_to_bytes(document.path, data, page_index, scale, clipped ? clip_rect.data() : nullptr, image,
                              &message))
        throw std::runtime_error("render_page_to_bytes failed: " + message);

    py::dict result;
    result["width"] = image.width;
    result["height"] = image.height;
    result["channels"] = image.channels;
    result["stride"] = image.stride;
    result["samples"] = py::bytes(reinterpret_cast<const char*>(image.samples.data()), image.samples.size());
    if (image.samples.capacity() > kMaxKeptSampleBytes) image.samples = {};
    return result;
}

py::list get_drawings(const PyCorDocument& document, int32_t page_index) {
    // A Document opened from bytes has no file to read drawings from (its path is only the
    // "<memory>" marker, which must not open a file of that name).
    if (!document.data.empty()) return py::list();
    return build_drawings_list(document.path, pdfium_source_bytes(document), page_index);
}

}  // namespace CorExtract
