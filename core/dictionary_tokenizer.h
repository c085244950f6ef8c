// Tokenisers that split a dictionary into its first-level entries and an array into its
// element texts, and read names, references and numbers out of those texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

// Values nested deeper than this cannot be skipped.
inline constexpr int kMaxSkipValueDepth = 64;

bool is_pdf_delimiter(uint8_t byte);
size_t skip_space_and_comments(std::string_view text, size_t index, size_t end);
bool read_name_token(std::string_view text, size_t& index, size_t end, std::string& out);
bool read_regular_token(std::string_view text, size_t& index, size_t end, std::string& out);
bool skip_value(std::string_view text, size_t& index, size_t end);

std::map<std::string, std::string> parse_dict_entries(std::string_view text);
std::vector<std::string> split_array_elements(std::string_view text);
std::string parse_name_text(std::string_view text);
bool parse_ref_text(std::string_view text, int32_t& number);
bool parse_strict_number(std::string_view text, float& out);
std::vector<float> parse_number_array(std::string_view text);
std::vector<int32_t> parse_int_array(std::string_view text);

}  // namespace CorExtract
