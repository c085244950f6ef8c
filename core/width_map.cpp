#include "core/width_map.h"

#include <limits>
#include <stdexcept>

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
    if (bits == kAbsentCodeSlot) bits = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
    store_code_slot(table, code, bits);
}

bool operator==(const CorWidthMap& a, const CorWidthMap& b) {
    if (a.size() != b.size() || (a.cids == nullptr) != (b.cids == nullptr)) return false;
    if (a.cids != nullptr && a.cids != b.cids && !(*a.cids == *b.cids)) return false;
    bool equal = true;
    for_each_code_slot(a.table, [&](int32_t code, uint32_t bits) {
        if (equal) equal = code_slot_value(b.table, code) == bits;
    });
    return equal;
}

}  // namespace CorExtract
