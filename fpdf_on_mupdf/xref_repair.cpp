// Repairs of a damaged file's index that lose nothing the file still holds.
//
// MuPDF (1.21) rebuilds the index of a file whose cross-reference data leads astray by scanning
// it for object headers. Two of its habits lose objects that every other reader finds:
// - the scan stops at the first object that it cannot parse before the end of the file (an
//   array left open swallows the rest), and every object after that one is gone;
// - the members of an object stream are registered only when their numbers lie below the
//   highest number of an object written outside object streams; the others are skipped (and
//   skipping one misreads the pairs after it). A linearized file has its page tree in object
//   streams under high numbers: one byte removed before its cross-reference stream, and the
//   repair leaves the catalog naming a page tree that no longer exists.
// A repair can start at any object read (rendering a page, saving, importing), so what the
// document holds would depend on the order it was read in. Both functions are wrapped at link
// time (-Wl,--wrap): the index the file gave keeps the objects the scan missed where their
// headers stand at the offsets it gives, and the index is made long enough for every member an
// object stream lists before the members are registered.
//
// A byte removed before a cross-reference stream moves it under startxref by one byte, and
// MuPDF then reads "14 0 obj" from its second digit: the stream is taken for object 4, and the
// real object 4 (a page, its content) reads as the cross-reference stream. Such a stream is
// found when the document opens and the file is repaired, as MuPDF repairs any object that is
// not where the index says.
#include "fpdf_on_mupdf/xref_repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "fpdf_on_mupdf/mupdf_guard.h"
#include "pdf_syntax/object_header_scan.h"

namespace CorPdfium {
namespace {

// Members an object stream may list before the rest of its list is not looked at.
constexpr int kMaxListedMembers = 1 << 20;
// Headers of one number kept by the line scan: real files repeat a number a few times (updates,
// embedded PDFs); a file made of one header repeated must not cost memory per repetition.
constexpr size_t kMaxHeadersPerNumber = 16;

// An entry of the index as the file gave it, before a repair.
struct GivenEntry {
    int number;
    char type;      // 'n' at an offset, 'o' in an object stream
    int gen;        // the generation, or the index within the object stream
    int64_t where;  // the offset, or the object stream's number
};

// The entries in use of the index as it stands (all sections, the latest for each number).
std::vector<GivenEntry> given_entries(fz_context* ctx, pdf_document* doc) {
    std::vector<GivenEntry> entries;
    int length = 0;
    if (!mupdf_guard(ctx, [&] { length = pdf_xref_len(ctx, doc); })) return entries;
    for (int number = 1; number < length; ++number) {
        pdf_xref_entry* entry = nullptr;
        if (!mupdf_guard(ctx, [&] { entry = pdf_get_xref_entry(ctx, doc, number); }) || entry == nullptr) continue;
        if ((entry->type == 'n' && entry->ofs > 0) || entry->type == 'o')
            entries.push_back({number, entry->type, entry->gen, entry->ofs});
    }
    return entries;
}

// Whether the repaired index (one section, the one the repair populated) holds `number`.
bool in_use(fz_context* ctx, pdf_document* doc, int number) {
    bool used = false;
    mupdf_guard(ctx, [&] {
        if (number >= pdf_xref_len(ctx, doc)) return;
        const char type = pdf_get_populating_xref_entry(ctx, doc, number)->type;
        used = type == 'n' || type == 'o';
    });
    return used;
}

// Whether the header "number gen obj" stands at `offset` of the file.
bool header_at(fz_context* ctx, pdf_document* doc, int64_t offset, int number, int gen) {
    bool found = false;
    pdf_lexbuf buffer;
    pdf_lexbuf_init(ctx, &buffer, PDF_LEXBUF_SMALL);
    mupdf_guard(ctx, [&] {
        fz_seek(ctx, doc->file, offset, SEEK_SET);
        if (pdf_lex(ctx, doc->file, &buffer) != PDF_TOK_INT || buffer.i != number) return;
        if (pdf_lex(ctx, doc->file, &buffer) != PDF_TOK_INT || buffer.i != gen) return;
        found = pdf_lex(ctx, doc->file, &buffer) == PDF_TOK_OBJ;
    });
    pdf_lexbuf_fin(ctx, &buffer);
    return found;
}

void set_entry(fz_context* ctx, pdf_document* doc, const GivenEntry& given) {
    mupdf_guard(ctx, [&] {
        pdf_xref_entry* entry = pdf_get_populating_xref_entry(ctx, doc, given.number);
        pdf_drop_obj(ctx, entry->obj);
        entry->obj = nullptr;
        entry->type = given.type;
        entry->gen = static_cast<unsigned short>(given.gen);
        entry->num = given.number;
        entry->ofs = given.where;
        entry->stm_ofs = 0;
    });
}

struct LineHeader {
    int gen;
    int64_t offset;
};

// Among the headers of one number that lines begin, the one of generation `gen` nearest to
// `offset`; null when there is none.
const LineHeader* nearest_header(const std::vector<LineHeader>& headers, int gen, int64_t offset) {
    const LineHeader* nearest = nullptr;
    int64_t nearest_distance = 0;
    for (const LineHeader& header : headers) {
        if (header.gen != gen) continue;
        const int64_t distance = header.offset > offset ? header.offset - offset : offset - header.offset;
        if (nearest == nullptr || distance < nearest_distance) {
            nearest = &header;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// Every header "N G obj" that begins a line of the file, by number in file order, as readers that
// rebuild an index look for objects, and as the engine's scan finds them (one rule for both,
// pdf_syntax/object_header_scan.h). MuPDF's scan reads object after object and is lost at the
// first one that swallows the rest of the file; a line that begins a header is found whatever
// stands before it. Numbers past MuPDF's highest are left out. A number's headers are kept to a
// bound: a file that repeats one header endlessly keeps its last ones.
std::unordered_map<int, std::vector<LineHeader>> line_headers(fz_context* ctx, pdf_document* doc) {
    std::unordered_map<int, std::vector<LineHeader>> headers;
    if (doc->file == nullptr) return headers;  // a document made in memory has no file to read
    std::vector<unsigned char> bytes;
    const bool read = mupdf_guard(ctx, [&] {
        fz_seek(ctx, doc->file, 0, SEEK_END);
        const int64_t size = fz_tell(ctx, doc->file);
        if (size <= 0) return;
        bytes.resize(static_cast<size_t>(size));
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        bytes.resize(fz_read(ctx, doc->file, bytes.data(), bytes.size()));
    });
    if (!read) return headers;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CorSyntax::ObjectHeader header;
    for (size_t from = 0; CorSyntax::next_object_header(text, from, header);) {
        if (!header.starts_line || header.number > PDF_MAX_OBJECT_NUMBER) continue;
        std::vector<LineHeader>& copies = headers[header.number];
        if (copies.size() >= kMaxHeadersPerNumber) copies.erase(copies.begin());
        copies.push_back({header.generation, static_cast<int64_t>(header.offset)});
    }
    return headers;
}

// Where the repaired index places `number` ('n' entries only), or -1.
int64_t repaired_offset(fz_context* ctx, pdf_document* doc, int number) {
    int64_t offset = -1;
    mupdf_guard(ctx, [&] {
        if (number >= pdf_xref_len(ctx, doc)) return;
        const pdf_xref_entry* entry = pdf_get_populating_xref_entry(ctx, doc, number);
        if (entry->type == 'n') offset = entry->ofs;
    });
    return offset;
}

// Puts back what the scan missed or took from the wrong copy: objects at offsets where their
// headers stand (the offset the index gave, or the header of the object a line of the file
// begins nearest to it: offsets that are all a few bytes off follow a byte added or removed
// before them), then members of object streams that are in the index now. Where a number's
// header stands twice (the objects of an embedded PDF whose stream the scan did not step over
// repeat the numbers of the file's own), the scan keeps the last copy; the copy the file's own
// index names is the one every reader of that index reads. A scan that gave up found nothing
// after the object it stopped at: every header a line begins then stands for its object, as a
// reader rebuilding the index takes it (the object whose misplaced header started the repair
// has left the index by then).
void keep_what_the_scan_missed(fz_context* ctx, pdf_document* doc, const std::vector<GivenEntry>& given,
                               bool scan_gave_up) {
    std::unordered_map<int, std::vector<LineHeader>> headers;
    bool headers_read = false;
    auto read_headers = [&] {
        if (!headers_read) headers = line_headers(ctx, doc);
        headers_read = true;
    };
    for (GivenEntry entry : given) {
        if (entry.type != 'n') continue;
        const int64_t scanned = repaired_offset(ctx, doc, entry.number);
        if (scanned == entry.where) continue;
        const bool used = in_use(ctx, doc, entry.number);
        if (!header_at(ctx, doc, entry.where, entry.number, entry.gen)) {
            read_headers();
            const auto found = headers.find(entry.number);
            if (found == headers.end()) continue;
            // An object the scan found keeps the scan's copy unless the number has others.
            if (used && found->second.size() < 2) continue;
            const LineHeader* nearest = nearest_header(found->second, entry.gen, entry.where);
            if (nearest == nullptr || nearest->offset == scanned) continue;
            entry.where = nearest->offset;
        }
        set_entry(ctx, doc, entry);
    }
    if (scan_gave_up) {
        read_headers();
        for (const auto& [number, copies] : headers) {
            const LineHeader& header = copies.back();
            if (!in_use(ctx, doc, number) && header_at(ctx, doc, header.offset, number, header.gen))
                set_entry(ctx, doc, {number, 'n', header.gen, header.offset});
        }
    }
    for (const GivenEntry& entry : given) {
        if (entry.type != 'o' || entry.where <= 0 || entry.where > PDF_MAX_OBJECT_NUMBER || in_use(ctx, doc, entry.number))
            continue;
        bool stream_at_offset = false;
        mupdf_guard(ctx, [&] {
            const int stream = static_cast<int>(entry.where);
            stream_at_offset =
                stream < pdf_xref_len(ctx, doc) && pdf_get_populating_xref_entry(ctx, doc, stream)->type == 'n';
        });
        if (stream_at_offset) set_entry(ctx, doc, entry);
    }
}

// The highest object number object stream `number` lists (0 when it is none or unreadable).
int highest_member(fz_context* ctx, pdf_document* doc, int number) {
    int highest = 0;
    pdf_obj* dict = nullptr;
    fz_stream* stream = nullptr;
    pdf_lexbuf buffer;
    pdf_lexbuf_init(ctx, &buffer, PDF_LEXBUF_SMALL);
    mupdf_guard(ctx, [&] {
        dict = pdf_load_object(ctx, doc, number);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)), PDF_NAME(ObjStm))) return;
        const int members = std::min(pdf_dict_get_int(ctx, dict, PDF_NAME(N)), kMaxListedMembers);
        stream = pdf_open_stream_number(ctx, doc, number);
        for (int i = 0; i < members; ++i) {
            if (pdf_lex(ctx, stream, &buffer) != PDF_TOK_INT) return;
            const int64_t member = buffer.i;
            if (pdf_lex(ctx, stream, &buffer) != PDF_TOK_INT) return;
            if (member > highest && member <= PDF_MAX_OBJECT_NUMBER) highest = static_cast<int>(member);
        }
    });
    fz_drop_stream(ctx, stream);
    pdf_drop_obj(ctx, dict);
    pdf_lexbuf_fin(ctx, &buffer);
    return highest;
}

// Makes the index long enough for every member that the object streams found by the scan list.
void make_room_for_members(fz_context* ctx, pdf_document* doc) {
    int length = 0;
    if (!mupdf_guard(ctx, [&] { length = pdf_xref_len(ctx, doc); })) return;
    int highest = 0;
    for (int number = 1; number < length; ++number) {
        bool stream = false;
        mupdf_guard(ctx, [&] { stream = pdf_get_populating_xref_entry(ctx, doc, number)->stm_ofs != 0; });
        if (stream) highest = std::max(highest, highest_member(ctx, doc, number));
    }
    if (highest >= length) mupdf_guard(ctx, [&] { pdf_get_populating_xref_entry(ctx, doc, highest); });
}

// A MuPDF error caught where C++ objects live, to be thrown again once they are gone.
struct CaughtError {
    int code = FZ_ERROR_NONE;
    char message[256] = {};
};

CaughtError repair_keeping_given_entries(fz_context* ctx, pdf_document* doc);

// Whether the byte before `offset` of the file is a digit: a header read from there lost the
// first digits of its number.
bool starts_inside_a_number(fz_context* ctx, pdf_document* doc, int64_t offset) {
    if (offset <= 0) return false;
    int before = EOF;
    mupdf_guard(ctx, [&] {
        fz_seek(ctx, doc->file, offset - 1, SEEK_SET);
        before = fz_read_byte(ctx, doc->file);
    });
    return before >= '0' && before <= '9';
}

}  // namespace

void repair_misnumbered_cross_reference_streams(fz_context* ctx, pdf_document* doc) {
    int length = 0;
    if (!mupdf_guard(ctx, [&] { length = pdf_xref_len(ctx, doc); })) return;
    for (int number = 1; number < length; ++number) {
        pdf_xref_entry* entry = nullptr;
        bool stream_here = false;
        mupdf_guard(ctx, [&] {
            entry = pdf_get_xref_entry(ctx, doc, number);
            stream_here = entry != nullptr && entry->type == 'n' && entry->obj != nullptr &&
                          pdf_name_eq(ctx, pdf_dict_get(ctx, entry->obj, PDF_NAME(Type)), PDF_NAME(XRef));
        });
        if (!stream_here || !starts_inside_a_number(ctx, doc, entry->ofs)) continue;
        // Pointed at the whole number: the header read there names another object, and MuPDF
        // repairs the index when the object is next read.
        mupdf_guard(ctx, [&] {
            pdf_drop_obj(ctx, entry->obj);
            entry->obj = nullptr;
            int64_t start = entry->ofs;
            while (start > 0 && starts_inside_a_number(ctx, doc, start)) --start;
            entry->ofs = start;
            entry->stm_ofs = 0;
            pdf_drop_obj(ctx, pdf_load_object(ctx, doc, number));
        });
        return;
    }
}

void restore_object_at_first_byte(fz_context* ctx, pdf_document* doc) {
    pdf_lexbuf buffer;
    pdf_lexbuf_init(ctx, &buffer, PDF_LEXBUF_SMALL);
    mupdf_guard(ctx, [&] {
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        if (pdf_lex(ctx, doc->file, &buffer) != PDF_TOK_INT) return;
        const int64_t number = buffer.i;
        if (pdf_lex(ctx, doc->file, &buffer) != PDF_TOK_INT) return;
        const int64_t gen = buffer.i;
        if (pdf_lex(ctx, doc->file, &buffer) != PDF_TOK_OBJ) return;
        if (number <= 0 || number >= pdf_xref_len(ctx, doc) || gen < 0 || gen > 65535) return;
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, static_cast<int>(number));
        if (entry->type != 'f' || entry->ofs != 0 || entry->obj != nullptr) return;
        entry->type = 'n';
        entry->gen = static_cast<unsigned short>(gen);
        entry->num = static_cast<int>(number);
    });
    pdf_lexbuf_fin(ctx, &buffer);
}

namespace {

// Repairs the document as MuPDF repairs one at opening: the index hints start again from the
// newest section (a zero hint is always a correct starting point), then the scan (wrapped above,
// so that the entries the index gave are kept where their headers stand), the object stream
// members and the trailer's catalog.
void repair_as_at_opening(fz_context* ctx, pdf_document* doc) {
    mupdf_guard(ctx, [&] {
        if (doc->xref_index != nullptr) std::memset(doc->xref_index, 0, sizeof(int) * static_cast<size_t>(doc->max_xref_len));
        pdf_repair_xref(ctx, doc);
        if (doc->xref_index != nullptr) std::memset(doc->xref_index, 0, sizeof(int) * static_cast<size_t>(doc->max_xref_len));
        pdf_repair_obj_stms(ctx, doc);
        pdf_repair_trailer(ctx, doc);
    });
}

}  // namespace

void repair_chain_cut_short(fz_context* ctx, pdf_document* doc) {
    if (doc->repair_attempted || doc->num_xref_sections <= 0 || doc->xref_sections == nullptr) return;
    // The sections are kept newest first, in the order the chain was followed: the oldest one
    // read names no earlier section when the chain was followed to its end.
    bool cut_short = false;
    mupdf_guard(ctx, [&] {
        pdf_obj* oldest = doc->xref_sections[doc->num_xref_sections - 1].trailer;
        cut_short = pdf_to_int64(ctx, pdf_dict_get(ctx, oldest, PDF_NAME(Prev))) > 0;
    });
    if (cut_short) repair_as_at_opening(ctx, doc);
}

void repair_when_objects_are_lost(fz_context* ctx, pdf_document* doc) {
    if (doc->repair_attempted) return;
    bool lost = false;
    int tree = 0;
    mupdf_guard(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        lost = pdf_is_indirect(ctx, root) && !pdf_is_dict(ctx, root);
        pdf_obj* pages = pdf_dict_get(ctx, root, PDF_NAME(Pages));
        if (pdf_is_indirect(ctx, pages) && !pdf_is_dict(ctx, pages)) tree = pdf_to_num(ctx, pages);
    });
    if (lost) {
        repair_as_at_opening(ctx, doc);
    } else if (tree > 0) {
        HeaderNumbers headers;
        repair_if_object_lost(ctx, doc, tree, headers);
    }
}

bool repair_if_object_lost(fz_context* ctx, pdf_document* doc, int number, HeaderNumbers& headers) {
    // A document made in memory (no file) has nothing to repair from.
    if (doc->repair_attempted || number <= 0 || doc->file == nullptr) return false;
    bool free_entry = false;
    mupdf_guard(ctx, [&] {
        if (number >= pdf_xref_len(ctx, doc)) return;
        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, number);
        free_entry = entry != nullptr && (entry->type == 'f' || entry->type == 0) && entry->obj == nullptr;
    });
    if (!free_entry) return false;
    if (!headers.read) {
        // A header at the first byte is the one restore_object_at_first_byte reads already.
        for (const auto& [header_number, copies] : line_headers(ctx, doc))
            if (copies.back().offset > 0) headers.numbers.insert(header_number);
        headers.read = true;
    }
    if (!headers.numbers.contains(number)) return false;
    repair_as_at_opening(ctx, doc);
    return true;
}

}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

void __real_pdf_repair_xref(fz_context* ctx, pdf_document* doc);
void __real_pdf_repair_obj_stms(fz_context* ctx, pdf_document* doc);

void __wrap_pdf_repair_xref(fz_context* ctx, pdf_document* doc) {
    const CaughtError error = repair_keeping_given_entries(ctx, doc);
    if (error.code != FZ_ERROR_NONE) fz_throw(ctx, error.code, "%s", error.message);
}

void __wrap_pdf_repair_obj_stms(fz_context* ctx, pdf_document* doc) {
    make_room_for_members(ctx, doc);
    __real_pdf_repair_obj_stms(ctx, doc);
}

}  // extern "C"

namespace CorPdfium {
namespace {

CaughtError repair_keeping_given_entries(fz_context* ctx, pdf_document* doc) {
    CaughtError error;
    // MuPDF repairs a document once: a second call only throws, and is left to.
    const bool first_repair = doc->repair_attempted == 0;
    std::vector<GivenEntry> given;
    try {
        if (first_repair) given = given_entries(ctx, doc);
    } catch (...) {
        given.clear();  // repaired as MuPDF repairs
    }
    fz_try(ctx) {
        __real_pdf_repair_xref(ctx, doc);
    }
    fz_catch(ctx) {
        error.code = fz_caught(ctx);
        std::strncpy(error.message, fz_caught_message(ctx), sizeof error.message - 1);
    }
    // The scan gives up, having found no trailer, at an object it cannot parse; the index it
    // leaves holds what it found before. The file's own index then stands where its headers do.
    const bool scan_gave_up = error.code != FZ_ERROR_NONE && error.code != FZ_ERROR_TRYLATER &&
                              error.code != FZ_ERROR_MEMORY && !given.empty();
    if (error.code == FZ_ERROR_NONE || scan_gave_up) keep_what_the_scan_missed(ctx, doc, given, scan_gave_up);
    if (scan_gave_up) error.code = FZ_ERROR_NONE;
    return error;
}

}  // namespace
}  // namespace CorPdfium
