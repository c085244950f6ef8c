#include "content/graphics_state.h"

#include <cmath>

namespace CorExtract {

CorMarkedContentEntry* find_active_actual_text(CorMarkedContentStack& stack) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->has_actual_text) return &*it;
    }
    return nullptr;
}

int32_t render_mode_from_number(double value) {
    // Checked before any conversion: a non-finite or huge operand must not reach the integer
    // cast, and every value beyond the range ends at a bound anyway.
    if (!std::isfinite(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= 0.0) return 0;
    if (rounded >= 7.0) return 7;
    return static_cast<int32_t>(rounded);
}

}  // namespace CorExtract
