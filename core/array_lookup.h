// Key lookups whose array value may be inline or stored in another indirect object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

struct CorPdfDocument;

bool get_array_value(CorPdfDocument& document, std::string_view text, std::string_view key, std::string& out);
std::vector<int32_t> get_ref_array_value(CorPdfDocument& document, std::string_view text, std::string_view key);

}  // namespace CorExtract
