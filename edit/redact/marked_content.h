// Property lists of marked content as redaction sees them: the entries that stand in for the
// text of their content (/ActualText, and /Alt and /E, which readers also take as its text)
// must go when any of that content's glyphs goes, or the removed text would survive there.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace CorExtract {

struct CorPdfDocument;

// Indirect property lists with replacement text, by object number, as the marked content of a
// redaction used them: `stripped` by sequences that lost a glyph, `kept` by sequences that kept
// them all. A list only sequences that lost a glyph used can lose its replacement text too.
struct CorPropertyListUse {
    std::set<int32_t> stripped;
    std::set<int32_t> kept;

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

// The property list named `name` in the /Properties of a resources dictionary (reached through a
// reference or inline), or "" when there is none. *object_number is the list's own object number
// when it is an indirect object, else 0.
std::string find_property_list(CorPdfDocument& document, std::string_view resources_text, std::string_view name,
                               int32_t* object_number);

}  // namespace CorExtract
