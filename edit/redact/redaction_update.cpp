#include "edit/redact/redaction_update.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/form_xobjects.h"
#include "content/page_resources.h"
#include "core/inherited_page_entries.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "edit/redact/drawn_forms.h"
#include "edit/redact/property_lists.h"
#include "edit/redact/resource_names.h"
#include "edit/write/contents_entry.h"
#include "edit/write/new_object_numbers.h"
#include "edit/write/page_tree_restatement.h"

namespace CorExtract {

namespace {

// How the instances of the call are written.
struct Placement {
    std::vector<int32_t> numbers;  // by global index
    std::vector<bool> in_place;    // takes the object number of its Form, whose drawings keep their names
};

// The content with its slots naming the instances: an instance written in place keeps the name
// its drawing used; any other is named by `names`.
std::string name_slots(const std::string& content, const std::vector<CorInstanceSlot>& slots,
                       const Placement& placement, const std::map<size_t, std::string>& names) {
    std::string out;
    out.reserve(content.size() + 16 * slots.size());
    size_t copied = 0;
    for (const CorInstanceSlot& slot : slots) {
        if (slot.at < copied || slot.at + slot.length > content.size()) continue;
        const auto name = names.find(slot.instance);
        if (placement.in_place[slot.instance] || name == names.end()) continue;
        out.append(content, copied, slot.at - copied);
        out += " /";
        out += name->second;
        copied = slot.at + slot.length;
    }
    out.append(content, copied, std::string::npos);
    return out;
}

// Names for the instances that a stream with these slots draws as new objects, chosen clear of
// the names of its /XObject dictionary; `added` receives them with their object numbers.
std::map<size_t, std::string> assign_names(CorPdfDocument& document, const std::vector<CorInstanceSlot>& slots,
                                           const std::string& resources, const Placement& placement,
                                           std::map<std::string, int32_t>& added) {
    std::map<size_t, std::string> names;
    bool any = false;
    for (const CorInstanceSlot& slot : slots) any = any || !placement.in_place[slot.instance];
    if (!any) return names;
    // Every name the dictionary gives, whatever its value, so that no new name repeats one.
    const std::string xobjects = find_xobject_dictionary(document, resources);
    const std::map<std::string, std::string_view> existing = parse_resource_dictionary(xobjects);
    for (const CorInstanceSlot& slot : slots) {
        if (placement.in_place[slot.instance] || names.contains(slot.instance)) continue;
        const int32_t number = placement.numbers[slot.instance];
        const std::string name = free_resource_name("Fx" + std::to_string(number), [&](const std::string& candidate) {
            return existing.contains(candidate) || added.contains(candidate);
        });
        names[slot.instance] = name;
        added[name] = number;
    }
    return names;
}

std::string object_text(int32_t number, int32_t generation, const std::string& dictionary) {
    return std::to_string(number) + " " + std::to_string(std::max(generation, 0)) + " obj\n" + dictionary + "\nendobj\n";
}

// Whether a decoded resource name can be written after a slash as it stands (no delimiter, white
// space, "#" or byte outside printable ASCII), so that a dictionary entry set under it is the
// name content streams use.
bool plain_name(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (c <= ' ' || c > '~' || c == '#' || c == '/' || c == '%' || c == '(' || c == ')' || c == '<' || c == '>' ||
            c == '[' || c == ']' || c == '{' || c == '}') {
            return false;
        }
    }
    return true;
}

// A tiling pattern the call rewrites that something other than the rewritten pages also paints
// (another page, an annotation appearance) keeps its cell there: the paintings the call redacted
// get a copy, named in the resources of each rewritten page that names the pattern, under the
// same name, so that the page's content is left as it is. That covers every painting the call
// redacted only when each comes from the content of a rewritten page itself: a pattern also
// painted by a Form the pages draw (an instance or a drawing kept as it is), or by a pattern
// cell, soft mask or Type 3 glyph they reach, or named under a name that cannot be written back
// as decoded, is rewritten in place, for all its paintings. A Form that only reads resources
// naming the pattern (its page's, having none of its own) paints nothing with it. By pattern number: the page indexes and names
// that name it.
using PatternCopies = std::map<int32_t, std::vector<std::pair<int32_t, std::string>>>;

PatternCopies find_pattern_copies(CorPdfDocument& document, const std::set<int32_t>& rewritten,
                                  const CorRewrittenDrawing& drawing, const std::vector<int32_t>& page_indexes,
                                  const std::vector<std::string>& page_resources) {
    std::set<int32_t> tiling;
    for (const int32_t number : rewritten) {
        if (get_int_value(document, load_object_shared(document, number)->dict_text, "/PatternType", 0) == 1) {
            tiling.insert(number);
        }
    }
    const std::set<int32_t> elsewhere = find_patterns_painted_elsewhere(document, tiling, drawing.pages);
    const std::set<int32_t> through_forms = find_patterns_painted_by(document, elsewhere, drawing);
    PatternCopies copies;
    std::set<int32_t> unnamed;
    for (size_t position = 0; position < page_resources.size(); ++position) {
        std::string patterns;
        get_dict_value(document, page_resources[position], "/Pattern", patterns);
        for (const auto& [name, number] : parse_resource_refs(patterns)) {
            if (!elsewhere.contains(number) || through_forms.contains(number)) continue;
            if (!plain_name(name)) unnamed.insert(number);
            copies[number].emplace_back(page_indexes[position], name);
        }
    }
    for (const int32_t number : unnamed) copies.erase(number);
    return copies;
}

// The tiling patterns (and Forms of pages redacted without instances) of every page, each
// rewritten once without what any of its paintings removed, and the named property lists the
// pages and those cells use.
struct RewrittenCells {
    std::map<int32_t, std::vector<uint8_t>> cells;  // new content by object number
    CorPropertyListUse properties;
};

RewrittenCells rewrite_pattern_cells(CorPdfDocument& document, std::map<int32_t, CorPageRedaction>& pages) {
    RewrittenCells rewritten;
    CorFormRedactions patterns;
    for (auto& [page_index, page] : pages) {
        merge_form_redactions(patterns, std::move(page.forms));
        rewritten.properties.merge(page.properties);
    }
    normalize_form_redactions(patterns);
    for (auto& [page_index, page] : pages) {
        if (!page.pending.sequences.empty()) {
            settle_pending_sequences(page.content, page.pending, patterns, rewritten.properties);
        }
    }
    for (const auto& [number, form] : patterns) {
        if (number > 0 && form.content) {
            rewritten.cells[number] = rewrite_redacted_form(form, patterns, &document, &rewritten.properties);
        }
    }
    return rewritten;
}

// The instances of every page in one list, pages in ascending order (identical ones once): the
// slots of the pages and of the instances then name instances by their index in that list.
CorFormInstances merge_page_instances(std::map<int32_t, CorPageRedaction>& pages) {
    CorFormInstances all;
    for (auto& [page_index, page] : pages) {
        std::vector<size_t> global;
        global.reserve(page.instances.list.size());
        for (CorFormInstance& instance : page.instances.list) {
            for (CorInstanceSlot& slot : instance.slots) slot.instance = global[slot.instance];
            global.push_back(all.add(std::move(instance)));
        }
        for (CorInstanceSlot& slot : page.slots) slot.instance = global[slot.instance];
        page.instances = CorFormInstances{};
    }
    return all;
}

// What the call's content reaches beyond the rewritten pages: the resources each stream names
// instances in, the Forms that something still draws as they are (they keep their objects), and
// the rewritten pattern cells that something else paints too.
struct CallReach {
    std::vector<std::string> page_resources;      // by position in `pages`
    std::vector<std::string> instance_resources;  // by global index
    std::set<int32_t> still_drawn;
    PatternCopies pattern_copies;
};

CallReach find_call_reach(CorPdfDocument& document, const std::map<int32_t, CorPageRedaction>& pages,
                          const CorFormInstances& all, const std::map<int32_t, std::vector<uint8_t>>& cells) {
    CallReach reach;
    std::set<int32_t> candidates;
    CorRewrittenDrawing drawing;
    for (const CorFormInstance& instance : all.list) {
        candidates.insert(instance.form_number);
        drawing.kept.insert(instance.kept.begin(), instance.kept.end());
        drawing.instances.push_back(CorKeptDrawing{instance.form_number, instance.inherited_resources});
        reach.instance_resources.push_back(find_xobject_resources(
            document, load_object_shared(document, instance.form_number)->dict_text, instance.inherited_resources));
    }
    for (const auto& [page_index, page] : pages) {
        drawing.pages.insert(page_index);
        drawing.kept.insert(page.kept.begin(), page.kept.end());
        reach.page_resources.push_back(find_page_resources(document, page_index));
    }
    reach.still_drawn = find_still_drawn_forms(document, candidates, drawing);
    std::set<int32_t> rewritten_patterns;
    for (const auto& [number, cell] : cells) rewritten_patterns.insert(number);
    std::vector<int32_t> page_indexes;
    for (const auto& [page_index, page] : pages) page_indexes.push_back(page_index);
    reach.pattern_copies =
        find_pattern_copies(document, rewritten_patterns, drawing, page_indexes, reach.page_resources);
    return reach;
}

// Each instance in place of its Form (the first instance of a Form that nothing draws any more)
// or under a new number. Empty, or why no number is left.
std::string place_instances(const CorFormInstances& all, const std::set<int32_t>& still_drawn,
                            CorNewObjectNumbers& numbers, Placement& placement) {
    std::set<int32_t> overwritten;
    for (const CorFormInstance& instance : all.list) {
        const bool in_place = !still_drawn.contains(instance.form_number) && overwritten.insert(instance.form_number).second;
        int32_t number = instance.form_number;
        if (!in_place && !take_new_object_numbers(numbers, 1, number)) return new_object_numbers_refusal(numbers);
        placement.in_place.push_back(in_place);
        placement.numbers.push_back(number);
    }
    return {};
}

// The pattern names each page sets to a copy of a rewritten cell, by page index.
using PagePatterns = std::map<int32_t, std::map<std::string, int32_t>>;

// Each rewritten pattern cell into the update: in place, or as a copy that the pages naming the
// pattern name instead (see find_pattern_copies). Empty, or why no number is left.
std::string place_pattern_cells(CorPdfDocument& document, std::map<int32_t, std::vector<uint8_t>>& cells,
                                const PatternCopies& pattern_copies, CorNewObjectNumbers& numbers,
                                CorRedactionUpdate& update, PagePatterns& page_patterns) {
    for (auto& [number, cell] : cells) {
        const auto copy = pattern_copies.find(number);
        if (copy == pattern_copies.end()) {
            update.replaced_streams[number] = std::move(cell);
            continue;
        }
        int32_t copy_number = 0;
        if (!take_new_object_numbers(numbers, 1, copy_number)) return new_object_numbers_refusal(numbers);
        CorNewStream& stream = update.new_streams[copy_number];
        stream.dictionary = remove_dictionary_value(load_object_shared(document, number)->dict_text, "DecodeParms");
        stream.data = std::move(cell);
        for (const auto& [page_index, name] : copy->second) page_patterns[page_index][name] = copy_number;
    }
    return {};
}

// The names each stream adds to its /XObject resources, with their object numbers.
struct AddedNames {
    std::vector<std::map<std::string, int32_t>> instances;  // by global index
    std::map<int32_t, std::map<std::string, int32_t>> pages;  // by page index
};

// The instances' contents with their slots named (by global index); those written in place go
// into the update as their Forms' new streams.
std::vector<std::string> name_instance_contents(CorPdfDocument& document, const CorFormInstances& all,
                                                const CallReach& reach, const Placement& placement,
                                                AddedNames& added, CorRedactionUpdate& update) {
    added.instances.resize(all.list.size());
    std::vector<std::string> instance_content(all.list.size());
    for (size_t i = 0; i < all.list.size(); ++i) {
        const CorFormInstance& instance = all.list[i];
        const auto names =
            assign_names(document, instance.slots, reach.instance_resources[i], placement, added.instances[i]);
        instance_content[i] = name_slots(instance.content, instance.slots, placement, names);
        if (placement.in_place[i]) {
            update.replaced_streams[instance.form_number].assign(instance_content[i].begin(), instance_content[i].end());
        }
    }
    return instance_content;
}

// The pages' new contents, with their slots named, into the update.
void name_page_contents(CorPdfDocument& document, std::map<int32_t, CorPageRedaction>& pages, const CallReach& reach,
                        const Placement& placement, AddedNames& added, CorRedactionUpdate& update) {
    size_t position = 0;
    for (auto& [page_index, page] : pages) {
        std::map<std::string, int32_t>& page_added = added.pages[page_index];
        const auto names = assign_names(document, page.slots, reach.page_resources[position++], placement, page_added);
        if (page.slots.empty()) {
            update.page_contents[page_index] = std::move(page.content);
            continue;
        }
        const std::string content(page.content.begin(), page.content.end());
        const std::string named = name_slots(content, page.slots, placement, names);
        update.page_contents[page_index].assign(named.begin(), named.end());
    }
}

// Property lists that only sequences which lost a glyph used lose their replacement text.
void strip_unused_property_lists(CorPdfDocument& document, const CorPropertyListUse& properties,
                                 CorRedactionUpdate& update) {
    std::set<CorPropertyListPlace> stripped;
    for (const CorPropertyListPlace& place : properties.stripped) {
        if (!properties.kept.contains(place)) stripped.insert(place);
    }
    strip_property_lists(document, stripped, update.modified_objects, update.replaced_streams);
}

// Dictionaries as the update leaves them: an object it modifies as modified, any other as read.
// Sees every change made to the update after it was made.
CorDictionaryLookup dictionaries_in_update(CorPdfDocument& document, const CorRedactionUpdate& update) {
    return [&document, &update](int32_t number) -> std::string {
        const auto modified = update.modified_objects.find(number);
        if (modified != update.modified_objects.end()) {
            std::string dictionary = extract_first_dict(modified->second);
            if (!dictionary.empty()) return dictionary;
        }
        return load_object_shared(document, number)->dict_text;
    };
}

// The instances' dictionaries with the names their contents add: a Form written in place gets
// its own dictionary so extended (when it adds names), a copy its Form's as a new stream.
void write_instance_dictionaries(CorPdfDocument& document, const CorFormInstances& all, const Placement& placement,
                                 const AddedNames& added, const std::vector<std::string>& instance_content,
                                 CorRedactionUpdate& update) {
    const CorDictionaryLookup lookup = dictionaries_in_update(document, update);
    for (size_t i = 0; i < all.list.size(); ++i) {
        const CorFormInstance& instance = all.list[i];
        std::string dictionary = lookup(instance.form_number);
        if (!added.instances[i].empty()) {
            std::string resources = dictionary_value(dictionary, "Resources", lookup);
            if (resources.empty()) resources = instance.inherited_resources;
            dictionary =
                set_dictionary_value(dictionary, "Resources", add_xobject_names(resources, added.instances[i], lookup));
        }
        if (placement.in_place[i]) {
            if (!added.instances[i].empty()) {
                const int32_t generation = load_object_shared(document, instance.form_number)->generation;
                update.modified_objects[instance.form_number] = object_text(instance.form_number, generation, dictionary);
            }
            continue;
        }
        dictionary = remove_dictionary_value(dictionary, "DecodeParms");
        CorNewStream& stream = update.new_streams[placement.numbers[i]];
        stream.dictionary = std::move(dictionary);
        stream.data.assign(instance_content[i].begin(), instance_content[i].end());
    }
}

// The resources of the pages that name instances or pattern copies, extended with those names:
// set into each page as its own, so that pages sharing them keep theirs. A page's resources are
// read from the node the engine read them from (its own or a node above it, by the one lookup of
// inherited page entries), as the update leaves that node's dictionary.
void extend_page_resources(CorPdfDocument& document, const AddedNames& added, const PagePatterns& page_patterns,
                           CorRedactionUpdate& update) {
    const CorDictionaryLookup lookup = dictionaries_in_update(document, update);
    std::set<int32_t> given_own;  // pages whose resources this already set into them
    auto page_resources = [&](int32_t page_number) -> std::string {
        const int32_t holder = given_own.contains(page_number)
                                   ? page_number
                                   : find_inherited_page_entry(document, page_number, CorInheritedKey::resources).holder;
        if (holder < 1) return {};
        return dictionary_value(lookup(holder), "Resources", lookup);
    };
    auto set_page_resources = [&](int32_t page_number, const std::string& resources) {
        const std::string dictionary = set_dictionary_value(lookup(page_number), "Resources", resources);
        const int32_t generation = load_object_shared(document, page_number)->generation;
        update.modified_objects[page_number] = object_text(page_number, generation, dictionary);
        given_own.insert(page_number);
    };
    for (const auto& [page_index, names] : added.pages) {
        if (names.empty()) continue;
        const int32_t page_number = document.page_objects[static_cast<size_t>(page_index)];
        set_page_resources(page_number, add_xobject_names(page_resources(page_number), names, lookup));
    }
    for (const auto& [page_index, named] : page_patterns) {
        const int32_t page_number = document.page_objects[static_cast<size_t>(page_index)];
        const std::string resources = page_resources(page_number);
        std::string patterns_dictionary = dictionary_value(resources, "Pattern", lookup);
        for (const auto& [name, number] : named) {
            patterns_dictionary = set_dictionary_value(patterns_dictionary, name, std::to_string(number) + " 0 R");
        }
        set_page_resources(page_number, set_dictionary_value(resources, "Pattern", patterns_dictionary));
    }
}

}  // namespace

CorRedactionUpdate compose_redaction_update(CorPdfDocument& document, std::map<int32_t, CorPageRedaction>&& pages) {
    RewrittenCells rewritten = rewrite_pattern_cells(document, pages);
    const CorFormInstances all = merge_page_instances(pages);
    const CallReach reach = find_call_reach(document, pages, all, rewritten.cells);

    // The instances and the pattern copies are numbered first, the pages' new content streams
    // after them (by the writer, from the same numbering): when the numbers run out, nothing is
    // written.
    CorRedactionUpdate update;
    Placement placement;
    PagePatterns page_patterns;
    CorNewObjectNumbers numbers = start_new_object_numbers(document);
    std::string failure = place_instances(all, reach.still_drawn, numbers, placement);
    if (failure.empty()) {
        failure = place_pattern_cells(document, rewritten.cells, reach.pattern_copies, numbers, update, page_patterns);
    }
    if (!failure.empty()) {
        CorRedactionUpdate refused;
        refused.failure = std::move(failure);
        return refused;
    }

    AddedNames added;
    const std::vector<std::string> instance_content =
        name_instance_contents(document, all, reach, placement, added, update);
    name_page_contents(document, pages, reach, placement, added, update);
    strip_unused_property_lists(document, rewritten.properties, update);
    write_instance_dictionaries(document, all, placement, added, instance_content, update);
    extend_page_resources(document, added, page_patterns, update);
    return update;
}

std::vector<uint8_t> write_redaction_update(CorPdfDocument& document, const CorRedactionUpdate& update,
                                            std::string* failure) {
    std::vector<uint8_t> out;
    save_multiple_pages_content_incremental_to_bytes(document, out, update.page_contents, update.replaced_streams,
                                                     failure, &update.modified_objects, &update.new_streams);
    if (out.empty() || !page_tree_counts_otherwise(document)) return out;
    return with_page_tree_restated(std::move(out), document.page_objects.size());
}

}  // namespace CorExtract
