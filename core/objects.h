// Indirect objects: read at a cross-reference offset or out of an object stream, cached per
// document.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document.h"
#include "core/object_headers.h"

namespace CorExtract {

// A copy of the object, or the empty record (number = requested) when it cannot be found.
CorPdfObject load_object(CorPdfDocument& document, int32_t number);
// The same object without copying it: the cached record, shared read-only. Never null.
std::shared_ptr<const CorPdfObject> load_object_shared(CorPdfDocument& document, int32_t number);

// Inline dictionaries registered per document; past this an inline dictionary gets no number.
inline constexpr size_t kMaxInlineObjects = 65536;
// The number (below -1) under which load_object_shared returns an object whose dictionary is
// `dict_text`; the same text always gets the same number. 0 when the bound is reached.
int32_t register_inline_object(CorPdfDocument& document, std::string_view dict_text);
// The entries of a resource-kind dictionary (/Font, /ExtGState), as parse_resource_dictionary
// reads them, whose values are references or inline dictionaries, the latter registered as
// inline objects.
CorResourceRefs parse_resource_entries(CorPdfDocument& document, std::string_view dict_text);

// The "stream" keyword of an object whose value starts at `body_start`, before `limit` (the
// "endobj" that ends the body), or npos. The keyword follows the stream's dictionary: that
// dictionary is read with the walk that steps over strings, comments and names as whole values,
// so "stream" inside "(Mainstream report)", "/Upstream" or a comment is never taken for it, and
// an object whose dictionary is followed by anything else holds no stream. A dictionary the
// walk cannot read to its ">>" (a damaged file: a string left open, a nesting too deep) falls
// back to the first "stream" up to the limit, as lenient readers take it.
size_t find_stream_keyword(std::string_view bytes, size_t body_start, size_t limit);
// Where the data of the stream whose "stream" keyword is at `keyword` begins: past the keyword's
// end of line (CR LF, LF, or a CR alone). Spaces and tabs written between the keyword and that
// end of line are stepped over, as pdftotext and mutool step over them; where no end of line
// follows them they are the data's first bytes. The one answer for every reader of stream data
// (the object reader, the repair scan, redaction and the writers all take it from
// locate_object_at).
size_t stream_data_start(std::string_view bytes, size_t keyword);

// Where the parts of the object whose header is at an offset lie in the document's bytes, as
// read_object_at reads them; nothing is copied. `found` is false when no "obj" follows the
// offset closely enough (read_object_at then gives the empty record).
struct CorObjectExtent {
    bool found = false;
    int32_t number = 0;      // the header's number, or the requested one when no header parses
    int32_t generation = 0;
    size_t body_begin = 0;   // the object's value, after "obj" and white space
    size_t body_end = 0;     // the "endobj" that ends it, or the end of the bytes
    size_t stream_keyword = std::string_view::npos;  // the "stream" keyword after its dictionary
    size_t dict_begin = 0;   // its dictionary as the walk read it with the value, when dict_end > 0
    size_t dict_end = 0;
    bool has_stream = false;
    size_t data_begin = 0;   // the stream data, [data_begin, data_end), when has_stream
    size_t data_end = 0;
    // A keyword that would end the object ("endobj", "endstream") was looked for after it and
    // not found: the object runs to the end of the bytes, or to where its /Length alone ends it.
    // Bytes appended behind the file (an incremental update) would end it elsewhere.
    bool open_at_end = false;
    // The end of the bytes its reading looked at: its end, or further where the value had to be
    // read over the "endobj" keywords after it (a damaged value). What lies before it can change
    // how the object reads.
    size_t read_end = 0;
};
CorObjectExtent locate_object_at(CorPdfDocument& document, int32_t requested_number, uint64_t offset);
// The object's text without its stream: up to its "stream" keyword, else its whole body. What
// can refer to other objects, for a stream and any other object alike.
std::string_view object_dictionary_part(std::string_view bytes, const CorObjectExtent& extent);
CorPdfObject read_object_at(CorPdfDocument& document, int32_t requested_number, uint64_t offset);
// The dictionary of an object whose value is `value` (from its first token to the object's end, or
// to its "stream" keyword): the value itself when it is a dictionary, empty when it is anything
// else (a string or an array holding "<<" has no dictionary). One the walk cannot read to its ">>"
// (a damaged file) ends at the ">>" that balances its "<<", and one left open where the object
// ends, as lenient readers take it: its keys up to there are its keys.
std::string value_dictionary(std::string_view value);
CorPdfObject load_compressed_object(CorPdfDocument& document, int32_t number);

// The parts of the file that belong to objects, for the repairs that look for a keyword in the
// bytes ("trailer", "/Root"): one standing there is an object's data (a stream's data, a string or
// any other part of an object's value), not a part of the file's structure. Each object whose
// header the file holds spans its stream's data and its value: its dictionary as the walk reads
// it, else its text up to its "stream" keyword or its "endobj" (a value that no "endobj" ends
// spans nothing, since nothing tells where it would end). A cross-reference stream's dictionary
// is the trailer of its section and spans nothing.
struct CorObjectSpans {
    std::vector<std::pair<size_t, size_t>> spans;  // [begin, end), ascending begin
    std::vector<size_t> reach;                      // reach[k]: the largest end among spans[0..k]
};
CorObjectSpans find_object_spans(CorPdfDocument& document);
bool lies_in_an_object(const CorObjectSpans& spans, size_t position);
void load_object_stream(CorPdfDocument& document, int32_t stream_number);
// The text of the index-th member of a decoded object stream (from its offset to the next larger
// offset of any member, clamped to the data); empty when none is there.
std::string_view object_stream_member_text(const CorObjectStream& objects, size_t index);
bool object_has_content(const CorPdfObject& object);

}  // namespace CorExtract
