// References ("N G R") written in object texts and stream data, found by one pass over the text
// that skips strings and comments. Writers use them to find replacement text stored as objects
// of their own, and the uses of such objects that content streams make.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace CorExtract {

// Appends the object number of every reference in the text (dictionaries, arrays and content
// streams alike; inside a string a reference is only text).
void append_references(std::string_view text, std::vector<int32_t>& out);

// Appends the object numbers that the text gives, by reference, as the value of /ActualText,
// /Alt or /E (at any depth): replacement text stored as an object of its own.
void append_replacement_text_references(std::string_view text, std::vector<int32_t>& out);

}  // namespace CorExtract
