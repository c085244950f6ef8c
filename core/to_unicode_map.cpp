/*
 * Implements the out-of-line members of CorToUnicodeMap. set encodes each text into the code's
 * slot, which find in the header decodes back: the empty text as kEmptyTextSlot, one non-negative
 * value inline, and anything else appended to sequences as a length followed by the values.
 */
#include "core/to_unicode_map.h"

#include <algorithm>
#include <stdexcept>

namespace CorExtract {

// Entries go through set in order, so a repeated code keeps its last text.
CorToUnicodeMap::CorToUnicodeMap(std::initializer_list<std::pair<int32_t, std::vector<int32_t>>> entries) {
    for (const auto& [code, values] : entries) set(code, values);
}

std::vector<int32_t> CorToUnicodeMap::at(int32_t code) const {
    const auto text = find(code);
    if (!text) throw std::out_of_range("no to-Unicode entry for the code");
    return std::vector<int32_t>(text->begin(), text->end());
}

void CorToUnicodeMap::set(int32_t code, std::span<const int32_t> values) {
    if (values.empty()) {
        store_code_slot(table, code, kEmptyTextSlot);
        return;
    }
    if (values.size() == 1 && values[0] >= 0) {
        store_code_slot(table, code, static_cast<uint32_t>(values[0]));
        return;
    }
    // A store that would pass kMaxSequenceValues is dropped, and the code keeps whatever entry it
    // had. Example: {0x66, 0x69} into empty sequences gives {2, 0x66, 0x69} and slot
    // kSequenceSlotFlag + 0.
    if (sequences.size() + values.size() + 1 > kMaxSequenceValues) return;
    const size_t index = sequences.size();
    sequences.push_back(static_cast<int32_t>(values.size()));
    sequences.insert(sequences.end(), values.begin(), values.end());
    store_code_slot(table, code, kSequenceSlotFlag + static_cast<uint32_t>(index));
}

bool operator==(const CorToUnicodeMap& a, const CorToUnicodeMap& b) {
    if (a.size() != b.size()) return false;
    bool equal = true;
    // Equal sizes make a one-way lookup enough. for_each cannot stop early, so after a mismatch
    // each remaining visit returns at once.
    a.for_each([&](int32_t code, std::span<const int32_t> text) {
        if (!equal) return;
        const auto other = b.find(code);
        equal = other.has_value() && std::equal(text.begin(), text.end(), other->begin(), other->end());
    });
    return equal;
}

}  // namespace CorExtract
