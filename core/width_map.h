// A font's glyph advance widths in em, with three keys of their own: kDefaultWidthKey (the width
// of glyphs without an entry), kItalicHintKey and kBoldHintKey. Widths are keyed by character
// code, except in a composite font whose CMap maps its codes to other CIDs: its widths are keyed
// by CID, as /W gives them, in `by_cid`, which leads each code to its CID.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "core/code_table.h"
#include "core/to_unicode_map.h"

namespace CorExtract {

struct CorDeferredFontMaps;

// The widths of a composite font keyed by CID, and its codes' CIDs (each entry one CID, see
// cid_of_code).
struct CorCidWidths {
    std::shared_ptr<const CorToUnicodeMap> cids;
    CorCodeTable widths;  // slots hold the float's bits
};

inline constexpr int32_t kDefaultWidthKey = -1;
inline constexpr int32_t kItalicHintKey = -2;
inline constexpr int32_t kBoldHintKey = -3;

struct CorWidthMap {
    CorCodeTable table;  // slots hold the float's bits
    // The font program completions this map still waits for (see content/deferred_font_maps.h);
    // null for a complete map.
    std::shared_ptr<CorDeferredFontMaps> deferred;
    // The font object's record whether or not the map waits for it: what else its program gives
    // (the glyph outlines redaction tests) is read through it. Null for maps not read from a
    // document's font.
    std::shared_ptr<CorDeferredFontMaps> program;
    // A composite font whose CMap maps codes to other CIDs: its codes' CIDs and its widths by
    // CID, while `table` keeps only the special keys (see key_widths_by_cid). Null where the
    // codes are the keys themselves. Every code then misses `table`, so the CID is looked up on
    // the path of a missing width and the lookup of every other font costs nothing more.
    std::shared_ptr<const CorCidWidths> by_cid;

    CorWidthMap() = default;
    CorWidthMap(std::initializer_list<std::pair<int32_t, float>> entries);

    std::optional<float> find(int32_t code) const {
        const uint32_t* slot = find_code_slot(table, code);
        if (slot == nullptr || *slot == kAbsentCodeSlot) return std::nullopt;
        return std::bit_cast<float>(*slot);
    }
    bool contains(int32_t code) const { return code_slot_value(table, code) != kAbsentCodeSlot; }
    // The key of a shown code in the font's metrics keyed by CID (/W, /W2): its CID through
    // `by_cid`, else the code itself.
    int32_t glyph_key(int32_t code) const;
    // The code's width; throws std::out_of_range when the code has none.
    float at(int32_t code) const;
    size_t size() const { return table.count; }
    bool empty() const { return table.count == 0; }

    // Replaces the code's width. A NaN with the bits of kAbsentCodeSlot is stored as another NaN.
    void set(int32_t code, float width);
    bool erase(int32_t code) { return erase_code_slot(table, code); }

    // visit(code, width) for every entry, in ascending code order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for_each_code_slot(table, [&](int32_t code, uint32_t bits) { visit(code, std::bit_cast<float>(bits)); });
    }

    // The entries as (code, width) pairs, in ascending code order.
    struct const_iterator {
        using iterator_category = std::input_iterator_tag;
        using value_type = std::pair<int32_t, float>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;
        CorCodeSlotIterator slots;
        value_type operator*() const { return {slots.code, std::bit_cast<float>(slots.slot)}; }
        const_iterator& operator++() {
            slots.advance();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            slots.advance();
            return before;
        }
        bool operator==(const const_iterator& other) const { return slots == other.slots; }
    };
    const_iterator begin() const { return {CorCodeSlotIterator::begin(table)}; }
    const_iterator end() const { return {CorCodeSlotIterator{}}; }
};

// Equal entries (widths compared bit for bit), and equal `by_cid` (both null, or equal CIDs and
// widths); `deferred` and `program` are not compared.
bool operator==(const CorWidthMap& a, const CorWidthMap& b);

// Moves the widths of the codes 0 and up of `widths` (read from /W, keyed by CID) into a
// `by_cid` record with the codes' CIDs; the special keys stay. Nothing changes for null `cids`.
void key_widths_by_cid(CorWidthMap& widths, std::shared_ptr<const CorToUnicodeMap> cids);
// The width of a CID (a code's CID: CorWidthMap::glyph_key) in such a record, if it has one.
std::optional<float> find_cid_width(const CorCidWidths& by_cid, int32_t cid);

}  // namespace CorExtract
