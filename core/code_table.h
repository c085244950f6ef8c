// Character codes to 32-bit slots: the storage under the per-font code maps (a font's Unicode
// text per code, its glyph widths). Text showing looks a code up in both for every glyph, so the
// codes 0..65535 (every one-byte code, every two-byte code and CID) live in pages of 256 slots
// found by the code's high byte: a look-up is two loads and no hashing, and a simple font's
// table is one page. Pages are shared between copies of a table and copied only when a copy
// writes into one, so copying a map of tens of thousands of codes (a CID collection's Unicode
// map, the base of a CMap's usecmap) costs a few hundred pointer copies instead of a copy of
// every entry. The keys -3..-1 (the width maps' default width and style hints) have slots of
// their own; every other code (negative, or beyond two bytes) lives in an ordered side map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace CorExtract {

// The slot value that means "no entry"; the maps never store it.
inline constexpr uint32_t kAbsentCodeSlot = 0xFFFFFFFF;
// Codes below this are paged; a page covers kCodePageSlots consecutive codes.
inline constexpr uint32_t kPagedCodeLimit = 0x10000;
inline constexpr uint32_t kCodePageSlots = 256;
inline constexpr uint32_t kCodePageShift = 8;
// The keys from kFirstInlineKey to -1 have fixed slots.
inline constexpr int32_t kFirstInlineKey = -3;

struct CorCodePage {
    std::array<uint32_t, kCodePageSlots> slots;
};

struct CorCodeTable {
    // By code >> kCodePageShift; null where no code of that page has an entry. A page shared
    // with another table (use count above one) is copied before it is written.
    std::vector<std::shared_ptr<CorCodePage>> pages;
    std::array<uint32_t, -kFirstInlineKey> inline_keys{kAbsentCodeSlot, kAbsentCodeSlot, kAbsentCodeSlot};
    std::map<int32_t, uint32_t> other_codes;
    size_t count = 0;
};

// The slot of a code that is neither paged nor an inline key; null when it has none.
const uint32_t* find_unpaged_code_slot(const CorCodeTable& table, int32_t code);

// The slot of a code, or null. A slot that exists may still hold kAbsentCodeSlot (a page holds
// all its codes), so callers test the value too.
inline const uint32_t* find_code_slot(const CorCodeTable& table, int32_t code) {
    const auto unsigned_code = static_cast<uint32_t>(code);
    if (unsigned_code < kPagedCodeLimit) {
        const size_t page = unsigned_code >> kCodePageShift;
        if (page >= table.pages.size()) return nullptr;
        const CorCodePage* found = table.pages[page].get();
        return found != nullptr ? &found->slots[unsigned_code & (kCodePageSlots - 1)] : nullptr;
    }
    return find_unpaged_code_slot(table, code);
}

// The slot value of a code, kAbsentCodeSlot when it has none.
inline uint32_t code_slot_value(const CorCodeTable& table, int32_t code) {
    const uint32_t* slot = find_code_slot(table, code);
    return slot != nullptr ? *slot : kAbsentCodeSlot;
}

// Stores a slot value (never kAbsentCodeSlot), replacing the code's previous one.
void store_code_slot(CorCodeTable& table, int32_t code, uint32_t value);
// Removes a code's entry; false when it had none.
bool erase_code_slot(CorCodeTable& table, int32_t code);

// Walks a table's entries in ascending code order: the side map's codes below the inline keys,
// the inline keys, the pages, then the side map's other codes. `code` and `slot` describe the
// current entry; an iterator at the end has no table.
struct CorCodeSlotIterator {
    const CorCodeTable* table = nullptr;
    std::map<int32_t, uint32_t>::const_iterator other;
    int64_t position = 0;  // the next inline key or paged code to look at
    int32_t code = 0;
    uint32_t slot = kAbsentCodeSlot;

    static CorCodeSlotIterator begin(const CorCodeTable& table);
    void advance();
    bool operator==(const CorCodeSlotIterator& other_iterator) const {
        return table == other_iterator.table && (table == nullptr || code == other_iterator.code);
    }
};

// visit(code, slot value) for every entry, in ascending code order.
template <typename Visit>
void for_each_code_slot(const CorCodeTable& table, Visit&& visit) {
    auto other = table.other_codes.begin();
    for (; other != table.other_codes.end() && other->first < kFirstInlineKey; ++other) visit(other->first, other->second);
    for (int32_t key = kFirstInlineKey; key < 0; ++key) {
        const uint32_t value = table.inline_keys[static_cast<size_t>(key - kFirstInlineKey)];
        if (value != kAbsentCodeSlot) visit(key, value);
    }
    for (size_t page = 0; page < table.pages.size(); ++page) {
        const CorCodePage* slots = table.pages[page].get();
        if (slots == nullptr) continue;
        for (uint32_t low = 0; low < kCodePageSlots; ++low) {
            if (slots->slots[low] != kAbsentCodeSlot) {
                visit(static_cast<int32_t>((page << kCodePageShift) | low), slots->slots[low]);
            }
        }
    }
    for (; other != table.other_codes.end(); ++other) visit(other->first, other->second);
}

}  // namespace CorExtract
