// Objects read past the syntax errors MuPDF's parser stops at.
//
// MuPDF (1.21) gives up on an object whose array or dictionary is not closed where it should be
// (a "]" lost, a ">>" where "]" belongs): it reads on to the end of the file looking for the
// closer, fails, and the object reads as null. Inside an object stream it is worse: one such
// member fails the whole stream, and every object stored there (page tree nodes, pages, fonts)
// is lost with it. Other readers close what is left open where the object ends.
//
// The two functions MuPDF reads objects with (a numbered object from the file, a member of an
// object stream) are wrapped at link time (-Wl,--wrap). When MuPDF's parser fails, the object is
// read again from its first token with the same lexer: a closer closes the containers opened
// after its own opener, a closer with no opener, any unknown keyword and what the lexer cannot
// read (a lone ">") are left out, a
// dictionary entry whose key is not a name is left out, and the object ends where its next
// token shows it must (endobj, stream, the next object's header, the end of its data), every
// container still open closed there. A stream whose dictionary was lost reads as its data with
// an empty dictionary. A value nested deeper than MuPDF's parser goes (which fails on it, while
// qpdf and poppler read the object) is read without what lies below that depth. Objects MuPDF
// reads are read as it reads them.
#include "fpdf_on_mupdf/lenient_objects.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fpdf_on_mupdf/mupdf_guard.h"
#include "pdf_syntax/object_header_scan.h"

namespace CorPdfium {
namespace {

// The documents that had an object read leniently (touched with the library's lock held).
std::unordered_set<const pdf_document*>* const leniently_read = new std::unordered_set<const pdf_document*>;

void note_lenient_read(const pdf_document* doc) {
    try {
        leniently_read->insert(doc);
    } catch (...) {
        // Only a sign of damage is lost.
    }
}

// The objects read without their deepest values, by document (touched with the library's lock
// held).
std::unordered_map<const pdf_document*, std::unordered_set<int>>* const read_cut =
    new std::unordered_map<const pdf_document*, std::unordered_set<int>>;

// Throws MuPDF's memory error when the note cannot be kept: a save would otherwise write the
// object cut without knowing it.
void note_read_cut(fz_context* ctx, const pdf_document* doc, int number) {
    try {
        (*read_cut)[doc].insert(number);
    } catch (...) {
        fz_throw(ctx, FZ_ERROR_MEMORY, "cannot note an object read without its deepest values");
    }
}

// Containers open at once in one object. MuPDF's exception stack holds 256 levels, and its
// recursive walks of an object take one per level of nesting on top of their callers' levels:
// its parser fails short of that depth, and so does the deep copy it makes of an object before
// the object's first change, which then leaves the index entry shared between the old and the
// new revision (freed twice when the document closes). An object read here stays well within.
constexpr int kMaxOpenContainers = 192;

struct OpenContainer {
    pdf_obj* container;
    pdf_obj* key;  // a dictionary's key waiting for its value (kept), else null
    bool owned;    // held by this frame alone: a container where a dictionary wants a key
};

// The value being built, one token at a time. Every object it holds is released by
// `release`, also when MuPDF throws part way.
struct LenientBuilder {
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    pdf_obj* root = nullptr;
    OpenContainer open[kMaxOpenContainers] = {};
    int depth = 0;
    // Integers not yet placed: two of them and an R make a reference. Where each started.
    int64_t pending[2] = {};
    int64_t pending_at[2] = {};
    int pending_count = 0;
    // Containers open beyond kMaxOpenContainers: their content is left out, the outermost of
    // them standing as null where it is, as qpdf reads a value nested past its own bound.
    int64_t skipped = 0;
    bool cut = false;  // whether any value was left out so

    // Places `value` (a new reference, consumed) in the innermost container.
    void put(pdf_obj* value) { put_in(depth - 1, value); }

    // Places `value` (a new reference, consumed) in the container open at `frame`.
    void put_in(int frame, pdf_obj* value) {
        OpenContainer& top = open[frame];
        if (pdf_is_array(ctx, top.container)) {
            pdf_array_push_drop(ctx, top.container, value);
        } else if (top.key == nullptr) {
            // (a reference is no name: it is not resolved, which would read another object)
            if (!pdf_is_indirect(ctx, value) && pdf_is_name(ctx, value)) top.key = value;
            else pdf_drop_obj(ctx, value);  // an entry without a name for its key
        } else {
            pdf_obj* key = top.key;
            top.key = nullptr;
            fz_try(ctx) {
                pdf_dict_put_drop(ctx, top.container, key, value);
            }
            fz_always(ctx) {
                pdf_drop_obj(ctx, key);
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        }
    }

    void flush_pending() {
        for (int i = 0; i < pending_count; ++i) put(pdf_new_int(ctx, pending[i]));
        pending_count = 0;
    }

    void push_int(int64_t value, int64_t at) {
        if (pending_count == 2) {
            put(pdf_new_int(ctx, pending[0]));
            pending[0] = pending[1];
            pending_at[0] = pending_at[1];
            pending_count = 1;
        }
        pending_at[pending_count] = at;
        pending[pending_count++] = value;
    }

    void open_container(bool dict) {
        flush_pending();
        if (depth >= kMaxOpenContainers) {
            put(PDF_NULL);
            skipped = 1;
            cut = true;
            return;
        }
        pdf_obj* made = dict ? pdf_new_dict(ctx, doc, 4) : pdf_new_array(ctx, doc, 4);
        if (depth == 0) {
            root = made;
            open[depth++] = {made, nullptr, false};
            return;
        }
        // Owned by its frame until its parent holds it (a container where a dictionary wants
        // a key stays so, and goes when it closes).
        const bool junk = pdf_is_dict(ctx, open[depth - 1].container) && open[depth - 1].key == nullptr;
        open[depth++] = {made, nullptr, true};
        if (!junk) {
            // Placed now: the parent holds it from here on, whatever comes later.
            put_in(depth - 2, pdf_keep_obj(ctx, made));
            open[depth - 1].owned = false;
            pdf_drop_obj(ctx, made);
        }
    }

    void close_innermost() {
        flush_pending();
        OpenContainer& top = open[--depth];
        pdf_drop_obj(ctx, top.key);
        if (top.owned) pdf_drop_obj(ctx, top.container);
        top = {nullptr, nullptr, false};
    }

    // A closer: closes the containers down to the innermost one it closes. False when no
    // container is open that it closes (the closer is then left out).
    bool close(bool dict) {
        int match = depth - 1;
        while (match >= 0 && (pdf_is_dict(ctx, open[match].container) != 0) != dict) --match;
        if (match < 0) return false;
        while (depth > match) close_innermost();
        return true;
    }

    void close_all() {
        while (depth > 0) close_innermost();
    }

    void release() {
        for (int i = depth - 1; i >= 0; --i) {
            pdf_drop_obj(ctx, open[i].key);
            if (open[i].owned) pdf_drop_obj(ctx, open[i].container);
        }
        depth = 0;
        pdf_drop_obj(ctx, root);
        root = nullptr;
    }
};

// How a value read leniently ended.
struct LenientEnding {
    // The token that ended it when that token is not part of it (endobj, stream, the "obj" of the
    // next object's header, the end of the data, ...); PDF_TOK_ERROR when the value closed.
    pdf_token token = PDF_TOK_ERROR;
    // Where that token starts in the stream (for "obj", where the header's number starts), -1
    // when the value closed.
    int64_t offset = -1;
    // Whether values nested past kMaxOpenContainers were left out.
    bool cut = false;
};

// Reads the value that starts with `token` (already read; an array or a dictionary) to its end.
// Returns it (a new reference) and how it ended. Throws for other first tokens.
pdf_obj* read_leniently(fz_context* ctx, pdf_document* doc, fz_stream* file, pdf_lexbuf* buf, pdf_token token,
                        LenientEnding* ending) {
    if (token != PDF_TOK_OPEN_ARRAY && token != PDF_TOK_OPEN_DICT)
        fz_throw(ctx, FZ_ERROR_SYNTAX, "not a container");
    LenientBuilder builder;
    builder.ctx = ctx;
    builder.doc = doc;
    fz_var(builder);
    *ending = LenientEnding{};
    fz_try(ctx) {
        builder.open_container(token == PDF_TOK_OPEN_DICT);
        bool done = false;
        while (!done && builder.depth > 0) {
            const int64_t at = fz_tell(ctx, file);
            token = pdf_lex(ctx, file, buf);
            if (builder.skipped > 0) {
                // Inside a container left out: only its nesting is followed, and what ends the
                // object still ends it.
                switch (token) {
                    case PDF_TOK_OPEN_ARRAY: case PDF_TOK_OPEN_DICT: ++builder.skipped; continue;
                    case PDF_TOK_CLOSE_ARRAY: case PDF_TOK_CLOSE_DICT: --builder.skipped; continue;
                    case PDF_TOK_OBJ: case PDF_TOK_ENDOBJ: case PDF_TOK_STREAM: case PDF_TOK_ENDSTREAM:
                    case PDF_TOK_XREF: case PDF_TOK_TRAILER: case PDF_TOK_STARTXREF: case PDF_TOK_EOF: break;
                    default: continue;
                }
            }
            switch (token) {
                case PDF_TOK_OPEN_ARRAY: builder.open_container(false); break;
                case PDF_TOK_OPEN_DICT: builder.open_container(true); break;
                case PDF_TOK_CLOSE_ARRAY: builder.close(false); break;
                case PDF_TOK_CLOSE_DICT: builder.close(true); break;
                case PDF_TOK_INT: builder.push_int(buf->i, at); break;
                case PDF_TOK_R:
                    if (builder.pending_count == 2) {
                        builder.pending_count = 0;
                        builder.put(pdf_new_indirect(ctx, doc, static_cast<int>(builder.pending[0]),
                                                     static_cast<int>(builder.pending[1])));
                    } else {
                        builder.flush_pending();
                    }
                    break;
                case PDF_TOK_REAL: builder.flush_pending(); builder.put(pdf_new_real(ctx, buf->f)); break;
                case PDF_TOK_NAME: builder.flush_pending(); builder.put(pdf_new_name(ctx, buf->scratch)); break;
                case PDF_TOK_STRING:
                    builder.flush_pending();
                    builder.put(pdf_new_string(ctx, buf->scratch, buf->len));
                    break;
                case PDF_TOK_TRUE: builder.flush_pending(); builder.put(PDF_TRUE); break;
                case PDF_TOK_FALSE: builder.flush_pending(); builder.put(PDF_FALSE); break;
                case PDF_TOK_NULL: builder.flush_pending(); builder.put(PDF_NULL); break;
                case PDF_TOK_OBJ:
                    // The header of the next object: its number and generation are not ours.
                    *ending = {token, builder.pending_count > 0 ? builder.pending_at[0] : at};
                    builder.pending_count = 0;
                    done = true;
                    break;
                case PDF_TOK_ENDOBJ: case PDF_TOK_STREAM: case PDF_TOK_ENDSTREAM: case PDF_TOK_XREF:
                case PDF_TOK_TRAILER: case PDF_TOK_STARTXREF: case PDF_TOK_EOF:
                    *ending = {token, at};
                    done = true;
                    break;
                default: break;  // braces, unknown keywords and what the lexer cannot read (a lone ">")
            }
        }
        builder.close_all();
    }
    fz_catch(ctx) {
        builder.release();
        fz_rethrow(ctx);
    }
    ending->cut = builder.cut;
    return builder.root;
}

// Where a stream's data starts after the "stream" keyword, found the way MuPDF finds it.
int64_t stream_data_offset(fz_context* ctx, fz_stream* file) {
    int c = fz_read_byte(ctx, file);
    while (c == ' ') c = fz_read_byte(ctx, file);
    if (c == '\r' && fz_peek_byte(ctx, file) == '\n') fz_read_byte(ctx, file);
    return fz_tell(ctx, file);
}

// The object at `start` of the file, read again leniently after MuPDF's parser failed on it.
pdf_obj* read_numbered_object(fz_context* ctx, pdf_document* doc, fz_stream* file, int64_t start, int* num, int* gen,
                              int64_t* stm_ofs) {
    pdf_lexbuf buf;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    pdf_obj* value = nullptr;
    fz_var(value);
    fz_try(ctx) {
        fz_seek(ctx, file, start, SEEK_SET);
        if (pdf_lex(ctx, file, &buf) != PDF_TOK_INT) fz_throw(ctx, FZ_ERROR_SYNTAX, "expected object number");
        const int64_t number = buf.i;
        if (pdf_lex(ctx, file, &buf) != PDF_TOK_INT) fz_throw(ctx, FZ_ERROR_SYNTAX, "expected generation number");
        const int64_t generation = buf.i;
        if (pdf_lex(ctx, file, &buf) != PDF_TOK_OBJ) fz_throw(ctx, FZ_ERROR_SYNTAX, "expected 'obj' keyword");
        const pdf_token first = pdf_lex(ctx, file, &buf);
        pdf_token after = first;
        if (first == PDF_TOK_STREAM) {
            // A stream whose dictionary was lost ("N G obj" then "stream"): its data, with an
            // empty dictionary, as the engine reads it. A repair of the index gives it the
            // /Length its scan found.
            value = pdf_new_dict(ctx, doc, 1);
        } else {
            LenientEnding ending;
            value = read_leniently(ctx, doc, file, &buf, first, &ending);
            after = ending.token == PDF_TOK_ERROR ? pdf_lex(ctx, file, &buf) : ending.token;
            if (ending.cut && number > 0 && number <= PDF_MAX_OBJECT_NUMBER)
                note_read_cut(ctx, doc, static_cast<int>(number));
        }
        const int64_t data = after == PDF_TOK_STREAM ? stream_data_offset(ctx, file) : 0;
        if (num != nullptr) *num = static_cast<int>(number);
        if (gen != nullptr) *gen = static_cast<int>(generation);
        if (stm_ofs != nullptr) *stm_ofs = data;
    }
    fz_always(ctx) {
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, value);
        fz_rethrow(ctx);
    }
    return value;
}

// A stream that passes another one's bytes through and keeps a copy of them: an object stream
// member is read from a window that cannot be read twice.
struct Recording {
    fz_stream* source;  // not owned
    fz_buffer* copy;    // kept
};

int next_recorded(fz_context* ctx, fz_stream* stm, size_t max) {
    auto* state = static_cast<Recording*>(stm->state);
    const size_t available = fz_available(ctx, state->source, max);
    if (available == 0) return EOF;
    fz_append_data(ctx, state->copy, state->source->rp, available);
    stm->rp = state->source->rp;
    stm->wp = state->source->rp + available;
    state->source->rp += available;
    stm->pos += static_cast<int64_t>(available);
    return *stm->rp++;
}

void close_recording(fz_context* ctx, void* state) {
    auto* recording = static_cast<Recording*>(state);
    fz_drop_buffer(ctx, recording->copy);
    fz_free(ctx, recording);
}

// The number of the last object whose header ("N G obj", as the engine's scan finds headers)
// stands before `offset` of `file`; 0 when there is none or the bytes cannot be read. Reads the
// file up to `offset` (called only where an object ends a repair), and leaves it at its end.
int object_holding(fz_context* ctx, fz_stream* file, int64_t offset) {
    std::vector<unsigned char> bytes;
    int number = 0;
    try {
        bytes.resize(static_cast<size_t>(std::max<int64_t>(offset, 0)));
    } catch (...) {
        return 0;
    }
    const bool read = mupdf_guard(ctx, [&] {
        fz_seek(ctx, file, 0, SEEK_SET);
        bytes.resize(fz_read(ctx, file, bytes.data(), bytes.size()));
    });
    // The file is left as the dictionary left it, read to its end: MuPDF's repair decides by
    // that what the error means.
    mupdf_guard(ctx, [&] {
        fz_seek(ctx, file, 0, SEEK_END);
        fz_read_byte(ctx, file);
    });
    if (!read) return 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CorSyntax::ObjectHeader header;
    for (size_t from = 0; CorSyntax::next_object_header(text, from, header);) number = header.number;
    return number;
}

// Where a dictionary read again from `offset` must end at the latest.
struct DictionaryBoundary {
    int64_t offset;  // the first digit of the next object header that begins a line, else the end
    bool header;     // whether such a header stands there
};

// The first object header after `offset` of `file` that begins a line (as the engine's scan
// finds headers), else the end of the file. Reads the rest of the file (called only where a
// dictionary ran on to its end); the position is left for the caller to set.
DictionaryBoundary next_line_header(fz_context* ctx, fz_stream* file, int64_t offset) {
    DictionaryBoundary boundary{offset, false};
    std::vector<unsigned char> bytes;
    int64_t size = 0;
    if (!mupdf_guard(ctx, [&] {
            fz_seek(ctx, file, 0, SEEK_END);
            size = fz_tell(ctx, file);
        }))
        return boundary;
    boundary.offset = std::max(size, offset);
    try {
        bytes.resize(static_cast<size_t>(std::max<int64_t>(size - offset, 0)));
    } catch (...) {
        return boundary;
    }
    if (!mupdf_guard(ctx, [&] {
            fz_seek(ctx, file, offset, SEEK_SET);
            bytes.resize(fz_read(ctx, file, bytes.data(), bytes.size()));
        }))
        return boundary;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CorSyntax::ObjectHeader header;
    for (size_t from = 0; CorSyntax::next_object_header(text, from, header);) {
        if (header.starts_line && header.offset > 0) {
            boundary = {offset + static_cast<int64_t>(header.offset), true};
            break;
        }
    }
    return boundary;
}

}  // namespace

bool document_read_leniently(const pdf_document* doc) { return leniently_read->count(doc) != 0; }

bool object_read_without_deep_values(const pdf_document* doc, int number) {
    const auto found = read_cut->find(doc);
    return found != read_cut->end() && found->second.count(number) != 0;
}

void forget_lenient_reads(const pdf_document* doc) {
    leniently_read->erase(doc);
    read_cut->erase(doc);
}

}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

pdf_obj* __real_pdf_parse_ind_obj(fz_context* ctx, pdf_document* doc, fz_stream* f, int* num, int* gen,
                                  int64_t* stm_ofs, int* try_repair);
pdf_obj* __real_pdf_parse_stm_obj(fz_context* ctx, pdf_document* doc, fz_stream* f, pdf_lexbuf* buf);
pdf_obj* __real_pdf_parse_dict(fz_context* ctx, pdf_document* doc, fz_stream* f, pdf_lexbuf* buf);

pdf_obj* __wrap_pdf_parse_ind_obj(fz_context* ctx, pdf_document* doc, fz_stream* f, int* num, int* gen,
                                  int64_t* stm_ofs, int* try_repair) {
    const int64_t start = fz_tell(ctx, f);
    int repair = 0;
    pdf_obj* obj = nullptr;
    fz_var(repair);
    fz_var(obj);
    fz_try(ctx) {
        obj = __real_pdf_parse_ind_obj(ctx, doc, f, num, gen, stm_ofs, &repair);
    }
    fz_catch(ctx) {
        if (try_repair != nullptr) *try_repair = repair;
        // A header that is not there is for the index's repair to find; a file that cannot be
        // read again from the object's start is left as MuPDF leaves it.
        fz_rethrow_if(ctx, FZ_ERROR_TRYLATER);
        if (repair || f->seek == nullptr) fz_rethrow(ctx);
        obj = nullptr;
    }
    if (obj != nullptr) {
        if (try_repair != nullptr) *try_repair = repair;
        return obj;
    }
    note_lenient_read(doc);
    return read_numbered_object(ctx, doc, f, start, num, gen, stm_ofs);
}

pdf_obj* __wrap_pdf_parse_stm_obj(fz_context* ctx, pdf_document* doc, fz_stream* f, pdf_lexbuf* buf) {
    fz_buffer* copy = fz_new_buffer(ctx, 256);
    fz_stream* recorded = nullptr;
    fz_stream* again = nullptr;
    pdf_obj* obj = nullptr;
    bool failed = false;
    fz_var(recorded);
    fz_var(again);
    fz_var(obj);
    fz_var(failed);
    fz_try(ctx) {
        auto* state = fz_malloc_struct(ctx, Recording);
        state->source = f;
        state->copy = fz_keep_buffer(ctx, copy);
        recorded = fz_new_stream(ctx, state, next_recorded, close_recording);  // owns it, also on failure
        fz_try(ctx) {
            obj = __real_pdf_parse_stm_obj(ctx, doc, recorded, buf);
        }
        fz_catch(ctx) {
            fz_rethrow_if(ctx, FZ_ERROR_TRYLATER);
            failed = true;
        }
        if (failed) {
            note_lenient_read(doc);
            // The bytes read so far, then the rest of the window.
            again = fz_open_concat(ctx, 2, 0);
            fz_concat_push_drop(ctx, again, fz_open_buffer(ctx, copy));
            fz_concat_push_drop(ctx, again, fz_keep_stream(ctx, f));
            LenientEnding ending;
            fz_try(ctx) {
                obj = read_leniently(ctx, doc, again, buf, pdf_lex(ctx, again, buf), &ending);
            }
            fz_catch(ctx) {
                // A member that cannot be read at all reads as null, as MuPDF reads a broken
                // object: the members after it are still read (MuPDF would lose them all).
                fz_rethrow_if(ctx, FZ_ERROR_TRYLATER);
                fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
                obj = PDF_NULL;
            }
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, again);
        fz_drop_stream(ctx, recorded);
        fz_drop_buffer(ctx, copy);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return obj;
}

// While MuPDF repairs a file's index it scans the file, reading every dictionary it meets: an
// object's (to step over its stream) and the trailers'. A dictionary that fails to parse before
// the end of the file is passed over from where it failed, as MuPDF has it; one read on to the
// end of the file (an array left open) stops the scan, and every object after it is lost: a
// repair at opening that has found no trailer by then fails the file. Such a dictionary is read
// again leniently, up to the next object header that begins a line at most, ending where its
// next token shows it must; when that is where an object's or a trailer's dictionary ends (or
// that header), the scan goes on from there. Any other (a file cut off inside its last object)
// stays an error, as MuPDF has it: it must not replace an earlier copy of its object.
pdf_obj* __wrap_pdf_parse_dict(fz_context* ctx, pdf_document* doc, fz_stream* f, pdf_lexbuf* buf) {
    if (doc == nullptr || !doc->repair_in_progress || f != doc->file || f->seek == nullptr)
        return __real_pdf_parse_dict(ctx, doc, f, buf);
    const int64_t start = fz_tell(ctx, f);
    pdf_obj* obj = nullptr;
    int code = FZ_ERROR_NONE;
    char message[256] = {};
    fz_var(obj);
    fz_var(code);
    fz_try(ctx) {
        obj = __real_pdf_parse_dict(ctx, doc, f, buf);
    }
    fz_catch(ctx) {
        fz_rethrow_if(ctx, FZ_ERROR_TRYLATER);
        fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
        if (!f->eof) fz_rethrow(ctx);
        code = fz_caught(ctx);
        fz_strlcpy(message, fz_caught_message(ctx), sizeof message);
    }
    if (code == FZ_ERROR_NONE) return obj;
    // The dictionary is read again up to the next object header that begins a line at most: a
    // string it opens (a hex string whose ">" was lost) must not swallow the objects after it.
    const DictionaryBoundary boundary = next_line_header(ctx, f, start);
    int64_t end = -1;
    fz_stream* window = nullptr;
    fz_var(window);
    fz_var(end);
    fz_try(ctx) {
        window = fz_open_null_filter(ctx, f, static_cast<uint64_t>(boundary.offset - start), start);
        LenientEnding ending;
        obj = read_leniently(ctx, doc, window, buf, PDF_TOK_OPEN_DICT, &ending);
        // The token that ends the dictionary, or that follows it where it closed, must be where
        // a dictionary ends: an object's (endobj, stream, the next object's header) or a
        // trailer's (startxref). One that runs on to the end of the file is cut off there.
        pdf_token after = ending.token;
        int64_t after_at = ending.offset;
        const bool closed = after == PDF_TOK_ERROR && after_at < 0;
        if (closed) {
            after_at = fz_tell(ctx, window);
            after = pdf_lex(ctx, window, buf);
        }
        // (after a dictionary that closed, a number may begin the next object's header)
        if (after == PDF_TOK_ENDOBJ || after == PDF_TOK_STREAM || after == PDF_TOK_STARTXREF || after == PDF_TOK_OBJ ||
            (closed && after == PDF_TOK_INT))
            end = start + after_at;  // that token is the caller's to read
        else if (after == PDF_TOK_EOF && boundary.header)
            end = boundary.offset;
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, window);
    }
    fz_catch(ctx) {
        fz_rethrow_if(ctx, FZ_ERROR_TRYLATER);
        fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
        end = -1;
    }
    if (end >= 0 && !mupdf_guard(ctx, [&] { fz_seek(ctx, f, end, SEEK_SET); })) end = -1;
    if (end < 0) {
        pdf_drop_obj(ctx, obj);
        obj = nullptr;
    }
    if (obj == nullptr) {
        // The error that may fail the file names the object whose dictionary it is.
        const int number = object_holding(ctx, f, start);
        if (number > 0) fz_throw(ctx, code, "object %d runs on to the end of the file (%s)", number, message);
        fz_throw(ctx, code, "%s", message);
    }
    note_lenient_read(doc);
    return obj;
}

}  // extern "C"
