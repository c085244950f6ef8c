// Rewriting resource dictionaries so that content can name new XObjects: the entries added to a
// copy of the /XObject dictionary, and that copy set into the resources and the resources into
// the dictionary of the page or Form that uses them. Dictionaries are edited at their first
// level only, every other entry kept as written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace CorExtract {

// Gives the dictionary text of an object as the update will have it.
using CorDictionaryLookup = std::function<std::string(int32_t)>;

// The resources dictionary with `names` (name without slash -> object number) added to its
// /XObject dictionary, written inline (a referenced one is copied through `lookup`). Empty
// resources give a dictionary with the /XObject entry alone.
std::string add_xobject_names(std::string_view resources, const std::map<std::string, int32_t>& names,
                              const CorDictionaryLookup& lookup);

// The dictionary with its first-level `key` (without slash) set to `value`: the first such entry
// replaced, or the entry added before the last ">>" when there is none.
std::string set_dictionary_value(std::string_view dict_text, std::string_view key, std::string_view value);

// The dictionary without its first-level `key` (without slash), when it has one.
std::string remove_dictionary_value(std::string_view dict_text, std::string_view key);

// The value of the first-level `key` as a dictionary: inline, or through a reference given by
// `lookup`; "" when there is none.
std::string dictionary_value(std::string_view dict_text, std::string_view key, const CorDictionaryLookup& lookup);

// A name for a new entry of a dictionary whose names `taken` holds: `base`, with "_" added while
// it is taken.
std::string free_resource_name(std::string base, const std::function<bool(const std::string&)>& taken);

}  // namespace CorExtract
