// Blanking the data of streams that an update supersedes. An incremental update appends the new
// versions of objects and leaves the old ones in the file, where anyone can read them back; a
// redaction cannot allow that. So, in the copy of the input that the update is appended to, the
// data of every stream version that nothing in the new revision reaches is overwritten with
// filler of the same length: no offset moves, every cross-reference section stays valid, and
// older revisions (the file cut at an earlier %%EOF) show blank content instead of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "edit/write/reachable_objects.h"

namespace CorExtract {

// Whitespace of a PDF content stream, a valid empty content for any reader. Under a plain
// /FlateDecode filter the filler is a zlib stream of stored blocks holding spaces (when the
// data is long enough for one), so readers of an older revision find valid data there too.
void fill_stream_data(std::span<uint8_t> data, std::string_view stream_dict_text);

// Overwrites, in `file` (a copy of the document's bytes, the same length), the data of:
//   - every version in the file of each stream of replaced_streams (their new data comes with
//     the update, and every reader of the new revision takes that);
//   - every content stream that a page of rewritten_pages names in its /Contents, now or in an
//     earlier version of the page object (kept in an object stream included): all its versions,
//     except the one the new revision reads while the new revision still reaches it (`reachable`,
//     see reachable_objects.h), whatever its dictionary says it is. A version that is an object
//     stream, a cross-reference stream or an image is never overwritten for a page's sake, and
//     nor is the current version of a stream that objects of the file are read from.
// A version is blanked only where its data lies clear of every object of the new revision that
// it does not belong to, so data that merely looks like an object header is never touched.
// False when an object has more versions in the file than can be blanked, or when the walk of
// `reachable` did not complete (the update must then not be written); *blanked_count (when
// given) is the number of stream versions blanked.
bool blank_superseded_streams(CorPdfDocument& document, std::span<uint8_t> file,
                              const std::vector<int32_t>& rewritten_pages, const std::vector<int32_t>& replaced_streams,
                              const CorReachableObjects& reachable, size_t* blanked_count = nullptr);

// Overwrites, in `file`, every version of each object of `numbers` (objects an update modifies)
// so that no string of it can be read back: the contents of its literal and hexadecimal strings
// become spaces, their delimiters stay; of a stream, only its dictionary is touched. Versions are
// found and checked as above, with the same limit on their number. Versions kept as members of
// object streams (of any revision) are blanked too, in the decoded data of their stream,
// written back at the length of its old encoding when it is unfiltered or plain Flate (other
// encodings are left as they are); the versions of `replaced_streams` are not, being overwritten
// whole.
bool blank_superseded_objects(CorPdfDocument& document, std::span<uint8_t> file, const std::vector<int32_t>& numbers,
                              const std::vector<int32_t>& replaced_streams, size_t* blanked_count = nullptr);

// Writes into `out`, filling it exactly, a zlib stream that inflates to `data` followed by
// spaces: `data` deflated, then stored blocks of spaces, the last one final. False (with `out`
// as it was) when `data` does not compress into that length.
bool write_zlib_at_length(std::span<uint8_t> out, std::span<const uint8_t> data);

// The contents of every literal and hexadecimal string in the text become spaces, at the same
// length; delimiters, names, numbers and dictionaries stay.
void blank_string_contents(std::span<uint8_t> text);

// The decoded data of object stream `stream_number` (`data` itself when have_data, else the
// stream as the document decoded it) with the strings of member `member` blanked; false when the
// member is not found there.
bool blank_object_stream_member_strings(CorPdfDocument& document, int32_t stream_number, int32_t member,
                                        std::vector<uint8_t>& data, bool have_data);

}  // namespace CorExtract
