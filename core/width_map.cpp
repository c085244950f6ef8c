/*
 * Keeps a font's widths as float bits in a code table, and moves a composite font's /W widths into
 * a shared record keyed by CID. Equality compares slots bit for bit and skips comparing a CID
 * record that both maps share.
 */
#include "core/width_map.h"

#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace CorExtract {

CorWidthMap::CorWidthMap(std::initializer_list<std::pair<int32_t, float>> entries) {
    for (const auto& [code, width] : entries) set(code, width);
}

float CorWidthMap::at(int32_t code) const {
    const auto width = find(code);
    if (!width) throw std::out_of_range("no width for the code");
    return *width;
}

void CorWidthMap::set(int32_t code, float width) {
    uint32_t bits = std::bit_cast<uint32_t>(width);
    // A width whose bits equal kAbsentCodeSlot would read back as missing, so the quiet NaN's bits
    // are stored instead.
    if (bits == kAbsentCodeSlot) bits = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
    store_code_slot(table, code, bits);
}

namespace {

bool equal_tables(const CorCodeTable& a, const CorCodeTable& b) {
    // With equal counts, finding each of a's slots in b with the same bits shows that both tables
    // hold the same entries.
    if (a.count != b.count) return false;
    bool equal = true;
    for_each_code_slot(a, [&](int32_t code, uint32_t bits) {
        if (equal) equal = code_slot_value(b, code) == bits;
    });
    return equal;
}

}  // namespace

int32_t CorWidthMap::glyph_key(int32_t code) const { return by_cid ? cid_of_code(*by_cid->cids, code) : code; }

void key_widths_by_cid(CorWidthMap& widths, std::shared_ptr<const CorToUnicodeMap> cids) {
    if (cids == nullptr) return;
    auto by_cid = std::make_shared<CorCidWidths>();
    by_cid->cids = std::move(cids);
    std::vector<int32_t> moved;
    for_each_code_slot(widths.table, [&](int32_t code, uint32_t bits) {
        // Negative codes are the default-width and hint keys, which stay in table.
        if (code < 0) return;
        store_code_slot(by_cid->widths, code, bits);
        moved.push_back(code);
    });
    // The codes are erased after the walk, so the table does not change while it is being visited.
    for (const int32_t code : moved) widths.erase(code);
    widths.by_cid = std::move(by_cid);
}

std::optional<float> find_cid_width(const CorCidWidths& by_cid, int32_t cid) {
    const uint32_t bits = code_slot_value(by_cid.widths, cid);
    if (bits == kAbsentCodeSlot) return std::nullopt;
    return std::bit_cast<float>(bits);
}

bool operator==(const CorWidthMap& a, const CorWidthMap& b) {
    if (a.size() != b.size() || (a.by_cid == nullptr) != (b.by_cid == nullptr)) return false;
    if (a.by_cid != nullptr && a.by_cid != b.by_cid &&
        (!(*a.by_cid->cids == *b.by_cid->cids) || !equal_tables(a.by_cid->widths, b.by_cid->widths))) {
        return false;
    }
    bool equal = true;
    for_each_code_slot(a.table, [&](int32_t code, uint32_t bits) {
        if (equal) equal = code_slot_value(b.table, code) == bits;
    });
    return equal;
}

}  // namespace CorExtract
