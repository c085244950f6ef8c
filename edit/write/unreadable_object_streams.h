// Objects stored in object streams that other readers cannot read whole. Such a reader loads an
// object stream whole once a complete cross-reference section points into it, and loses every
// member when one does not parse (while it reads a damaged input through its own repair, which
// takes members one at a time); an update indexed by such a section stores the readable
// members of those streams again as plain objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "edit/write/serialisation.h"

namespace CorExtract {

// The text starts with one complete PDF value that a strict object parser reads: dictionary keys
// are names, every string, array and dictionary is closed, keywords are true, false, null and R.
bool object_value_parses(std::string_view text);

// The length of that value (what follows it, a reader of the member does not read), or 0 when
// the text does not start with one.
size_t parsed_value_length(std::string_view text);

// Appends to `out`, as plain objects, the members of every object stream that `rows` points into
// and one of whose members does not parse, each member that parses and that `rows` locates in
// that stream; their rows then give the plain copies' offsets. Bounded in members and bytes
// written; members past the bounds stay where they are.
void store_members_of_unreadable_object_streams(std::vector<uint8_t>& out, CorPdfDocument& document,
                                                std::map<int32_t, CorXrefRow>& rows);

}  // namespace CorExtract
