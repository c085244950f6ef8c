#include "edit/write/new_object_numbers.h"

#include <algorithm>

#include "core/reference_scan.h"
#include "core/xref.h"

namespace CorExtract {

namespace {

// The highest number the newest trailer refers to (/Root, /Info, /Encrypt, an /ID given by
// reference), below what a trailer may count: a number it names that the file lacks (a trailer
// /Info 21 0 R with /Size 21) reads as null, and a new object given it would be read in its place
// (the document information would be the update's content stream). Numbers past the bound are
// damage, as in the objects' own references.
int32_t highest_trailer_reference(const CorPdfDocument& document) {
    int32_t highest = 0;
    scan_references(document.trailer_text, [&highest](int32_t number, std::string_view) {
        if (number < kMaxTrailerSize) highest = std::max(highest, number);
    });
    return highest;
}

}  // namespace

CorNewObjectNumbers start_new_object_numbers(CorPdfDocument& document) {
    CorNewObjectNumbers numbers;
    numbers.highest_in_use = std::max({0, compute_max_object_number(document), highest_trailer_reference(document)});
    numbers.next = static_cast<int64_t>(numbers.highest_in_use) + 1;
    return numbers;
}

bool take_new_object_numbers(CorNewObjectNumbers& numbers, int64_t count, int32_t& first) {
    if (count < 0 || numbers.next < 1 || numbers.next + count - 1 > kMaxNewObjectNumber) return false;
    first = static_cast<int32_t>(numbers.next);
    numbers.next += count;
    return true;
}

bool claim_new_object_number(CorNewObjectNumbers& numbers, int64_t number) {
    if (number < numbers.next || number > kMaxNewObjectNumber) return false;
    numbers.next = number + 1;
    return true;
}

std::string new_object_numbers_refusal(const CorNewObjectNumbers& numbers) {
    return "the document numbers objects up to " + std::to_string(numbers.highest_in_use) + ", and new objects past " +
           std::to_string(kMaxNewObjectNumber) + " are not read by other readers";
}

}  // namespace CorExtract
