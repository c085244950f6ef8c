#include "fpdf_on_mupdf/document_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "fpdf_on_mupdf/lenient_objects.h"
#include "fpdf_on_mupdf/mupdf_guard.h"
#include "fpdf_on_mupdf/xref_repair.h"

namespace CorPdfium {
namespace {

// Direct nesting (arrays and dictionaries inside one object) deeper than this is refused: the
// parser never builds it, and a container that holds itself would otherwise grow the stack
// without end.
constexpr size_t kMaxDirectDepth = size_t{1} << 16;
// Text collected before it is handed to the output.
constexpr size_t kFlushBytes = 64 * 1024;

struct Writer {
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    fz_output* out = nullptr;
    pdf_crypt* crypt = nullptr;  // the document's encryption, kept in the output
    int encrypt_old = 0;         // the /Encrypt dictionary's object, written as it is
    bool encrypt_metadata = true;
    int pages_old = 0;           // the page tree's root object (the catalog's /Pages)
    int catalog_old = 0;         // the catalog object
    // The new number of an empty page tree written for a catalog whose /Pages names no tree
    // that can be written (none, null, an object the file lacks, no dictionary); 0 when the
    // catalog's own tree is written.
    int empty_tree = 0;
    std::string* failure = nullptr;  // why the document cannot be written whole

    // The pages each page tree node holds as written (by old number), which its /Count states,
    // and the pages of the whole tree.
    std::unordered_map<int, int64_t> node_pages;
    int64_t pages_written = 0;
    std::vector<bool> held;  // the page objects the tree holds (by old number)
    std::vector<bool> contents_arrays;  // the arrays these pages name as their /Contents (by old number)

    // Old object number -> new number; 0 not reached yet, -1 reached but not loadable.
    std::vector<int> renumbered;
    std::vector<int> order;               // old numbers, in new-number order
    std::vector<pdf_obj*> resolved;       // the loaded value of each (kept), same order;
                                          // old number 0 marks a page made in place of a lost one
    std::vector<int64_t> offsets;         // where each written object starts
    std::vector<pdf_obj*> stack;          // containers still to walk or print
    std::vector<int> positions;           // next element of each printed container
    std::string text;                     // output not yet handed to `out`
    int64_t written = 0;                  // bytes handed to `out`
    fz_buffer* scratch = nullptr;         // one printed leaf
    fz_output* scratch_out = nullptr;
    bool failed = false;
    HeaderNumbers headers_in_file;  // read when an object reached cannot be loaded

    void flush() {
        if (text.empty() || failed) return;
        const std::string& chunk = text;
        if (!mupdf_guard(ctx, [&] { fz_write_data(ctx, out, chunk.data(), chunk.size()); })) failed = true;
        written += static_cast<int64_t>(text.size());
        text.clear();
    }

    void emit(const char* s) { text += s; }
    void emit(const std::string& s) { text += s; }
    void emit_number(int64_t value) { text += std::to_string(value); }

    // The new number an indirect reference stands for, reaching its object first when needed.
    int reach(pdf_obj* ref) {
        const int old = pdf_to_num(ctx, ref);
        int length = 0;
        mupdf_guard(ctx, [&] { length = pdf_xref_len(ctx, doc); });
        if (old <= 0 || old >= length) return -1;
        if (static_cast<size_t>(old) >= renumbered.size()) renumbered.resize(static_cast<size_t>(length), 0);
        int& number = renumbered[static_cast<size_t>(old)];
        if (number != 0) return number;
        pdf_obj* value = nullptr;
        // Kept: loading a later object may make MuPDF repair the file and drop what it cached.
        const bool loaded = mupdf_guard(ctx, [&] { value = pdf_keep_obj(ctx, pdf_resolve_indirect(ctx, ref)); });
        if (!loaded || value == nullptr) {
            number = -1;
            return -1;
        }
        number = append_object(old, value);
        return number;
    }

    // Takes `value` (kept) as the next object written, for the old number `old` (0: a new
    // object); its new number.
    int append_object(int old, pdf_obj* value) {
        try {
            order.push_back(old);
            resolved.push_back(value);
        } catch (...) {
            pdf_drop_obj(ctx, value);
            throw;
        }
        return static_cast<int>(order.size());
    }

    // Reaches every object the direct value `root` refers to; containers are walked with an
    // explicit stack of (container, next element).
    void walk(pdf_obj* root) {
        if (pdf_is_indirect(ctx, root)) {
            reach(root);
            return;
        }
        if (!pdf_is_dict(ctx, root) && !pdf_is_array(ctx, root)) return;
        stack.assign(1, root);
        positions.assign(1, 0);
        while (!stack.empty()) {
            pdf_obj* container = stack.back();
            const bool dict = pdf_is_dict(ctx, container);
            const int count = dict ? pdf_dict_len(ctx, container) : pdf_array_len(ctx, container);
            if (positions.back() >= count) {
                stack.pop_back();
                positions.pop_back();
                continue;
            }
            const int index = positions.back()++;
            pdf_obj* item = dict ? pdf_dict_get_val(ctx, container, index) : pdf_array_get(ctx, container, index);
            if (pdf_is_indirect(ctx, item)) {
                // An object the index lost while the file holds its header: the index is rebuilt
                // (the write is then made again through it) instead of a kid written as an empty
                // page or a value as null.
                if (reach(item) <= 0) repair_if_object_lost(ctx, doc, pdf_to_num(ctx, item), headers_in_file);
            } else if (pdf_is_dict(ctx, item) || pdf_is_array(ctx, item)) {
                if (stack.size() >= kMaxDirectDepth) {
                    failed = true;
                    return;
                }
                stack.push_back(item);
                positions.push_back(0);
            }
        }
    }

    void print_leaf(pdf_obj* leaf, int number, bool encrypted) {
        const char* data = nullptr;
        size_t size = 0;
        if (!mupdf_guard(ctx, [&] {
                fz_clear_buffer(ctx, scratch);
                pdf_print_encrypted_obj(ctx, scratch_out, leaf, 1, 0, encrypted ? crypt : nullptr, number, 0);
                data = reinterpret_cast<const char*>(scratch->data);
                size = scratch->len;
            })) {
            failed = true;
            return;
        }
        text.append(data, size);
    }

    // A page tree node's kid that cannot be loaded is written as an empty page of that node
    // (the page keeps its place and the node's /Count stays true; a null kid makes readers lose
    // the page or reject the tree). Returns the new page's number, or -1.
    int page_in_place_of_lost_kid(int node_old) {
        if (node_old <= 0) return -1;
        pdf_obj* page = nullptr;
        const bool made = mupdf_guard(ctx, [&] {
            pdf_obj* node = pdf_load_object(ctx, doc, node_old);
            fz_try(ctx) {
                page = pdf_new_dict(ctx, doc, 3);
                pdf_dict_put(ctx, page, PDF_NAME(Type), PDF_NAME(Page));
                pdf_dict_put_drop(ctx, page, PDF_NAME(Parent), pdf_new_indirect(ctx, doc, node_old, 0));
                if (pdf_dict_get_inheritable(ctx, node, PDF_NAME(MediaBox)) == nullptr)
                    pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), fz_make_rect(0, 0, 612, 792));
            }
            fz_always(ctx) {
                pdf_drop_obj(ctx, node);
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        });
        if (!made) {
            pdf_drop_obj(ctx, page);
            return -1;
        }
        try {
            order.push_back(0);
            resolved.push_back(page);
        } catch (...) {
            pdf_drop_obj(ctx, page);
            throw;
        }
        return static_cast<int>(order.size());
    }

    // Whether the document's index holds object `number` (whether or not it can be read).
    bool in_index(int number) {
        bool held = false;
        mupdf_guard(ctx, [&] {
            if (number <= 0 || number >= pdf_xref_len(ctx, doc)) return;
            const char type = pdf_get_xref_entry_no_null(ctx, doc, number)->type;
            held = type == 'n' || type == 'o';
        });
        return held;
    }

    // Whether `item` is a reference to a stream that can be loaded.
    bool names_stream(pdf_obj* item) {
        if (!pdf_is_indirect(ctx, item) || reach(item) <= 0) return false;
        bool stream = false;
        mupdf_guard(ctx, [&] { stream = pdf_is_stream(ctx, item) != 0; });
        return stream;
    }

    bool fail(const std::string& reason) {
        if (failure != nullptr && failure->empty()) *failure = reason;
        failed = true;
        return false;
    }

    static std::string reference_text(pdf_obj* ref, fz_context* ctx) {
        return std::to_string(pdf_to_num(ctx, ref)) + " " + std::to_string(pdf_to_gen(ctx, ref)) + " R";
    }

    // Walks the page tree from the catalog's /Pages as MuPDF's page lookup does (a kid is a
    // node when typed /Pages, or untyped with /Kids and no /MediaBox; a node met again below
    // itself holds nothing), counting the pages each node holds as they will be written: a kid
    // naming an object the file lacks becomes an empty page. False, with the reason, where a
    // page cannot be kept: the tree or a kid is in the file but cannot be read, or the tree
    // holds fewer pages than the document counts (the readers' page count).
    bool account_pages(pdf_obj* catalog) {
        pdf_obj* root = pdf_dict_get(ctx, catalog, PDF_NAME(Pages));
        pdf_obj* root_value = root;
        if (pdf_is_indirect(ctx, root)) {
            const int number = reach(root);
            if (number <= 0) {
                if (in_index(pdf_to_num(ctx, root)))
                    return fail("the page tree (" + reference_text(root, ctx) + ") cannot be read");
                return write_empty_tree();  // the file has none
            }
            root_value = resolved[static_cast<size_t>(number) - 1];
        }
        if (!pdf_is_dict(ctx, root_value)) return write_empty_tree();
        struct Frame {
            pdf_obj* node;
            int number;      // old number, 0 for a direct dictionary
            int next;        // next kid
            int64_t first;   // pages written before it
        };
        std::vector<Frame> path;
        std::vector<bool> on_path(renumbered.size(), false);
        held.assign(renumbered.size(), false);
        auto enter = [&](pdf_obj* node, int number) {
            path.push_back({node, number, 0, pages_written});
            if (number > 0 && static_cast<size_t>(number) < on_path.size()) on_path[static_cast<size_t>(number)] = true;
        };
        enter(root_value, pdf_is_indirect(ctx, root) ? pdf_to_num(ctx, root) : 0);
        while (!path.empty()) {
            Frame& frame = path.back();
            pdf_obj* kids = pdf_dict_get(ctx, frame.node, PDF_NAME(Kids));
            if (frame.next >= pdf_array_len(ctx, kids)) {
                if (frame.number > 0) {
                    node_pages[frame.number] = pages_written - frame.first;
                    if (static_cast<size_t>(frame.number) < on_path.size())
                        on_path[static_cast<size_t>(frame.number)] = false;
                }
                path.pop_back();
                continue;
            }
            pdf_obj* kid = pdf_array_get(ctx, kids, frame.next++);
            pdf_obj* value = kid;
            if (pdf_is_indirect(ctx, kid)) {
                const int number = reach(kid);
                if (number <= 0) {
                    if (in_index(pdf_to_num(ctx, kid)))
                        return fail("the page at index " + std::to_string(pages_written) + " (" +
                                    reference_text(kid, ctx) + ") cannot be read");
                    ++pages_written;  // written as an empty page of its node
                    continue;
                }
                // A page (or node) read without the values it nests past MuPDF's depth is not
                // written cut (another object is written with what could be read of it).
                if (object_read_without_deep_values(doc, pdf_to_num(ctx, kid)))
                    return fail("the page at index " + std::to_string(pages_written) + " (" +
                                reference_text(kid, ctx) + ") nests values deeper than can be read");
                value = resolved[static_cast<size_t>(number) - 1];
            }
            if (!pdf_is_dict(ctx, value)) continue;  // not a page: MuPDF's lookup passes it over
            pdf_obj* type = pdf_dict_get(ctx, value, PDF_NAME(Type));
            const bool node = type != nullptr ? pdf_name_eq(ctx, type, PDF_NAME(Pages)) != 0
                                              : pdf_dict_get(ctx, value, PDF_NAME(Kids)) != nullptr &&
                                                    pdf_dict_get(ctx, value, PDF_NAME(MediaBox)) == nullptr;
            if (!node) {
                ++pages_written;
                const int number = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
                if (number > 0 && static_cast<size_t>(number) < held.size()) held[static_cast<size_t>(number)] = true;
                // A /Contents array of its own object: its items are filtered as a direct one's.
                pdf_obj* page_contents = pdf_dict_get(ctx, value, PDF_NAME(Contents));
                if (pdf_is_indirect(ctx, page_contents)) {
                    const int array = reach(page_contents);
                    if (array > 0 && pdf_is_array(ctx, resolved[static_cast<size_t>(array) - 1])) {
                        const size_t at = static_cast<size_t>(pdf_to_num(ctx, page_contents));
                        if (at >= contents_arrays.size()) contents_arrays.resize(at + 1, false);
                        contents_arrays[at] = true;
                    }
                }
                continue;
            }
            const int number = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
            if (number > 0) {
                if (static_cast<size_t>(number) < on_path.size() && on_path[static_cast<size_t>(number)]) continue;
                auto counted = node_pages.find(number);
                if (counted != node_pages.end()) {
                    pages_written += counted->second;  // a node that two nodes hold
                    continue;
                }
            }
            enter(value, number);
        }
        // A damaged file (repaired, or an object read past a syntax error) may have lost a
        // page from the /Kids of a node that other readers still find through the page's
        // /Parent: such a page is looked for.
        if ((doc->repair_attempted || document_read_leniently(doc)) && !no_page_left_out()) return false;
        // A root whose /Kids holds nothing is an empty tree whatever its /Count says (a /Kids
        // written twice, the last one empty, is read so here and by the engine): it is written
        // so, stating 0 pages.
        if (pages_written == 0 && pdf_array_len(ctx, pdf_dict_get(ctx, root_value, PDF_NAME(Kids))) == 0) return true;
        int counted = 0;
        mupdf_guard(ctx, [&] { counted = pdf_count_pages(ctx, doc); });
        if (counted > pages_written) {
            return fail("the page tree counts " + std::to_string(counted) + " pages but holds " +
                        std::to_string(pages_written) + ": the pages at indexes " + std::to_string(pages_written) +
                        " to " + std::to_string(counted - 1) + " cannot be found");
        }
        return true;
    }

    // The catalog names no page tree that can be written: an empty one is written in its place
    // (other readers refuse a catalog without a tree, or with /Pages null). Every page the
    // document counts is then lost, and the save fails.
    bool write_empty_tree() {
        int counted = 0;
        mupdf_guard(ctx, [&] { counted = pdf_count_pages(ctx, doc); });
        if (counted > 0) {
            return fail("the page tree counts " + std::to_string(counted) +
                        " pages but the catalog names no page tree that can be read");
        }
        pdf_obj* tree = nullptr;
        const bool made = mupdf_guard(ctx, [&] {
            tree = pdf_new_dict(ctx, doc, 3);
            pdf_dict_put(ctx, tree, PDF_NAME(Type), PDF_NAME(Pages));
            pdf_dict_put_array(ctx, tree, PDF_NAME(Kids), 0);
            pdf_dict_put_int(ctx, tree, PDF_NAME(Count), 0);
        });
        if (!made) {
            pdf_drop_obj(ctx, tree);
            return fail("the empty page tree cannot be made");
        }
        empty_tree = append_object(0, tree);
        return true;
    }

    // Whether no page object of the file names a node of the tree as its /Parent without being
    // held by the tree; false, with the reason, at the first one that does.
    bool no_page_left_out() {
        int length = 0;
        mupdf_guard(ctx, [&] { length = pdf_xref_len(ctx, doc); });
        for (int number = 1; number < length; ++number) {
            if (static_cast<size_t>(number) < held.size() && held[static_cast<size_t>(number)]) continue;
            if (node_pages.count(number) != 0) continue;
            int parent = 0;
            mupdf_guard(ctx, [&] {
                pdf_obj* object = pdf_load_object(ctx, doc, number);
                pdf_obj* up = pdf_dict_get(ctx, object, PDF_NAME(Parent));
                if (pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Type)), PDF_NAME(Page)) &&
                    pdf_is_indirect(ctx, up))
                    parent = pdf_to_num(ctx, up);
                pdf_drop_obj(ctx, object);
            });
            if (parent > 0 && node_pages.count(parent) != 0) {
                return fail("the page object " + std::to_string(number) + " 0 R names the page tree node " +
                            std::to_string(parent) + " 0 R as its parent, which does not hold it");
            }
        }
        return true;
    }

    // What printing one object restates or leaves out of it, decided before it is printed, and
    // what of that has been printed so far.
    struct PrintPlan {
        int number = 0;             // new numbering
        int old = 0;                // before
        bool encrypted = false;
        int64_t stream_length = -1;  // >= 0: replaces the /Length of a stream dictionary
        // The /Kids array of a page tree node and the /Contents array of a page, while their
        // elements are printed.
        pdf_obj* kids = nullptr;
        pdf_obj* contents = nullptr;
        // A page's /Contents that names no stream (null, a reference to a dictionary or to no
        // object) is empty content, as every reader draws it: it leaves the page.
        bool drop_contents = false;
        // A page tree node states the pages written under it as its /Count.
        int64_t node_count = -1;
        bool count_stated = false;
        // The catalog names the empty tree written in place of its own; the tree's root states
        // /Kids when it has none.
        bool catalog = false;
        bool tree_named = false;
        bool kids_missing = false;
    };

    // The page's /Contents array (direct, or an array object the page names), and whether the
    // page's /Contents names no stream at all.
    void plan_page_contents(PrintPlan& plan, pdf_obj* value) {
        const int old = plan.old;
        const bool page = old > 0 && static_cast<size_t>(old) < held.size() && held[static_cast<size_t>(old)];
        if (old > 0 && static_cast<size_t>(old) < contents_arrays.size() && contents_arrays[static_cast<size_t>(old)] &&
            pdf_is_array(ctx, value))
            plan.contents = value;
        if (old > 0 && pdf_is_dict(ctx, value)) {
            pdf_obj* page_contents = pdf_dict_get(ctx, value, PDF_NAME(Contents));
            if (!pdf_is_indirect(ctx, page_contents) && pdf_is_array(ctx, page_contents)) {
                plan.contents = page_contents;
                plan.drop_contents = page;
                for (int i = 0, n = pdf_array_len(ctx, plan.contents); i < n && plan.drop_contents; ++i)
                    plan.drop_contents = !names_stream(pdf_array_get(ctx, plan.contents, i));
            } else if (page && (page_contents == nullptr || pdf_is_indirect(ctx, page_contents))) {
                // A null value reads as no value; other direct values are kept as they stand.
                bool array = false;
                mupdf_guard(ctx, [&] { array = pdf_is_indirect(ctx, page_contents) && pdf_is_array(ctx, page_contents); });
                plan.drop_contents = !array && !names_stream(page_contents);
            }
        }
    }

    // A page tree node's direct /Kids array: typed so, the tree's root (whatever its /Type
    // says), or untyped with a /Count and no /MediaBox. Field and name tree /Kids have no /Count.
    void plan_node_kids(PrintPlan& plan, pdf_obj* value) {
        if (plan.old <= 0 || !pdf_is_dict(ctx, value)) return;
        pdf_obj* node_kids = pdf_dict_get(ctx, value, PDF_NAME(Kids));
        pdf_obj* type = pdf_dict_get(ctx, value, PDF_NAME(Type));
        const bool node = pdf_name_eq(ctx, type, PDF_NAME(Pages)) || plan.old == pages_old ||
                          (type == nullptr && pdf_dict_get(ctx, value, PDF_NAME(Count)) != nullptr &&
                           pdf_dict_get(ctx, value, PDF_NAME(MediaBox)) == nullptr);
        if (node && !pdf_is_indirect(ctx, node_kids) && pdf_is_array(ctx, node_kids)) plan.kids = node_kids;
    }

    PrintPlan plan_object(pdf_obj* value, int number, bool encrypted, int64_t stream_length, int old) {
        PrintPlan plan;
        plan.number = number;
        plan.old = old;
        plan.encrypted = encrypted;
        plan.stream_length = stream_length;
        plan_page_contents(plan, value);
        plan_node_kids(plan, value);
        if (old > 0) {
            auto counted = node_pages.find(old);
            if (counted != node_pages.end()) plan.node_count = counted->second;
        }
        plan.catalog = old > 0 && old == catalog_old && empty_tree > 0 && pdf_is_dict(ctx, value);
        plan.kids_missing = old > 0 && old == pages_old && empty_tree == 0 && pdf_is_dict(ctx, value) &&
                            !pdf_is_array(ctx, pdf_dict_get(ctx, value, PDF_NAME(Kids)));
        return plan;
    }

    void open_container(pdf_obj* container) {
        if (stack.size() >= kMaxDirectDepth) {
            failed = true;
            return;
        }
        emit(pdf_is_dict(ctx, container) ? "<<" : "[");
        stack.push_back(container);
        positions.push_back(0);
    }

    // A reference (a lost kid of a node's /Kids gets the page made in its place), a container
    // (opened, its items printed by the loop) or a leaf.
    void print_item(const PrintPlan& plan, pdf_obj* item) {
        if (pdf_is_indirect(ctx, item)) {
            int target = reach(item);
            if (target <= 0 && plan.kids != nullptr && stack.size() == 2 && stack.back() == plan.kids)
                target = page_in_place_of_lost_kid(plan.old);
            if (target > 0) {
                emit_number(target);
                emit(" 0 R");
            } else {
                emit("null");
            }
        } else if (pdf_is_dict(ctx, item) || pdf_is_array(ctx, item)) {
            open_container(item);
        } else {
            print_leaf(item, plan.number, plan.encrypted);
        }
    }

    // Ends a container; the object's own dictionary first gets the entries restated for it.
    void close_container(PrintPlan& plan, bool dict, bool top) {
        if (dict && top && plan.stream_length >= 0) {
            emit(text.empty() || text.back() == '<' ? "/Length " : " /Length ");
            emit_number(plan.stream_length);
        }
        if (dict && top && plan.node_count >= 0 && !plan.count_stated) {
            emit(text.empty() || text.back() == '<' ? "/Count " : " /Count ");
            emit_number(plan.node_count);
        }
        if (dict && top && plan.kids_missing) emit(text.empty() || text.back() == '<' ? "/Kids []" : " /Kids []");
        if (dict && top && plan.catalog && !plan.tree_named) {
            emit(text.empty() || text.back() == '<' ? "/Pages " : " /Pages ");
            emit_number(empty_tree);
            emit(" 0 R");
        }
        emit(dict ? ">>" : "]");
        stack.pop_back();
        positions.pop_back();
    }

    // Whether item `index` of `container` is left out of the output.
    bool left_out(const PrintPlan& plan, pdf_obj* container, int index, bool dict, bool top) {
        // An item of the page's /Contents array that names no stream (one that cannot be
        // loaded, a null, a dictionary) leaves it: readers reject the array otherwise.
        if (!dict && plan.contents != nullptr && container == plan.contents &&
            !names_stream(pdf_array_get(ctx, container, index)))
            return true;
        if (dict && top && plan.drop_contents && pdf_dict_get_key(ctx, container, index) == PDF_NAME(Contents))
            return true;
        if (dict && top && plan.kids_missing && pdf_dict_get_key(ctx, container, index) == PDF_NAME(Kids)) return true;
        // What a node's /Kids holds besides dictionaries (numbers, names, a damaged node's
        // entries that fell into its array) leaves it: MuPDF passes it over, where other
        // readers would take it for a page.
        if (!dict && plan.kids != nullptr && stack.size() == 2 && container == plan.kids) {
            pdf_obj* item = pdf_array_get(ctx, container, index);
            if (pdf_is_indirect(ctx, item)) {
                const int target = reach(item);
                if (target > 0 && !pdf_is_dict(ctx, resolved[static_cast<size_t>(target) - 1])) return true;
            } else if (!pdf_is_dict(ctx, item)) {
                return true;
            }
        }
        return false;
    }

    // One entry of a dictionary: the node's /Count and the catalog's /Pages as restated.
    void print_entry(PrintPlan& plan, pdf_obj* container, int index, bool top) {
        pdf_obj* key = pdf_dict_get_key(ctx, container, index);
        pdf_obj* item = pdf_dict_get_val(ctx, container, index);
        print_leaf(key, plan.number, false);
        emit(" ");
        if (plan.node_count >= 0 && top && key == PDF_NAME(Count)) {
            emit_number(plan.node_count);
            plan.count_stated = true;
        } else if (plan.catalog && top && key == PDF_NAME(Pages)) {
            emit_number(empty_tree);
            emit(" 0 R");
            plan.tree_named = true;
        } else {
            print_item(plan, item);
        }
    }

    // Prints the value of object `number` (new numbering, `old` before); `stream_length` >= 0
    // replaces the /Length of a stream dictionary.
    void print_value(pdf_obj* value, int number, bool encrypted, int64_t stream_length, int old = 0) {
        stack.clear();
        positions.clear();
        PrintPlan plan = plan_object(value, number, encrypted, stream_length, old);
        print_item(plan, value);
        while (!stack.empty() && !failed) {
            pdf_obj* container = stack.back();
            int& at = positions.back();
            const bool dict = pdf_is_dict(ctx, container);
            const int count = dict ? pdf_dict_len(ctx, container) : pdf_array_len(ctx, container);
            const bool top = stack.size() == 1;
            if (dict && top && stream_length >= 0) {
                while (at < count && pdf_dict_get_key(ctx, container, at) == PDF_NAME(Length)) ++at;
            }
            if (at >= count) {
                close_container(plan, dict, top);
                continue;
            }
            const int index = at++;
            if (left_out(plan, container, index, dict, top)) continue;
            if (!text.empty() && text.back() != '<' && text.back() != '[') emit(" ");
            if (dict) print_entry(plan, container, index, top);
            else print_item(plan, pdf_array_get(ctx, container, index));
        }
    }

    void write_object(size_t slot) {
        const int old = order[slot];
        const int number = static_cast<int>(slot) + 1;
        pdf_obj* value = resolved[slot];
        // Encrypted strings and streams use the key of their new number; the /Encrypt
        // dictionary itself, and metadata when the handler says so, stay in the clear.
        const bool encrypted = crypt != nullptr && old != encrypt_old;
        // A page tree node read as a stream (damage made its dictionary run on into a "stream"
        // keyword) is written as its dictionary alone: other readers refuse a stream as a node
        // and lose every page under it, and no reader uses a node's data.
        bool stream = false;
        mupdf_guard(ctx, [&] { stream = pdf_is_dict(ctx, value) && pdf_obj_num_is_stream(ctx, doc, old); });
        if (stream && node_pages.count(old) != 0) stream = false;
        fz_buffer* data = nullptr;
        if (stream) {
            // A stream whose data cannot be read keeps its dictionary and an empty body.
            mupdf_guard(ctx, [&] { data = pdf_load_raw_stream_number(ctx, doc, old); });
        }
        const size_t raw_length = data != nullptr ? data->len : 0;
        bool encrypt_stream = stream && encrypted;
        if (encrypt_stream && !encrypt_metadata && pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Type)), PDF_NAME(Metadata)))
            encrypt_stream = false;
        size_t stored_length = raw_length;
        // Empty data stays empty: MuPDF's encryption writes nothing for it (AES pads every other
        // length to whole blocks after an IV, which pdf_encrypted_len counts for no data too).
        if (encrypt_stream && raw_length > 0) {
            mupdf_guard(ctx, [&] { stored_length = pdf_encrypted_len(ctx, crypt, number, 0, raw_length); });
        }
        offsets.push_back(written + static_cast<int64_t>(text.size()));
        emit_number(number);
        emit(" 0 obj\n");
        print_value(value, number, encrypted, stream ? static_cast<int64_t>(stored_length) : -1, old);
        if (stream && !failed) {
            emit("\nstream\n");
            flush();
            if (raw_length > 0 && !failed) {
                const unsigned char* bytes = data->data;
                Writer* self = this;
                const bool ok = mupdf_guard(ctx, [&] {
                    if (encrypt_stream) {
                        pdf_encrypt_data(ctx, crypt, number, 0, write_encrypted, self, bytes, raw_length);
                    } else {
                        fz_write_data(ctx, out, bytes, raw_length);
                    }
                });
                if (!ok) failed = true;
                written += static_cast<int64_t>(stored_length);
            }
            emit("\nendstream");
        }
        fz_drop_buffer(ctx, data);
        emit("\nendobj\n");
        if (text.size() >= kFlushBytes) flush();
    }

    static void write_encrypted(fz_context* context, void* state, const unsigned char* bytes, size_t size) {
        fz_write_data(context, static_cast<Writer*>(state)->out, bytes, size);
    }
};

}  // namespace

namespace {

// The bytes of the key strings a crypt keeps (/O and /U, and for revisions 5 and 6 /OE and /UE):
// MuPDF keeps 32 of /O and /U below revision 5, 48 from it (longer strings are cut there), and
// a /U shorter than 32 bytes whole.
constexpr size_t kShortKeyStringBytes = 32;
constexpr size_t kLongKeyStringBytes = 48;

// Whether the key string `key` of `dictionary` holds the bytes the crypt authenticated with.
bool key_string_matches(fz_context* ctx, pdf_obj* dictionary, pdf_obj* key, const unsigned char* kept,
                        size_t kept_bytes) {
    pdf_obj* value = pdf_dict_get(ctx, dictionary, key);
    if (!pdf_is_string(ctx, value)) return false;
    const size_t length = pdf_to_str_len(ctx, value);
    const size_t compared = length < kept_bytes ? length : kept_bytes;
    if (length < kept_bytes && !(key == PDF_NAME(U) && kept_bytes == kShortKeyStringBytes)) return false;
    return std::memcmp(pdf_to_str_buf(ctx, value), kept, compared) == 0;
}

// The document's encryption dictionary (object `number`) as the file stores it. MuPDF decrypts
// the strings of every object it reads once the document's crypt exists, and a repair (at
// opening or later) reads the encryption dictionary again after that: its /O and /U then hold
// bytes decrypted as if they were ordinary strings, and a file written with them opens with no
// password. The object is parsed again where the index places it (no string of an object is
// decrypted by the parser; a member of an object stream is never decrypted on its own), and its
// key strings must be those the document was opened with. Null, with the reason in `failure`,
// when it cannot be read so.
pdf_obj* stored_encryption_dictionary(fz_context* ctx, pdf_document* doc, pdf_crypt* crypt, int number,
                                      std::string* failure) {
    const std::string name = "the encryption dictionary (" + std::to_string(number) + " 0 R)";
    pdf_obj* stored = nullptr;
    bool matches = false;
    fz_var(stored);
    const bool read = mupdf_guard(ctx, [&] {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, number);
        if (entry->type == 'n') {
            int found = 0;
            int gen = 0;
            int64_t stream_at = 0;
            fz_seek(ctx, doc->file, entry->ofs, SEEK_SET);
            stored = pdf_parse_ind_obj(ctx, doc, doc->file, &found, &gen, &stream_at, nullptr);
            if (found != number) {
                pdf_drop_obj(ctx, stored);
                stored = nullptr;
            }
        } else if (entry->type == 'o') {
            stored = pdf_load_object(ctx, doc, number);
        }
        if (!pdf_is_dict(ctx, stored)) return;
        const bool long_keys = pdf_crypt_revision(ctx, crypt) >= 5;
        const size_t key_bytes = long_keys ? kLongKeyStringBytes : kShortKeyStringBytes;
        matches = key_string_matches(ctx, stored, PDF_NAME(O), pdf_crypt_owner_password(ctx, crypt), key_bytes) &&
                  key_string_matches(ctx, stored, PDF_NAME(U), pdf_crypt_user_password(ctx, crypt), key_bytes);
        if (long_keys) {
            matches = matches &&
                      key_string_matches(ctx, stored, PDF_NAME(OE), pdf_crypt_owner_encryption(ctx, crypt),
                                         kShortKeyStringBytes) &&
                      key_string_matches(ctx, stored, PDF_NAME(UE), pdf_crypt_user_encryption(ctx, crypt),
                                         kShortKeyStringBytes);
        }
    });
    if (read && matches) return stored;
    pdf_drop_obj(ctx, stored);
    if (failure != nullptr && failure->empty()) {
        *failure = read && stored != nullptr
                       ? name + " as the file stores it does not hold the keys the document was opened with"
                       : name + " cannot be read as the file stores it";
    }
    return nullptr;
}

enum class WriteOutcome { written, failed, read_again };

// One attempt at the write. Nothing is handed to `out` before every object is reached and the
// page tree accounted for; when MuPDF repaired the file meanwhile (an object was not where the
// index said), nothing is written and the attempt is to be made again: objects read before the
// repair were read through the old index.
WriteOutcome write_once(fz_context* ctx, pdf_document* doc, fz_output* out, bool keep_encryption,
                        std::string* failure, bool may_read_again) {
    Writer w;
    w.ctx = ctx;
    w.doc = doc;
    w.out = out;
    w.failure = failure;
    const int repairs_before = doc->repair_attempted;
    int version = 17;
    int length = 0;
    // The trailer's entries, kept: a repair replaces the trailer's values it finds wrong.
    pdf_obj* root = nullptr;
    pdf_obj* info = nullptr;
    pdf_obj* encrypt = nullptr;
    pdf_obj* id = nullptr;
    if (!mupdf_guard(ctx, [&] {
            pdf_obj* trailer = pdf_trailer(ctx, doc);
            root = pdf_keep_obj(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Root)));
            info = pdf_keep_obj(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Info)));
            encrypt = pdf_keep_obj(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)));
            // An /ID given by reference is written as the array it names: the trailer of a
            // complete file lists no object outside the ones written, and readers take /ID direct.
            id = pdf_keep_obj(ctx, pdf_resolve_indirect_chain(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(ID))));
            version = pdf_version(ctx, doc);
            length = pdf_xref_len(ctx, doc);
            w.scratch = fz_new_buffer(ctx, 256);
            w.scratch_out = fz_new_output_with_buffer(ctx, w.scratch);
        })) {
        w.failed = true;
    }
    WriteOutcome outcome = WriteOutcome::failed;
    try {
        w.renumbered.assign(static_cast<size_t>(length > 0 ? length : 1), 0);
        mupdf_guard(ctx, [&] { w.pages_old = pdf_to_num(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages))); });
        w.catalog_old = pdf_to_num(ctx, root);
        if (keep_encryption && doc->crypt != nullptr && pdf_is_indirect(ctx, encrypt) && pdf_is_array(ctx, id)) {
            w.crypt = doc->crypt;
            w.encrypt_old = pdf_to_num(ctx, encrypt);
            mupdf_guard(ctx, [&] { w.encrypt_metadata = pdf_crypt_encrypt_metadata(ctx, w.crypt) != 0; });
        }
        // The catalog first, then what it reaches, in the order reached; the objects each
        // object refers to are reached before it is printed, so printing adds none but those
        // a failed walk missed.
        const int root_number = !w.failed && pdf_is_indirect(ctx, root) ? w.reach(root) : -1;
        const int info_number = !w.failed && pdf_is_indirect(ctx, info) ? w.reach(info) : -1;
        const int encrypt_number = !w.failed && w.crypt != nullptr ? w.reach(encrypt) : -1;
        // The encryption dictionary is written as the file stores it, never as read through
        // the document's decryption; a document whose stored dictionary cannot be had is not
        // written (a file that does not open with its key would lose every page).
        if (encrypt_number > 0) {
            pdf_obj* stored = stored_encryption_dictionary(ctx, doc, w.crypt, w.encrypt_old, failure);
            if (stored == nullptr) {
                w.failed = true;
            } else {
                pdf_drop_obj(ctx, w.resolved[static_cast<size_t>(encrypt_number) - 1]);
                w.resolved[static_cast<size_t>(encrypt_number) - 1] = stored;
            }
        } else if (w.crypt != nullptr && !w.failed) {
            w.fail("the encryption dictionary (" + Writer::reference_text(encrypt, ctx) + ") cannot be read");
        }
        for (size_t slot = 0; slot < w.order.size() && !w.failed; ++slot) w.walk(w.resolved[slot]);
        if (root_number <= 0 && !w.failed) w.fail("the catalog cannot be read");
        if (!w.failed && !pdf_is_dict(ctx, w.resolved[static_cast<size_t>(root_number) - 1]))
            w.fail("the catalog (" + Writer::reference_text(root, ctx) + ") is no dictionary");
        // A stream is no catalog (a damaged file's /Root may name an object stream): written as
        // /Root, other readers find no catalog in the output.
        bool root_is_stream = false;
        if (!w.failed && !mupdf_guard(ctx, [&] { root_is_stream = pdf_is_stream(ctx, root) != 0; })) w.failed = true;
        if (root_is_stream)
            w.fail("the catalog (" + Writer::reference_text(root, ctx) + ") is a stream, not a dictionary");
        if (!w.failed) w.account_pages(w.resolved[static_cast<size_t>(root_number) - 1]);
        if (may_read_again && doc->repair_attempted != repairs_before) {
            outcome = WriteOutcome::read_again;
        } else if (!w.failed) {
            char header[64];
            std::snprintf(header, sizeof header, "%%PDF-%d.%d\n%%\xe2\xe3\xcf\xd3\n", version / 10, version % 10);
            w.emit(header);
            for (size_t slot = 0; slot < w.order.size() && !w.failed; ++slot) w.write_object(slot);
            const int64_t xref_at = w.written + static_cast<int64_t>(w.text.size());
            const size_t size = w.order.size() + 1;
            w.emit("xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n");
            char entry[32];
            for (int64_t offset : w.offsets) {
                std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
                w.emit(entry);
                if (w.text.size() >= kFlushBytes) w.flush();
            }
            w.emit("trailer\n<</Size " + std::to_string(size) + " /Root " + std::to_string(root_number) + " 0 R");
            if (info_number > 0) w.emit(" /Info " + std::to_string(info_number) + " 0 R");
            if (encrypt_number > 0) w.emit(" /Encrypt " + std::to_string(encrypt_number) + " 0 R");
            if (pdf_is_array(ctx, id)) {
                w.emit(" /ID ");
                w.print_value(id, 0, false, -1);
            }
            w.emit(">>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
            w.flush();
            if (!w.failed) outcome = WriteOutcome::written;
        }
    } catch (...) {
        outcome = WriteOutcome::failed;
    }
    for (pdf_obj* value : w.resolved) pdf_drop_obj(ctx, value);
    for (pdf_obj* kept : {root, info, encrypt, id}) pdf_drop_obj(ctx, kept);
    mupdf_guard(ctx, [&] { fz_close_output(ctx, w.scratch_out); });
    fz_drop_output(ctx, w.scratch_out);
    fz_drop_buffer(ctx, w.scratch);
    return outcome;
}

}  // namespace

bool write_reachable_objects(fz_context* ctx, pdf_document* doc, fz_output* out, bool keep_encryption,
                             std::string* failure) {
    // MuPDF repairs a file once at most: a second attempt reads everything through one index.
    WriteOutcome outcome = write_once(ctx, doc, out, keep_encryption, failure, true);
    if (outcome == WriteOutcome::read_again) {
        if (failure != nullptr) failure->clear();
        outcome = write_once(ctx, doc, out, keep_encryption, failure, false);
    }
    return outcome == WriteOutcome::written;
}

}  // namespace CorPdfium
