// Key lookups that follow references: a value written as "N G R" where a name, number, array or
// dictionary is expected stands for the value of object N, as every reader takes it. The keys
// are found as the lookups of core/object_text.h find them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary_tokenizer.h"

namespace CorExtract {

struct CorPdfDocument;
struct CorPdfObject;

// A reference whose object holds another reference is followed this many times at most, so a
// cycle of references ends.
inline constexpr int kMaxReferenceChain = 16;

// An object's value as a view into it: its dictionary text when it is a dictionary (a stream's
// included), else the first value of its text (a number, a name, an array, a reference).
std::string_view object_value(const CorPdfObject& object);
// The value itself when it is no reference; else the value of the object it names, followed
// through a chain of references; empty when an object is missing, a reference names no object
// (see read_reference) or the chain is too long.
// `holder` keeps the object the view is into.
std::string_view resolve_value(CorPdfDocument& document, std::string_view value,
                               std::shared_ptr<const CorPdfObject>& holder);

// Calls visit(item) for every item of the array that the text starts with (after white space and
// comments), in order, an item given by reference standing for the value of the object it names
// (resolve_value: an empty view when it names none, which readers take as null), so that
// `[0 10 0 R]` holds the array object 10 holds and `[80 80 23 0 R]` the number object 23 holds.
// The walk ends at the array's "]", at the ">>" of a dictionary around an array left open, when
// visit returns false, or at the end of the text (an item the text cuts short is the rest of it);
// a stray ")", "{" or "}" is stepped over. The view is valid during the call only.
// Whether the token ending at `token_end` may be the first of a reference: another token and
// the keyword R follow it.
bool reference_may_follow(std::string_view text, size_t token_end);

template <typename Visit>
void for_each_resolved_array_item(CorPdfDocument& document, std::string_view array, Visit&& visit) {
    const size_t end = array.size();
    size_t index = skip_space_and_comments(array, 0, end);
    if (index >= end || array[index] != '[') return;
    ++index;
    while (true) {
        index = skip_space_and_comments(array, index, end);
        if (index >= end || array[index] == ']') return;
        const size_t start = index;
        // A number that no reference continues is the item itself: the bulk of a long array of
        // widths, read without the value walk.
        const size_t token_end = regular_token_end(array, index);
        if (token_end > start && !reference_may_follow(array, token_end)) {
            index = token_end;
            if (!visit(array.substr(start, token_end - start))) return;
            continue;
        }
        if (!skip_value(array, index, end)) {
            if (index == start && array[start] != '>') {
                ++index;
                continue;
            }
            if (index == start) return;
            index = end;
        }
        const std::string_view item = array.substr(start, index - start);
        // Only a reference ends in its keyword R: numbers, the bulk of long arrays, are passed on
        // as they stand.
        if (item.back() != 'R') {
            if (!visit(item)) return;
            continue;
        }
        std::shared_ptr<const CorPdfObject> holder;
        if (!visit(resolve_value(document, item, holder))) return;
    }
}

std::string get_name_value(CorPdfDocument& document, std::string_view text, std::string_view key);
int32_t get_int_value(CorPdfDocument& document, std::string_view text, std::string_view key, int32_t fallback);
double get_number_value(CorPdfDocument& document, std::string_view text, std::string_view key, double fallback);
// A dictionary written inline or held by another object.
bool get_dict_value(CorPdfDocument& document, std::string_view text, std::string_view key, std::string& out);
// An array written inline or held by another object.
bool get_array_value(CorPdfDocument& document, std::string_view text, std::string_view key, std::string& out);
// The references of an array written inline or held by another object (its own items, see
// append_ref_array); a reference to an object that is no array gives that object's number.
std::vector<int32_t> get_ref_array_value(CorPdfDocument& document, std::string_view text, std::string_view key);

}  // namespace CorExtract
