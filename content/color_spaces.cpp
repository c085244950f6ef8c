/*
 * Turns the colour-space values of a resources dictionary (names, indirect references, arrays and
 * ICC streams) into CorColorSpaceDef records. load_color_space_resources reads the /ColorSpace
 * dictionary under the document's object lock and parses each entry through parse_color_space. It
 * passes the dictionary's own entries along, so a non-device name can resolve to another entry.
 * parse_color_space, parse_color_space_object and the array readers call one another, and each
 * nested lookup raises depth, so cycles end at kMaxColorSpaceDepth with an Unknown record. ICC
 * streams are classed by /N; Separation and DeviceN also record their alternate space and read
 * their tint transform.
 */
#include "content/color_spaces.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>

#include "content/color_functions.h"
#include "content/icc_profile.h"
#include "core/dictionary_tokenizer.h"
#include "core/document.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"

namespace CorExtract {
namespace {

bool is_positive_finite(float value) { return std::isfinite(value) && value > 0; }

// Caps large counts at kMaxColorComponents; the callers pass only counts of 1 or more.
int32_t cap_component_count(int32_t count) { return std::min(count, kMaxColorComponents); }

// The /N of an ICC stream dictionary or of an inline ICCBased dictionary.
int32_t read_icc_component_count(std::string_view dict_text) { return get_int_value(dict_text, "/N", 0); }

// Returns the referenced object's own record when it resolved to a gray, RGB, CMYK or ICC family,
// otherwise an IccBased record with the resolved count or 3. An inline dictionary maps /N 1, 3 and
// 4 to the device families and other positive counts to IccBased; a missing /N gives 3 components.
CorColorSpaceDef parse_icc_based_array(const std::vector<std::string>& elements, CorPdfDocument* document,
                                       const CorColorSpaceEntries* entries, int32_t depth) {
    CorColorSpaceDef start = make_color_space(CorColorFamily::IccBased, 0);
    if (elements.size() < 2) {
        start.components = 3;
        return start;
    }
    int32_t number = 0;
    if (parse_ref_text(elements[1], number) && number > 0) {
        CorColorSpaceDef resolved = parse_color_space_object(number, document, entries, depth + 1);
        if (resolved.components > 0) start.components = resolved.components;
        switch (resolved.family) {
            case CorColorFamily::Gray:
            case CorColorFamily::Rgb:
            case CorColorFamily::Cmyk:
            case CorColorFamily::IccBased:
                return resolved;
            default:
                break;
        }
        if (start.components <= 0) start.components = 3;
        return start;
    }
    const std::string& second = elements[1];
    // Neither a reference nor an inline dictionary: an IccBased record of 3 components, as when
    // the array has no second element.
    if (second.size() < 2 || second.compare(0, 2, "<<") != 0) {
        start.components = 3;
        return start;
    }
    const int32_t n = read_icc_component_count(second);
    if (n == 1) return make_color_space(CorColorFamily::Gray, 1);
    if (n == 3) return make_color_space(CorColorFamily::Rgb, 3);
    if (n == 4) return make_color_space(CorColorFamily::Cmyk, 4);
    start.components = n >= 1 ? cap_component_count(n) : 3;
    return start;
}

// The alternate space and tint transform shared by Separation and DeviceN.
void read_alternate_and_tint(const std::vector<std::string>& elements, CorPdfDocument* document,
                             const CorColorSpaceEntries* entries, int32_t depth, CorColorSpaceDef& space) {
    if (elements.size() < 3) return;
    const CorColorSpaceDef alternate = parse_color_space(elements[2], document, entries, depth + 1);
    space.base_family = alternate.family;
    space.base_components = alternate.components;
    if (elements.size() < 4) return;
    const int32_t outputs =
        space.base_components > 0 ? space.base_components : family_component_count(space.base_family);
    resolve_function(elements[3], document, space.components, outputs, space, depth + 1);
}

CorColorSpaceDef parse_color_space_array(std::string_view text, CorPdfDocument* document,
                                         const CorColorSpaceEntries* entries, int32_t depth) {
    // An empty array yields the Unknown record; otherwise the name in the first element picks the
    // family.
    const std::vector<std::string> elements = split_array_elements(text);
    if (elements.empty()) return {};
    const std::string name = parse_name_text(elements[0]);

    if (name == "ICCBased") return parse_icc_based_array(elements, document, entries, depth);
    if (name == "Lab") {
        CorColorSpaceDef space = make_color_space(CorColorFamily::Lab, 3);
        float x = 0, y = 0, z = 0;
        // The white point replaces D50 only when all three values are positive and finite.
        if (elements.size() >= 2 && read_white_point(elements[1], x, y, z) && is_positive_finite(x) &&
            is_positive_finite(y) && is_positive_finite(z)) {
            space.white_point = {x, y, z};
        }
        return space;
    }
    if (name == "Separation") {
        CorColorSpaceDef space = make_color_space(CorColorFamily::Separation, 1);
        read_alternate_and_tint(elements, document, entries, depth, space);
        return space;
    }
    if (name == "DeviceN") {
        CorColorSpaceDef space = make_color_space(CorColorFamily::DeviceN, 1);
        if (elements.size() >= 2) {
            const std::string_view names = trim_view(elements[1]);
            if (!names.empty() && names[0] == '[') {
                int32_t count = 0;
                // Counts colorant names and stops at 32: [/Cyan /Magenta] gives 2, and a list with
                // no names keeps 1.
                for (const std::string& colorant : split_array_elements(names)) {
                    if (!parse_name_text(colorant).empty()) ++count;
                    if (count >= kMaxColorComponents) break;
                }
                if (count >= 1) space.components = count;
            }
        }
        read_alternate_and_tint(elements, document, entries, depth, space);
        return space;
    }
    // Only the base (elements[1]) is read; the space itself takes one operand, the index.
    if (name == "Indexed" || name == "I") {
        CorColorSpaceDef space = make_color_space(CorColorFamily::Indexed, 1);
        if (elements.size() >= 2) {
            const CorColorSpaceDef base = parse_color_space(elements[1], document, entries, depth + 1);
            space.base_family = base.family;
            space.base_components = base.components;
        }
        return space;
    }
    // Without an underlying space a pattern takes no colour operands; with one, it takes as many
    // as that space.
    if (name == "Pattern") {
        CorColorSpaceDef space = make_color_space(CorColorFamily::Pattern, 0);
        if (elements.size() >= 2) {
            const CorColorSpaceDef underlying = parse_color_space(elements[1], document, entries, depth + 1);
            space.base_family = underlying.family;
            space.base_components = underlying.components;
            space.components = underlying.components;
        }
        return space;
    }
    // [/CalRGB << ... >>], [/DeviceRGB] and the like: the family alone, the dictionary unread.
    return color_space_from_name(name);
}

}  // namespace

CorColorSpaceDef make_color_space(int32_t family, int32_t components) {
    CorColorSpaceDef space;
    space.family = family;
    // A negative count takes the family's own: make_color_space(Cmyk, -1) has 4 components.
    space.components = components < 0 ? family_component_count(family) : components;
    return space;
}

int32_t family_component_count(int32_t family) {
    switch (family) {
        case CorColorFamily::Gray:
            return 1;
        case CorColorFamily::Rgb:
        case CorColorFamily::Lab:
            return 3;
        case CorColorFamily::Cmyk:
            return 4;
        default:
            return 0;
    }
}

CorColorSpaceDef color_space_from_name(std::string_view name) {
    if (name == "DeviceGray" || name == "G" || name == "CalGray") return make_color_space(CorColorFamily::Gray, 1);
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") return make_color_space(CorColorFamily::Rgb, 3);
    if (name == "Lab") return make_color_space(CorColorFamily::Lab, 3);
    if (name == "DeviceCMYK" || name == "CMYK") return make_color_space(CorColorFamily::Cmyk, 4);
    if (name == "Pattern") return make_color_space(CorColorFamily::Pattern, 0);
    return {};
}

// A name is matched against the device names before the resource entries, so an entry named
// DeviceRGB cannot replace the device space. Other names are looked up in `entries` one level
// deeper. Text that is not a name, a reference or an array gives Unknown.
CorColorSpaceDef parse_color_space(std::string_view value_text, CorPdfDocument* document,
                                   const CorColorSpaceEntries* entries, int32_t depth) {
    // Names that name each other, reference chains and bases of bases all pass through here.
    if (depth > kMaxColorSpaceDepth) return {};
    const std::string_view text = trim_view(value_text);
    if (text.empty()) return {};

    if (text[0] == '/') {
        const std::string name = parse_name_text(text);
        CorColorSpaceDef named = color_space_from_name(name);
        if (named.family != CorColorFamily::Unknown) return named;
        if (entries != nullptr) {
            auto found = entries->find(name);
            // Example: /CS0 with entries["CS0"] = "[/ICCBased 7 0 R]" parses that array at depth +
            // 1.
            if (found != entries->end()) return parse_color_space(found->second, document, entries, depth + 1);
        }
        return {};
    }
    int32_t number = 0;
    int32_t generation = 0;
    if (parse_ref(text, number, generation) && number > 0) {
        return parse_color_space_object(number, document, entries, depth + 1);
    }
    if (text[0] == '[') return parse_color_space_array(text, document, entries, depth);
    return {};
}

// An object with a stream and a positive /N is an ICC profile: 1 gives Gray, 4 CMYK, and other
// counts IccBased capped at 32. For 3, an IccBased record is made and the profile bytes (decoded,
// else raw) are passed with it to parse_icc_profile.
CorColorSpaceDef parse_color_space_object(int32_t object_number, CorPdfDocument* document,
                                          const CorColorSpaceEntries* entries, int32_t depth) {
    if (document == nullptr || object_number <= 0 || depth > kMaxColorSpaceDepth) return {};
    // Shared, not copied: an ICC stream can be large.
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, object_number);

    if (object->has_stream && !object->dict_text.empty()) {
        const int32_t n = read_icc_component_count(object->dict_text);
        if (n == 1) return make_color_space(CorColorFamily::Gray, 1);
        if (n == 3) {
            CorColorSpaceDef space = make_color_space(CorColorFamily::IccBased, 3);
            if (!object->stream.empty()) {
                const std::span<const uint8_t> raw(object->stream);
                const std::vector<uint8_t> decoded = decode_stream(raw, object->dict_text, document);
                parse_icc_profile(decoded.empty() ? raw : std::span<const uint8_t>(decoded), space);
            }
            return space;
        }
        if (n == 4) return make_color_space(CorColorFamily::Cmyk, 4);
        if (n >= 1) return make_color_space(CorColorFamily::IccBased, cap_component_count(n));
    }
    // With no stream or no positive /N, the object's value text is parsed as a colour space, then
    // its dictionary text.
    const std::string_view value = trim_view(object->value_text);
    if (!value.empty()) return parse_color_space(value, document, entries, depth + 1);
    const std::string_view dict = trim_view(object->dict_text);
    if (!dict.empty()) return parse_color_space(dict, document, entries, depth + 1);
    return {};
}

// Entries replace same-named spaces already in the map and leave the others in place; empty names
// or values are skipped. The mutex is recursive, so calls made below can take it again on this
// thread.
void load_color_space_resources(CorPdfDocument& document, std::string_view resources_text,
                                CorColorSpacesByName& color_spaces) {
    if (resources_text.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);

    std::string dictionary;
    get_dict_value(document, resources_text, "/ColorSpace", dictionary);
    if (dictionary.empty()) return;

    // The names as every resource kind reads them; `entries` resolves the names the spaces
    // give one another.
    const CorColorSpaceEntries entries = parse_dict_entries(dictionary);
    for (const auto& [name, value] : parse_resource_dictionary(dictionary)) {
        if (name.empty() || value.empty()) continue;
        color_spaces[name] = parse_color_space(value, &document, &entries, 0);
    }
}

CorColorSpaceDef lookup_color_space(const CorColorSpacesByName& color_spaces, std::string_view name,
                                    const CorColorSpaceDef& current) {
    CorColorSpaceDef named = color_space_from_name(name);
    if (named.family != CorColorFamily::Unknown) return named;
    auto found = color_spaces.find(std::string(name));
    if (found != color_spaces.end()) return found->second;
    return current;
}

// Values past the third are ignored; the Lab reader also requires all three to be positive and
// finite.
bool read_white_point(std::string_view dict_text, float& x, float& y, float& z) {
    if (dict_text.size() < 2 || dict_text.compare(0, 2, "<<") != 0) return false;
    const CorColorSpaceEntries entries = parse_dict_entries(dict_text);
    auto found = entries.find("WhitePoint");
    if (found == entries.end()) return false;
    const std::vector<float> values = parse_number_array(found->second);
    if (values.size() < 3) return false;
    x = values[0];
    y = values[1];
    z = values[2];
    return true;
}

}  // namespace CorExtract
