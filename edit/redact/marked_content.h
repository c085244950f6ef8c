// Property lists of marked content as redaction sees them: the entries that stand in for the
// text of their content (/ActualText, and /Alt and /E, which readers also take as its text)
// must go when any of that content's glyphs goes, or the removed text would survive there.
#pragma once

#include <cstdint>
#include <compare>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

struct CorPdfDocument;

// Where a named property list is written in the file: in the dictionary of object `holder`,
// reached through the inline dictionaries whose keys `path` lists (empty: the holder is the list
// itself, an indirect object).
struct CorPropertyListPlace {
    int32_t holder = 0;
    std::vector<std::string> path;
    auto operator<=>(const CorPropertyListPlace&) const = default;
};

// Named property lists with replacement text, by place, as the marked content of a redaction
// used them: `stripped` by sequences that lost a glyph, `kept` by sequences that kept them all.
// A list only sequences that lost a glyph used can lose its replacement text too.
struct CorPropertyListUse {
    std::set<CorPropertyListPlace> stripped;
    std::set<CorPropertyListPlace> kept;

    void merge(const CorPropertyListUse& other) {
        stripped.insert(other.stripped.begin(), other.stripped.end());
        kept.insert(other.kept.begin(), other.kept.end());
    }
};

// Whether the property list has /ActualText, /Alt or /E at its first level (a list that does not
// parse counts as having them when those names occur in it at all).
bool has_replacement_text(std::string_view dict_text);
// The property list without those entries, its other entries as written. A list that does not
// parse gives an empty dictionary.
std::string remove_replacement_text(std::string_view dict_text);

// `name` is a name as content reads it, # escapes decoded.
// The property list named `name` in a resources dictionary's /Properties dictionary (as the
// resources give it: content/content_resources.h), or "" when there is none. *object_number is
// the list's own object number when it is an indirect object, else 0.
std::string find_property_list(CorPdfDocument& document, std::string_view properties, std::string_view name,
                               int32_t* object_number);

// The place of the list named `name` in the /Properties of the resources of object `owner` (a
// page, whose resources may come from the Pages nodes above it, or a Form). False when it
// cannot be told; *owner_has_resources says whether the owner (or, for a page, a node above
// it) has resources at all (a Form without them uses those of whoever draws it).
bool locate_property_list(CorPdfDocument& document, int32_t owner, bool is_page, std::string_view name,
                          CorPropertyListPlace& place, bool& owner_has_resources);

// The dictionary text with the replacement text removed from the list at `path` (keys of
// inline dictionaries, one level each); empty when the path does not lead to a dictionary.
std::string remove_replacement_text_at(std::string_view dict_text, std::span<const std::string> path);

}  // namespace CorExtract
