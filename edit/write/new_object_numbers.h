// Numbers for the objects an update adds, for every writer of the engine (redaction and its Form
// copies, text insertion and its wrapper streams, the restated page tree): above every number the
// file uses, and never past the highest number other readers hold. Each writer derives the
// numbering from the document again and claims the numbers its caller took, so that no number is
// handed out twice.
#pragma once

#include <cstdint>
#include <string>

#include "core/document.h"
#include "core/xref.h"

namespace CorExtract {

// The highest object number other readers hold: MuPDF ignores every object numbered 8,388,608 or
// more ("invalid object number") and refuses a trailer /Size above 8,388,608, so a page that draws
// such an object shows blank there while the update reads well here.
inline constexpr int32_t kMaxNewObjectNumber = kMaxTrailerSize - 1;

struct CorNewObjectNumbers {
    int32_t highest_in_use = 0;  // the highest number of the file (compute_max_object_number)
    int64_t next = 1;            // the next number handed out
};

// Numbering above every number the document uses and every number its objects and its newest
// trailer refer to.
CorNewObjectNumbers start_new_object_numbers(CorPdfDocument& document);

// Takes `count` consecutive numbers, the first in `first`; false, with nothing taken, when the
// last would pass kMaxNewObjectNumber.
bool take_new_object_numbers(CorNewObjectNumbers& numbers, int64_t count, int32_t& first);

// Takes `number`, chosen earlier from a numbering of the same document, and the numbers below it
// not yet taken; false when it is not above the numbers already taken or passes the bound.
bool claim_new_object_number(CorNewObjectNumbers& numbers, int64_t number);

// Why numbers cannot be taken: the one text every writer gives.
std::string new_object_numbers_refusal(const CorNewObjectNumbers& numbers);

}  // namespace CorExtract
