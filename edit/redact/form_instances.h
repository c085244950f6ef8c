// Instances of Form XObjects. A Form is one stream however many times it is drawn, so a
// redaction that removes glyphs from one drawing must not rewrite it in place: every drawing
// that loses something gets a stream of its own (an instance: the Form rewritten for that
// drawing's placement, text state and rectangles), and the content that draws it names that
// instance under a name of its own. Drawings that lose exactly the same thing share one
// instance; drawings that lose nothing keep the original Form. The original is overwritten only
// when nothing in the document still draws it (see drawn_forms.h): then one of its instances
// takes its object number, and the drawings of that instance keep their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <compare>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace CorExtract {

// Where a rewritten stream names an instance: the name operand of a Do at [at, at + length) of
// its output, and the instance (an index into the list the instance belongs to).
struct CorInstanceSlot {
    size_t at = 0;
    size_t length = 0;
    size_t instance = 0;
};

// An original Form that a rewritten stream draws unchanged (its drawing lost nothing, or it was
// not followed), with the resources it takes from its drawer when it has none of its own ("" when
// it has its own).
struct CorKeptDrawing {
    int32_t form_number = 0;
    std::string inherited_resources;
    auto operator<=>(const CorKeptDrawing&) const = default;
};

// One instance: the Form's content as rewritten for its drawings.
struct CorFormInstance {
    int32_t form_number = 0;
    std::string content;
    std::vector<CorInstanceSlot> slots;  // in content order
    // The resources a Form without its own takes from its drawer; "" when it has its own.
    std::string inherited_resources;
    std::set<CorKeptDrawing> kept;
};

// A list of instances with identical ones stored once. Nested instances are added before the
// instances that draw them, so a slot always names an earlier entry.
struct CorFormInstances {
    std::vector<CorFormInstance> list;
    std::unordered_map<uint64_t, std::vector<size_t>> by_hash;

    // The index of an instance equal to `instance` (same Form, content, slots and inherited
    // resources), added when there is none.
    size_t add(CorFormInstance&& instance);
};

}  // namespace CorExtract
