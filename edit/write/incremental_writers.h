// Incremental updates: new and changed objects appended behind a PDF's unchanged bytes, with a
// cross-reference section for exactly those objects and a trailer that links back to the
// previous section. Nothing of the input is rewritten in place, except that the page writers
// blank, at unchanged length, the data of streams that their update leaves unreachable (see
// superseded_streams.h), so that text a redaction removed cannot be read back from them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "edit/write/deflate.h"

namespace CorExtract {

// Why no page of a document can be updated when its pages were read from loose content streams
// (no page tree could be followed): no page object has a /Contents an update could replace.
inline constexpr std::string_view kNoPageObjects =
    "the document has no page objects (its pages were found only as content streams)";

// Object number -> a complete indirect object as text ("N G obj ... endobj").
using ObjectTextMap = std::map<int32_t, std::string>;
// Page index -> the page's new, unencoded content.
using PageContentMap = std::map<int32_t, std::vector<uint8_t>>;
// Object number of an existing stream (a rewritten Form XObject) -> its new, unencoded data.
using ReplacedStreamMap = std::map<int32_t, std::vector<uint8_t>>;

// A stream object that an update adds, by its number (above every number of the file): its
// dictionary, whose /Length the writer sets and whose /Filter it drops, and its unencoded data.
struct CorNewStream {
    std::string dictionary;
    std::vector<uint8_t> data;
};
using NewStreamMap = std::map<int32_t, CorNewStream>;

// The file with the modified objects (replacing their earlier versions) and the new objects
// (numbers above every number of the file) appended; empty on failure. A modified object that
// is a stream in the file while its text holds none is refused (its data would be lost), and
// described in `failure` when given.
std::vector<uint8_t> save_objects_incremental_to_bytes(CorPdfDocument& document, const ObjectTextMap& modified_objects,
                                                       const ObjectTextMap& new_objects,
                                                       std::string* failure = nullptr);

// Gives each listed page a new content stream and rewrites the listed Form streams. `out` is
// the updated file, or empty on failure. A failure that concerns one page or the document as a
// whole (an encrypted document, a /Contents entry that cannot be replaced unambiguously, an
// object that is not what the update takes it for: a page object that is a stream, a /Contents
// naming an object stream, a cross-reference stream, an image or the catalog, a replaced
// stream of such a kind, a modified stream written without its data; a document too large to
// tell which old content is still drawn) is described in `failure` when given; the other failures (nothing to write, no previous
// cross-reference section, no catalog) leave it empty. `modified_objects` (when given) are
// further existing objects that the update replaces, texts as for
// save_objects_incremental_to_bytes; the strings of their earlier versions are blanked. A page
// or replaced stream listed there is written once, with the dictionary of its listed text.
// `new_streams` (when given) are added as they are numbered; the pages' new content streams are
// numbered above them.
void save_multiple_pages_content_incremental_to_bytes(CorPdfDocument& document, std::vector<uint8_t>& out,
                                                      const PageContentMap& page_contents,
                                                      const ReplacedStreamMap& replaced_streams,
                                                      std::string* failure = nullptr,
                                                      const ObjectTextMap* modified_objects = nullptr,
                                                      const NewStreamMap* new_streams = nullptr);

// Written bytes (an update, or a whole file) put at output_pdf (UTF-8 path) through a temporary
// file renamed over it, so a failed write leaves any existing file as it was. True when the file
// was written; for an empty path or a file that cannot be written, `failure` holds the operating
// system's reason.
bool write_output_file(const std::string& output_pdf, const std::vector<uint8_t>& bytes,
                       std::string* failure = nullptr);

// /ID and /Info of the newest trailer the reader kept, and /XRefStm when that section is a
// cross-reference stream, as text to go into the trailer of an update linked to it (each entry
// after a space); empty when no "startxref" gave the newest section.
std::string carry_trailer_entries(const CorPdfDocument& document);
// /ID and /Info of a trailer dictionary (first-level entries only), as carry_trailer_entries
// writes them.
std::string carried_trailer_entries(std::string_view trailer_dict);

// The page dictionary with the value of its own /Contents entry replaced; with a /Contents
// entry added when it has none. Empty when the dictionary has a /Contents entry whose value
// cannot be delimited, or more than one: writing a second entry beside it could let a reader
// take the old one.
std::string replace_contents_value(std::string_view dict_text, std::string_view replacement);
// The dictionary with " /Contents value " inserted before its last ">>"; unchanged when it
// has no ">>".
std::string append_contents_entry(std::string_view dict_text, std::string_view value);

}  // namespace CorExtract
