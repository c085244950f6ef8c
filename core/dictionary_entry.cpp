#include "core/dictionary_entry.h"

#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"

namespace CorExtract {

CorContentsEntry find_dictionary_entry(std::string_view text, std::string_view wanted) {
    CorContentsEntry result;
    const CorContentsEntry undelimited{CorContentsEntryKind::undelimited, 0, 0};
    CorDictionaryWalk walk = start_dictionary_walk_at_start(text);
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        if (!key_names(entry.key, wanted)) continue;
        if (result.kind == CorContentsEntryKind::found) {
            result.kind = CorContentsEntryKind::repeated;
        } else if (result.kind == CorContentsEntryKind::absent) {
            result = CorContentsEntry{CorContentsEntryKind::found, entry.value_begin, entry.value_end};
        }
    }
    // Anything stepped over, or a key with no value, leaves the reading to each reader.
    return walked_cleanly(walk) ? result : undelimited;
}

std::optional<std::string_view> dictionary_value(std::string_view text, std::string_view key) {
    if (key.empty() || key.front() != '/') return std::nullopt;
    // A key can only be where its bytes are written, or written with # escapes: when neither can
    // be, the walk is spared (most lookups ask for a key the dictionary does not have), and once
    // the key is found, the rest of the dictionary is walked only when it may repeat it.
    const bool escapes = text.find('#') != std::string_view::npos;
    if (!escapes && text.find(key) == std::string_view::npos) return std::nullopt;
    const std::string_view name = key.substr(1);
    std::optional<std::string_view> value;
    CorDictionaryWalk walk = start_dictionary_walk(text);
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        if (!key_names(entry.key, name)) continue;
        value = text.substr(entry.value_begin, entry.value_end - entry.value_begin);
        if (!escapes && text.find(key, entry.value_end) == std::string_view::npos) break;
    }
    return value;
}

bool dictionary_has_key(std::string_view text, std::string_view key) { return dictionary_value(text, key).has_value(); }

CorContentsEntry find_contents_entry(std::string_view text) { return find_dictionary_entry(text, "Contents"); }

}  // namespace CorExtract
