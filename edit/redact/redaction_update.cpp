#include "edit/redact/redaction_update.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/form_xobjects.h"
#include "content/page_resources.h"
#include "core/object_text.h"
#include "core/objects.h"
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

}  // namespace

CorRedactionUpdate compose_redaction_update(CorPdfDocument& document, std::map<int32_t, CorPageRedaction>&& pages) {
    CorRedactionUpdate update;

    // Tiling patterns (and Forms of pages redacted without instances): rewritten once, without
    // what any of their paintings removed.
    CorFormRedactions patterns;
    CorPropertyListUse properties;
    for (auto& [page_index, page] : pages) {
        merge_form_redactions(patterns, std::move(page.forms));
        properties.merge(page.properties);
    }
    normalize_form_redactions(patterns);
    for (auto& [page_index, page] : pages) {
        if (!page.pending.sequences.empty()) settle_pending_sequences(page.content, page.pending, patterns, properties);
    }
    for (const auto& [number, form] : patterns) {
        if (number > 0 && form.content) {
            update.replaced_streams[number] = rewrite_redacted_form(form, patterns, &document, &properties);
        }
    }

    // The instances of every page in one list, pages in ascending order.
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

    // The Forms that something still draws as they are keep their objects.
    std::set<int32_t> candidates;
    std::set<CorKeptDrawing> kept;
    std::set<int32_t> rewritten_pages;
    std::vector<std::string> page_resources;     // by position in `pages`
    std::vector<std::string> instance_resources;  // by global index
    std::vector<std::string> all_resources;
    for (const CorFormInstance& instance : all.list) {
        candidates.insert(instance.form_number);
        kept.insert(instance.kept.begin(), instance.kept.end());
        instance_resources.push_back(find_xobject_resources(
            document, load_object_shared(document, instance.form_number)->dict_text, instance.inherited_resources));
        all_resources.push_back(instance_resources.back());
    }
    for (const auto& [page_index, page] : pages) {
        rewritten_pages.insert(page_index);
        kept.insert(page.kept.begin(), page.kept.end());
        page_resources.push_back(find_page_resources(document, page_index));
        all_resources.push_back(page_resources.back());
    }
    const std::set<int32_t> still_drawn =
        find_still_drawn_forms(document, candidates, rewritten_pages, kept, all_resources);

    // The copies are numbered first, the pages' new content streams after them (by the writer,
    // from the same numbering): when the numbers run out, nothing is written.
    Placement placement;
    CorNewObjectNumbers numbers = start_new_object_numbers(document);
    std::set<int32_t> overwritten;
    for (const CorFormInstance& instance : all.list) {
        const bool in_place = !still_drawn.contains(instance.form_number) && overwritten.insert(instance.form_number).second;
        int32_t number = instance.form_number;
        if (!in_place && !take_new_object_numbers(numbers, 1, number)) {
            CorRedactionUpdate refused;
            refused.failure = new_object_numbers_refusal(numbers);
            return refused;
        }
        placement.in_place.push_back(in_place);
        placement.numbers.push_back(number);
    }

    // Contents with their names; the names each stream adds to its resources.
    std::vector<std::map<std::string, int32_t>> instance_added(all.list.size());
    std::vector<std::string> instance_content(all.list.size());
    for (size_t i = 0; i < all.list.size(); ++i) {
        const CorFormInstance& instance = all.list[i];
        const auto names = assign_names(document, instance.slots, instance_resources[i], placement, instance_added[i]);
        instance_content[i] = name_slots(instance.content, instance.slots, placement, names);
        if (placement.in_place[i]) {
            update.replaced_streams[instance.form_number].assign(instance_content[i].begin(), instance_content[i].end());
        }
    }
    std::map<int32_t, std::map<std::string, int32_t>> page_added;
    size_t position = 0;
    for (auto& [page_index, page] : pages) {
        std::map<std::string, int32_t>& added = page_added[page_index];
        const auto names = assign_names(document, page.slots, page_resources[position++], placement, added);
        if (page.slots.empty()) {
            update.page_contents[page_index] = std::move(page.content);
            continue;
        }
        const std::string content(page.content.begin(), page.content.end());
        const std::string named = name_slots(content, page.slots, placement, names);
        update.page_contents[page_index].assign(named.begin(), named.end());
    }

    // Property lists that only sequences which lost a glyph used lose their replacement text.
    std::set<CorPropertyListPlace> stripped;
    for (const CorPropertyListPlace& place : properties.stripped) {
        if (!properties.kept.contains(place)) stripped.insert(place);
    }
    strip_property_lists(document, stripped, update.modified_objects, update.replaced_streams);

    // Dictionaries, as the update leaves them.
    const CorDictionaryLookup lookup = [&](int32_t number) -> std::string {
        const auto modified = update.modified_objects.find(number);
        if (modified != update.modified_objects.end()) {
            std::string dictionary = extract_first_dict(modified->second);
            if (!dictionary.empty()) return dictionary;
        }
        return load_object_shared(document, number)->dict_text;
    };
    for (size_t i = 0; i < all.list.size(); ++i) {
        const CorFormInstance& instance = all.list[i];
        std::string dictionary = lookup(instance.form_number);
        if (!instance_added[i].empty()) {
            std::string resources = dictionary_value(dictionary, "Resources", lookup);
            if (resources.empty()) resources = instance.inherited_resources;
            dictionary = set_dictionary_value(dictionary, "Resources", add_xobject_names(resources, instance_added[i], lookup));
        }
        if (placement.in_place[i]) {
            if (!instance_added[i].empty()) {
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
    for (const auto& [page_index, added] : page_added) {
        if (added.empty()) continue;
        const int32_t page_number = document.page_objects[static_cast<size_t>(page_index)];
        // The resources the page uses (its own, or those of a node above it), as its own.
        std::string resources;
        std::set<int32_t> visited;
        for (int32_t node = page_number, step = 0; node >= 1 && step < kMaxPageTreeDepth && visited.insert(node).second;
             ++step) {
            const std::string dictionary = lookup(node);
            resources = dictionary_value(dictionary, "Resources", lookup);
            if (!resources.empty()) break;
            node = get_ref_value(dictionary, "/Parent");
        }
        const std::string dictionary =
            set_dictionary_value(lookup(page_number), "Resources", add_xobject_names(resources, added, lookup));
        const int32_t generation = load_object_shared(document, page_number)->generation;
        update.modified_objects[page_number] = object_text(page_number, generation, dictionary);
    }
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
