/*
 * Stores Form instances with identical ones kept once. add hashes an instance's Form number,
 * content, inherited resources and slots, then compares each entry of that hash's bucket field by
 * field, so a hash collision never merges two different instances.
 */
#include "edit/redact/form_instances.h"

#include <functional>
#include <utility>

namespace CorExtract {

namespace {

// Folds value into seed. The shifts of seed make the result depend on the order of the folds, so
// slots in another order give another hash.
uint64_t mix(uint64_t seed, uint64_t value) { return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2)); }

uint64_t instance_hash(const CorFormInstance& instance) {
    uint64_t hash = mix(static_cast<uint64_t>(instance.form_number), std::hash<std::string>{}(instance.content));
    hash = mix(hash, std::hash<std::string>{}(instance.inherited_resources));
    // A slot's length is compared in same_slots but not hashed; equal instances still fall in the
    // same bucket.
    for (const CorInstanceSlot& slot : instance.slots) hash = mix(mix(hash, slot.at), slot.instance);
    return hash;
}

bool same_slots(const std::vector<CorInstanceSlot>& a, const std::vector<CorInstanceSlot>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].at != b[i].at || a[i].length != b[i].length || a[i].instance != b[i].instance) return false;
    }
    return true;
}

}  // namespace

size_t CorFormInstances::add(CorFormInstance&& instance) {
    std::vector<size_t>& bucket = by_hash[instance_hash(instance)];
    for (const size_t index : bucket) {
        const CorFormInstance& other = list[index];
        if (other.form_number == instance.form_number && other.content == instance.content &&
            other.inherited_resources == instance.inherited_resources && same_slots(other.slots, instance.slots)) {
            // An equal instance returns its existing index, so drawings that lose exactly the same
            // thing share one stream and their slots name one entry.
            return index;
        }
    }
    // The bucket takes the index before the push, which is the index the new entry then has.
    bucket.push_back(list.size());
    list.push_back(std::move(instance));
    return list.size() - 1;
}

}  // namespace CorExtract
