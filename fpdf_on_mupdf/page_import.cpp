// FPDF_ImportPages: pages copied (with everything they use) from another document.
//
// The work is linear in the pages imported and the pages of both documents: the source pages
// are listed once by one walk of its page tree (not looked up one by one, which costs a walk
// of the tree each), and the copies go into the destination tree in one insertion (not one
// each, which walks the tree and shifts its /Kids each time).
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fpdf_on_mupdf/childless_page_nodes.h"
#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/mupdf_guard.h"
#include "fpdf_on_mupdf/page_range.h"

using namespace CorPdfium;

namespace {

// The entries a copied page takes from its source page (inherited ones included); the rest
// (annotations, /Parent, ...) may refer to other pages and is left behind.
pdf_obj* const kCopiedEntries[] = {PDF_NAME(Contents), PDF_NAME(Resources), PDF_NAME(MediaBox),
                                   PDF_NAME(CropBox),  PDF_NAME(BleedBox),  PDF_NAME(TrimBox),
                                   PDF_NAME(ArtBox),   PDF_NAME(Rotate),    PDF_NAME(UserUnit)};

// Ancestors given the imported pages' count: more than any real tree has, few enough that a
// /Parent chain that loops (MuPDF has counted it once already) ends at once.
constexpr int kMaxAncestors = 1 << 16;

// Arrays and dictionaries nested in one object deeper than this are not copied (the parser
// never builds them; it keeps a container that holds itself from growing the stack forever).
constexpr size_t kMaxCopyDepth = size_t{1} << 16;

// Kids looked at while listing a source's pages before the listing gives up (a tree whose nodes
// are shared many times over could otherwise make it long); past that, pages are looked up one
// by one.
constexpr int64_t kMaxKidsListed = int64_t{1} << 26;

struct TreeFrame {
    pdf_obj* node;
    int next_kid;
};

// The source's pages in page-number order, found by one walk of its page tree instead of one
// lookup (a walk of the tree) per page. Pages are counted through the tree, as qpdf and the
// editor's save count them: a node holds the pages below it whatever its /Count says (a
// damaged /Count would otherwise number the pages after it wrongly, or lose them). A kid is a
// page tree node when typed /Pages, or untyped with a /Kids entry and no /MediaBox, as MuPDF's
// lookup takes it; any other kid is a page; a node met again below itself holds nothing.
// False when the walk cannot list them (more than kMaxImportedPages pages, too much work, no
// memory, a MuPDF error): the caller then looks pages up one by one. The entries are kept
// references (the caller drops them).
bool list_pages(fz_context* ctx, pdf_document* doc, std::vector<pdf_obj*>& pages) {
    std::vector<TreeFrame> stack;
    std::vector<bool> on_path;
    int64_t budget = kMaxKidsListed;
    auto enter = [&](pdf_obj* node) {
        const int number = pdf_to_num(ctx, node);
        if (number > 0) {
            if (static_cast<size_t>(number) >= on_path.size()) on_path.resize(static_cast<size_t>(number) + 1, false);
            if (on_path[static_cast<size_t>(number)]) return;  // a cycle: it holds nothing there
            on_path[static_cast<size_t>(number)] = true;
        }
        stack.push_back({pdf_keep_obj(ctx, node), 0});
    };
    // Kept: resolving a later object may make MuPDF repair the file and drop what it cached.
    auto release = [&] {
        for (TreeFrame& frame : stack) pdf_drop_obj(ctx, frame.node);
        for (pdf_obj* page : pages) pdf_drop_obj(ctx, page);
        stack.clear();
        pages.clear();
    };
    try {
        pdf_obj* root = nullptr;
        if (!mupdf_guard(ctx, [&] { root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"); })) return false;
        if (root == nullptr) return true;
        enter(root);
        while (!stack.empty()) {
            TreeFrame& frame = stack.back();
            pdf_obj* kids = pdf_dict_get(ctx, frame.node, PDF_NAME(Kids));
            if (frame.next_kid >= pdf_array_len(ctx, kids)) {
                const int number = pdf_to_num(ctx, frame.node);
                if (number > 0) on_path[static_cast<size_t>(number)] = false;
                pdf_drop_obj(ctx, frame.node);
                stack.pop_back();
                continue;
            }
            if (--budget < 0) {
                release();
                return false;
            }
            pdf_obj* kid = pdf_array_get(ctx, kids, frame.next_kid++);
            pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
            const bool node = type != nullptr ? pdf_name_eq(ctx, type, PDF_NAME(Pages)) != 0
                                              : pdf_dict_get(ctx, kid, PDF_NAME(Kids)) != nullptr &&
                                                    pdf_dict_get(ctx, kid, PDF_NAME(MediaBox)) == nullptr;
            if (node) {
                enter(kid);
                continue;
            }
            if (pages.size() >= kMaxImportedPages) {
                release();
                return false;
            }
            pages.push_back(pdf_keep_obj(ctx, kid));
        }
    } catch (...) {
        release();
        return false;
    }
    return true;
}

// Copies objects of `src` into `dest`, without recursion: a direct value is copied with an
// explicit stack of containers, and each object it refers to gets a new number at once and is
// queued, to be copied by fill(). One copier serves a whole import, so what several pages share
// is copied once. Used in place of MuPDF's graft, which recurses once per reference followed
// (and quietly cuts long chains short).
// Kept references, dropped with the holder.
struct KeptObjects {
    fz_context* ctx;
    std::vector<pdf_obj*> objects;
    ~KeptObjects() {
        for (pdf_obj* object : objects) pdf_drop_obj(ctx, object);
    }
};

struct ObjectCopier {
    fz_context* ctx = nullptr;
    pdf_document* src = nullptr;
    pdf_document* dest = nullptr;
    std::unordered_map<int, int> numbers;           // source object -> its copy
    std::vector<std::pair<int, int>> queued;        // (source, copy) still to fill
    size_t filled = 0;

    struct Frame {
        pdf_obj* from;
        pdf_obj* to;
        int next;
    };
    std::vector<Frame> frames;

    // A reference in `dest` standing for the source object `ref` names (a new reference);
    // null when the copier runs out of memory. MuPDF errors propagate (call under a guard).
    pdf_obj* reference_for(pdf_obj* ref, bool& ok) {
        const int number = pdf_to_num(ctx, ref);
        if (number <= 0) return nullptr;  // put as null
        int copy = 0;
        try {
            auto found = numbers.find(number);
            if (found != numbers.end()) copy = found->second;
        } catch (...) {
            ok = false;
            return nullptr;
        }
        if (copy == 0) {
            copy = pdf_create_object(ctx, dest);
            try {
                numbers.emplace(number, copy);
                queued.emplace_back(number, copy);
            } catch (...) {
                ok = false;
                return nullptr;
            }
        }
        return pdf_new_indirect(ctx, dest, copy, 0);
    }

    static pdf_obj* new_container(fz_context* ctx, pdf_document* doc, pdf_obj* like) {
        return pdf_is_dict(ctx, like) ? pdf_new_dict(ctx, doc, pdf_dict_len(ctx, like))
                                      : pdf_new_array(ctx, doc, pdf_array_len(ctx, like));
    }

    // The copy of the direct value `value` (a new reference). MuPDF errors propagate.
    pdf_obj* copy_value(pdf_obj* value, bool& ok) {
        if (pdf_is_indirect(ctx, value)) return reference_for(value, ok);
        if (!pdf_is_dict(ctx, value) && !pdf_is_array(ctx, value)) return pdf_keep_obj(ctx, value);
        pdf_obj* root = new_container(ctx, dest, value);
        frames.clear();
        if (!push({value, root, 0})) {
            ok = false;
            return root;
        }
        while (!frames.empty() && ok) {
            const size_t top = frames.size() - 1;
            pdf_obj* from = frames[top].from;
            pdf_obj* to = frames[top].to;
            const bool dict = pdf_is_dict(ctx, from);
            const int count = dict ? pdf_dict_len(ctx, from) : pdf_array_len(ctx, from);
            if (frames[top].next >= count) {
                frames.pop_back();
                continue;
            }
            const int index = frames[top].next++;
            pdf_obj* item = dict ? pdf_dict_get_val(ctx, from, index) : pdf_array_get(ctx, from, index);
            pdf_obj* made = nullptr;
            if (pdf_is_indirect(ctx, item)) {
                made = reference_for(item, ok);
            } else if (pdf_is_dict(ctx, item) || pdf_is_array(ctx, item)) {
                made = new_container(ctx, dest, item);
                if (frames.size() >= kMaxCopyDepth || !push({item, made, 0})) ok = false;
            } else {
                made = pdf_keep_obj(ctx, item);
            }
            if (dict) pdf_dict_put_drop(ctx, to, pdf_dict_get_key(ctx, from, index), made);
            else pdf_array_push_drop(ctx, to, made);
        }
        return root;
    }

    bool push(const Frame& frame) noexcept {
        try {
            frames.push_back(frame);
            return true;
        } catch (...) {
            return false;
        }
    }

    // Copies every queued object (and what they queue in turn). A source object that cannot be
    // loaded becomes null; a stream whose data cannot be read keeps an empty body.
    bool fill() {
        bool ok = true;
        while (ok && filled < queued.size()) {
            const int number = queued[filled].first;
            const int copy = queued[filled].second;
            ++filled;
            pdf_obj* object = nullptr;
            pdf_obj* made = nullptr;
            pdf_obj* ref = nullptr;
            fz_buffer* data = nullptr;
            bool stream = false;
            mupdf_guard(ctx, [&] {
                object = pdf_load_object(ctx, src, number);
                stream = pdf_obj_num_is_stream(ctx, src, number);
            });
            // An object written as a reference ("6 0 obj 6 0 R endobj", or followed by stream
            // data) has no dictionary to hold a stream: its data is left out. One naming itself
            // resolves to nothing, and other readers take it as null: it is copied so.
            if (pdf_is_indirect(ctx, object)) {
                stream = false;
                if (pdf_to_num(ctx, object) == number) {
                    pdf_drop_obj(ctx, object);
                    object = nullptr;
                }
            }
            if (stream) mupdf_guard(ctx, [&] { data = pdf_load_raw_stream_number(ctx, src, number); });
            if (!mupdf_guard(ctx, [&] {
                    made = copy_value(object, ok);
                    pdf_update_object(ctx, dest, copy, made);
                    if (stream) {
                        if (data == nullptr) data = fz_new_buffer(ctx, 1);
                        ref = pdf_new_indirect(ctx, dest, copy, 0);
                        pdf_update_stream(ctx, dest, ref, data, 1);
                    }
                }))
                ok = false;
            pdf_drop_obj(ctx, ref);
            pdf_drop_obj(ctx, made);
            pdf_drop_obj(ctx, object);
            fz_drop_buffer(ctx, data);
        }
        return ok;
    }
};

// A new page object of the destination holding copies of what `source_page` shows. Returns the
// indirect reference (a new reference). MuPDF errors propagate (call under a guard).
pdf_obj* copy_page(fz_context* ctx, ObjectCopier& copier, bool same_document, pdf_obj* source_page, bool& ok) {
    pdf_obj* page = pdf_new_dict(ctx, copier.dest, 4);
    pdf_obj* ref = nullptr;
    fz_try(ctx) {
        pdf_dict_put(ctx, page, PDF_NAME(Type), PDF_NAME(Page));
        for (pdf_obj* key : kCopiedEntries) {
            pdf_obj* value = pdf_dict_get_inheritable(ctx, source_page, key);
            if (value == nullptr) continue;
            // Within one document the page shares what its source page uses.
            pdf_dict_put_drop(ctx, page, key, same_document ? pdf_keep_obj(ctx, value) : copier.copy_value(value, ok));
        }
        ref = pdf_add_object(ctx, copier.dest, page);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return ref;
}

// Records why the import failed; returns false.
bool refuse(const std::string& reason) {
    set_failure_reason(reason);
    return false;
}

// The message of the MuPDF error just caught. It may quote bytes of the file: only printable
// ASCII is kept, so that the reason is valid text.
std::string caught_text(fz_context* ctx) {
    std::string text = fz_caught_message(ctx);
    for (char& c : text) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return text;
}

// What travels between the steps of one import.
struct ImportRun {
    ImportRun(fz_context* context, pdf_document* source, pdf_document* destination)
        : ctx(context), src(source), dest(destination) {}

    fz_context* ctx;
    pdf_document* src;
    pdf_document* dest;
    int source_count = 0;
    int dest_count = 0;
    // The source pages by page number when the tree could be listed (they are then counted
    // through the tree, whatever its /Count entries say), else each page MuPDF's lookup found
    // (once per number); kept references, dropped with the run.
    bool listed = false;
    KeptObjects source_pages{ctx, {}};
    std::unordered_map<int, pdf_obj*> looked_up;
    KeptObjects looked_up_pages{ctx, {}};
    int64_t lookup_work = 0;
    std::vector<int> pages;       // the source page numbers to import, in order
    KeptObjects copies{ctx, {}};  // the new page objects (new references)
};

// Counts both documents' pages and checks the insertion index.
bool count_pages(ImportRun& run, int index) {
    if (!mupdf_guard(run.ctx, [&] {
            run.source_count = pdf_count_pages(run.ctx, run.src);
            run.dest_count = pdf_count_pages(run.ctx, run.dest);
        }))
        return refuse("the pages cannot be counted: " + caught_text(run.ctx));
    if (index < 0 || index > run.dest_count)
        return refuse("the insertion index " + std::to_string(index) + " is not between 0 and " +
                      std::to_string(run.dest_count));
    run.listed = list_pages(run.ctx, run.src, run.source_pages.objects);
    if (run.listed) run.source_count = static_cast<int>(run.source_pages.objects.size());  // at most kMaxImportedPages
    return true;
}

// The source page numbers `pagerange` names (all pages for null), with room made for what
// the later steps keep of each.
bool choose_pages(ImportRun& run, FPDF_BYTESTRING pagerange) {
    try {
        if (pagerange == nullptr) {
            // Where the tree could not be listed, the count comes from its root's /Count, which
            // may claim billions of pages: all pages are bounded like an explicit range.
            if (static_cast<size_t>(run.source_count) > kMaxImportedPages)
                return refuse("the source counts more than " + std::to_string(kMaxImportedPages) + " pages");
            run.pages.reserve(static_cast<size_t>(run.source_count));
            for (int page = 0; page < run.source_count; ++page) run.pages.push_back(page);
        } else if (!parse_page_range(std::string_view(pagerange), run.source_count, run.pages)) {
            return refuse("the page range \"" + std::string(pagerange) + "\" is not one of pages 1 to " +
                          std::to_string(run.source_count) + " of the source, or names more than " +
                          std::to_string(kMaxImportedPages) + " pages");
        }
        run.looked_up_pages.objects.reserve(run.pages.size());
        run.copies.objects.reserve(run.pages.size());
    } catch (...) {
        return refuse("out of memory");
    }
    return true;
}

// The source's page number `from`: from the listing, else looked up by MuPDF once per number.
bool find_source_page(ImportRun& run, int from, pdf_obj*& source_page) {
    if (run.listed) {
        source_page = run.source_pages.objects[static_cast<size_t>(from)];
        return true;
    }
    try {
        auto found = run.looked_up.find(from);
        if (found != run.looked_up.end()) {
            source_page = found->second;
            return true;
        }
        // Each lookup may walk the whole tree: past a bound on that work (a tree the listing
        // gave up on, such as one whose nodes are shared past its bound), the import is
        // refused rather than left to run for minutes.
        run.lookup_work += static_cast<int64_t>(run.source_count) + 1;
        if (run.lookup_work > kMaxKidsListed)
            return refuse("the source's page tree cannot be listed in one walk, and looking its pages up "
                          "one by one would visit more than " + std::to_string(kMaxKidsListed) + " tree entries");
        if (!mupdf_guard(run.ctx, [&] { source_page = pdf_keep_obj(run.ctx, pdf_lookup_page_obj(run.ctx, run.src, from)); }))
            return refuse("page " + std::to_string(from + 1) + " of the source cannot be found: " + caught_text(run.ctx));
        run.looked_up_pages.objects.push_back(source_page);  // reserved: cannot throw
        run.looked_up.emplace(from, source_page);
    } catch (...) {
        return refuse("out of memory");
    }
    return true;
}

// Copies every chosen page, then every object they use. One copier for the whole import:
// what several pages share is copied once. Every copy is made before any is inserted, so
// importing from the document itself copies its pages as they were before the call.
bool copy_pages(ImportRun& run) {
    ObjectCopier copier;
    copier.ctx = run.ctx;
    copier.src = run.src;
    copier.dest = run.dest;
    const bool same_document = run.dest == run.src;
    for (const int from : run.pages) {
        pdf_obj* source_page = nullptr;
        if (!find_source_page(run, from, source_page)) return false;
        pdf_obj* copy = nullptr;
        bool copied = true;
        const bool made =
            mupdf_guard(run.ctx, [&] { copy = copy_page(run.ctx, copier, same_document, source_page, copied); });
        if (copy != nullptr) run.copies.objects.push_back(copy);  // reserved: cannot throw
        if (!made)
            return refuse("page " + std::to_string(from + 1) + " of the source cannot be copied: " +
                          caught_text(run.ctx));
        if (!copied) return refuse("out of memory");
    }
    if (!copier.fill()) return refuse("an object the pages use cannot be copied");
    return true;
}

// A new intermediate node holding every copy, inserted at `index`; its ancestors then count
// all of them.
void insert_under_one_node(ImportRun& run, int index, pdf_obj*& node, pdf_obj*& kids) {
    fz_context* ctx = run.ctx;
    kids = pdf_new_array(ctx, run.dest, static_cast<int>(run.copies.objects.size()));
    pdf_obj* dict = pdf_new_dict(ctx, run.dest, 3);
    fz_try(ctx) {
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Pages));
        pdf_dict_put(ctx, dict, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Count), static_cast<int64_t>(run.copies.objects.size()));
        node = pdf_add_object(ctx, run.dest, dict);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    for (pdf_obj* copy : run.copies.objects) {
        pdf_array_push(ctx, kids, copy);
        pdf_dict_put(ctx, copy, PDF_NAME(Parent), node);
    }
    pdf_insert_page(ctx, run.dest, index, node);
    // MuPDF counted the node as one page in each ancestor: the rest are added.
    const int64_t more = static_cast<int64_t>(run.copies.objects.size()) - 1;
    pdf_obj* ancestor = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    for (int hops = 0; ancestor != nullptr && hops < kMaxAncestors; ++hops) {
        pdf_dict_put_int(ctx, ancestor, PDF_NAME(Count), pdf_dict_get_int(ctx, ancestor, PDF_NAME(Count)) + more);
        ancestor = pdf_dict_get(ctx, ancestor, PDF_NAME(Parent));
    }
}

// The copies go in as one: a single page directly, several under a new intermediate node
// inserted where the first belongs.
bool insert_copies(ImportRun& run, int index) {
    pdf_obj* node = nullptr;
    pdf_obj* kids = nullptr;
    bool inserted = true;
    if (run.copies.objects.size() == 1) {
        inserted = mupdf_guard(run.ctx, [&] { pdf_insert_page(run.ctx, run.dest, index, run.copies.objects[0]); });
    } else {
        inserted = mupdf_guard(run.ctx, [&] { insert_under_one_node(run, index, node, kids); });
    }
    pdf_drop_obj(run.ctx, kids);
    pdf_drop_obj(run.ctx, node);
    if (!inserted) return refuse("the pages cannot be put into the page tree: " + caught_text(run.ctx));
    return true;
}

}  // namespace

extern "C" {

// Nothing is inserted until every page is copied: a failure leaves the page tree as it was
// (the copies made are objects nothing refers to, left out of any save).
FPDF_BOOL FPDF_ImportPages(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, FPDF_BYTESTRING pagerange, int index) {
    std::lock_guard lock(library_mutex());
    set_failure_reason("");
    if (dest_doc == nullptr || src_doc == nullptr) return refuse("no document");
    fz_context* ctx = dest_doc->state->ctx();
    if (src_doc->state->ctx() != ctx) return refuse("the documents belong to different initialisations of the library");
    read_childless_nodes_as_pages(*src_doc->state);
    read_childless_nodes_as_pages(*dest_doc->state);
    ImportRun run{ctx, src_doc->state->doc, dest_doc->state->doc};
    if (!count_pages(run, index) || !choose_pages(run, pagerange)) return false;
    if (run.pages.empty()) return true;
    dest_doc->state->edited = true;
    return copy_pages(run) && insert_copies(run, index);
}

}  // extern "C"
