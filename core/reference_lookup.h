// Key lookups that follow references: a value written as "N G R" where a name, number, array or
// dictionary is expected stands for the value of object N, as every reader takes it. The keys
// are found as the lookups of core/object_text.h find them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
