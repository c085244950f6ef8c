// A font's character codes to the Unicode code points each stands for (for the CID CMaps, to one
// CID). An entry may hold no code point at all: the code then has no text of its own (a
// cluster's further glyph whose text the first one carries), which is not the same as having no
// entry. Most entries are one non-negative value, kept in the code's slot itself; longer (and
// negative) texts are kept in a side array the slot points into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/code_table.h"

namespace CorExtract {

struct CorDeferredFontMaps;

// Slot values: below kSequenceSlotFlag the one value itself; kEmptyTextSlot the empty text;
// otherwise kSequenceSlotFlag plus the index in `sequences` of a length followed by the values.
inline constexpr uint32_t kSequenceSlotFlag = 0x80000000;
inline constexpr uint32_t kEmptyTextSlot = 0xFFFFFFFE;
// Values the side array may hold. Every writer is bounded far below it (a CMap by its work
// budget, the other sources by the 65,536 codes they fill); stores past it are dropped.
inline constexpr size_t kMaxSequenceValues = size_t{1} << 30;

struct CorToUnicodeMap {
    CorCodeTable table;
    std::vector<int32_t> sequences;
    // The font program completions this map still waits for (see content/deferred_font_maps.h);
    // null for a complete map.
    std::shared_ptr<CorDeferredFontMaps> deferred;

    CorToUnicodeMap() = default;
    CorToUnicodeMap(std::initializer_list<std::pair<int32_t, std::vector<int32_t>>> entries);

    // The code's text (possibly empty), or nullopt when the code has no entry.
    std::optional<std::span<const int32_t>> find(int32_t code) const {
        const uint32_t* slot = find_code_slot(table, code);
        if (slot == nullptr || *slot == kAbsentCodeSlot) return std::nullopt;
        // The inline value is the slot's own bits: a uint32_t read as its signed counterpart.
        if (*slot < kSequenceSlotFlag) return std::span<const int32_t>(reinterpret_cast<const int32_t*>(slot), 1);
        if (*slot == kEmptyTextSlot) return std::span<const int32_t>();
        const size_t index = *slot - kSequenceSlotFlag;
        return std::span<const int32_t>(sequences.data() + index + 1, static_cast<size_t>(sequences[index]));
    }
    bool contains(int32_t code) const { return code_slot_value(table, code) != kAbsentCodeSlot; }
    // A copy of the code's text; throws std::out_of_range when the code has no entry.
    std::vector<int32_t> at(int32_t code) const;
    size_t size() const { return table.count; }
    bool empty() const { return table.count == 0; }

    // Replaces the code's entry.
    void set(int32_t code, std::span<const int32_t> values);
    void set(int32_t code, std::initializer_list<int32_t> values) {
        set(code, std::span<const int32_t>(values.begin(), values.size()));
    }
    bool erase(int32_t code) { return erase_code_slot(table, code); }

    // visit(code, text) for every entry, in ascending code order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for_each_code_slot(table, [&](int32_t code, uint32_t) { visit(code, *find(code)); });
    }

    // The entries as (code, text) pairs, in ascending code order.
    struct const_iterator {
        const CorToUnicodeMap* map = nullptr;
        CorCodeSlotIterator slots;
        std::pair<int32_t, std::span<const int32_t>> operator*() const { return {slots.code, *map->find(slots.code)}; }
        const_iterator& operator++() {
            slots.advance();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return slots == other.slots; }
    };
    const_iterator begin() const { return {this, CorCodeSlotIterator::begin(table)}; }
    const_iterator end() const { return {this, CorCodeSlotIterator{}}; }
};

// Equal entries; `deferred` is not compared.
bool operator==(const CorToUnicodeMap& a, const CorToUnicodeMap& b);

// The CID of a code in a map of codes to CIDs (a CID CMap read into a CorToUnicodeMap): its one
// non-negative value; 0, the .notdef glyph, for a code the map gives none, as other readers take it.
inline int32_t cid_of_code(const CorToUnicodeMap& cids, int32_t code) {
    const auto found = cids.find(code);
    return found && found->size() == 1 && (*found)[0] >= 0 ? (*found)[0] : 0;
}

}  // namespace CorExtract
