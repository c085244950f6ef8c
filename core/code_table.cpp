/*
 * Implements the code table's storage. store_code_slot and erase_code_slot send each code to its
 * page, to an inline key slot or to the side map, and keep count equal to the number of slots not
 * holding kAbsentCodeSlot. CorCodeSlotIterator walks in the same order as for_each_code_slot,
 * giving one entry per advance() call.
 */
#include "core/code_table.h"

namespace CorExtract {
namespace {

// Only -3, -2 and -1 qualify.
bool is_inline_key(int32_t code) { return code >= kFirstInlineKey && code < 0; }

uint32_t& inline_key_slot(CorCodeTable& table, int32_t code) {
    return table.inline_keys[static_cast<size_t>(code - kFirstInlineKey)];
}

// The page of a paged code, made and owned by this table alone, ready to be written.
CorCodePage& writable_page(CorCodeTable& table, uint32_t code) {
    // A code's high byte picks its page. For example, code 0x1234 gives index 18, so the vector
    // grows to 19 entries and the new ones are null.
    const size_t index = code >> kCodePageShift;
    if (index >= table.pages.size()) table.pages.resize(index + 1);
    std::shared_ptr<CorCodePage>& page = table.pages[index];
    if (page == nullptr) {
        page = std::make_shared<CorCodePage>();
        // A new page starts with every slot absent, so count rises only as codes are written into
        // it.
        page->slots.fill(kAbsentCodeSlot);
    } else if (page.use_count() > 1) {
        // Shared with a copy of this table: the copy keeps the old page.
        page = std::make_shared<CorCodePage>(*page);
    }
    return *page;
}

}  // namespace

const uint32_t* find_unpaged_code_slot(const CorCodeTable& table, int32_t code) {
    if (is_inline_key(code)) return &table.inline_keys[static_cast<size_t>(code - kFirstInlineKey)];
    const auto found = table.other_codes.find(code);
    return found != table.other_codes.end() ? &found->second : nullptr;
}

void store_code_slot(CorCodeTable& table, int32_t code, uint32_t value) {
    const auto unsigned_code = static_cast<uint32_t>(code);
    uint32_t* slot = nullptr;
    // A negative code cast to unsigned is at least 0x80000000, so it never takes the paged branch.
    if (unsigned_code < kPagedCodeLimit) {
        // The low byte picks the slot: code 0x1234 goes to slot 0x34 of page 0x12.
        slot = &writable_page(table, unsigned_code).slots[unsigned_code & (kCodePageSlots - 1)];
    } else if (is_inline_key(code)) {
        slot = &inline_key_slot(table, code);
    } else {
        const auto [entry, inserted] = table.other_codes.try_emplace(code, kAbsentCodeSlot);
        slot = &entry->second;
    }
    // Overwriting a present code leaves count unchanged.
    if (*slot == kAbsentCodeSlot) ++table.count;
    *slot = value;
}

CorCodeSlotIterator CorCodeSlotIterator::begin(const CorCodeTable& table) {
    CorCodeSlotIterator iterator;
    if (table.count == 0) return iterator;
    iterator.table = &table;
    iterator.other = table.other_codes.begin();
    // One counter runs from -3 through the inline keys and straight on into paged code 0.
    iterator.position = kFirstInlineKey;
    iterator.advance();
    return iterator;
}

void CorCodeSlotIterator::advance() {
    if (table == nullptr) return;
    // Side-map codes below the inline keys come first.
    if (other != table->other_codes.end() && other->first < kFirstInlineKey) {
        code = other->first;
        slot = other->second;
        ++other;
        return;
    }
    while (position < 0) {
        const uint32_t value = table->inline_keys[static_cast<size_t>(position - kFirstInlineKey)];
        const auto key = static_cast<int32_t>(position++);
        if (value != kAbsentCodeSlot) {
            code = key;
            slot = value;
            return;
        }
    }
    const int64_t paged_end = static_cast<int64_t>(table->pages.size()) << kCodePageShift;
    while (position < paged_end) {
        const CorCodePage* page = table->pages[static_cast<size_t>(position >> kCodePageShift)].get();
        if (page == nullptr) {
            // A null page is skipped whole: position 300 jumps to (1 + 1) << 8 = 512.
            position = ((position >> kCodePageShift) + 1) << kCodePageShift;
            continue;
        }
        const uint32_t value = page->slots[static_cast<size_t>(position & (kCodePageSlots - 1))];
        const auto key = static_cast<int32_t>(position++);
        if (value != kAbsentCodeSlot) {
            code = key;
            slot = value;
            return;
        }
    }
    // The remaining side-map codes come last; store_code_slot only puts codes at or beyond
    // kPagedCodeLimit there.
    if (other != table->other_codes.end()) {
        code = other->first;
        slot = other->second;
        ++other;
        return;
    }
    // A null table marks the end, which is what operator== compares.
    table = nullptr;
}

bool erase_code_slot(CorCodeTable& table, int32_t code) {
    const uint32_t* found = find_code_slot(table, code);
    // A slot inside a page may exist yet hold kAbsentCodeSlot; both cases mean no entry.
    if (found == nullptr || *found == kAbsentCodeSlot) return false;
    const auto unsigned_code = static_cast<uint32_t>(code);
    if (unsigned_code < kPagedCodeLimit) {
        // Going through writable_page copies a shared page first, so copies of the table keep the
        // code.
        writable_page(table, unsigned_code).slots[unsigned_code & (kCodePageSlots - 1)] = kAbsentCodeSlot;
    } else if (is_inline_key(code)) {
        inline_key_slot(table, code) = kAbsentCodeSlot;
    } else {
        table.other_codes.erase(code);
    }
    --table.count;
    return true;
}

}  // namespace CorExtract
