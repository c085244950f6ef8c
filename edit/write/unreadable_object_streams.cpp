#include "edit/write/unreadable_object_streams.h"

#include <cctype>
#include <mutex>
#include <set>
#include <string>

#include "core/objects.h"
#include "core/dictionary_tokenizer.h"
#include "core/pdf_whitespace.h"

namespace CorExtract {

namespace {

// Arrays and dictionaries nested deeper than this count as a value that does not parse.
constexpr size_t kMaxCheckedNesting = 256;
// At most this many members, and this many bytes of their texts, are written again as plain
// objects; a hostile file with millions of members or huge ones cannot grow the update beyond.
constexpr size_t kMaxStoredMembers = 100000;
constexpr size_t kMaxStoredMemberBytes = size_t{64} << 20;

bool is_delimiter(char c) { return is_pdf_delimiter(static_cast<uint8_t>(c)); }
bool is_space(char c) { return is_pdf_whitespace(static_cast<uint8_t>(c)); }

void skip_space(std::string_view text, size_t& at) { at = skip_space_and_comments(text, at, text.size()); }

// One token that is neither a delimiter nor white space: a number or a keyword.
std::string_view regular_token(std::string_view text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && !is_space(text[at]) && !is_delimiter(text[at])) ++at;
    return text.substr(start, at - start);
}

bool is_number(std::string_view token) {
    size_t digits = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (!(c == '.' || ((c == '+' || c == '-') && i == 0))) {
            return false;
        }
    }
    return digits > 0;
}

// A value that holds no other: a string, a name, a number, a reference ("N G R", read as one
// value; `reference` tells which) or one of the keywords true, false and null; `at` moves past it.
bool skip_simple_value(std::string_view text, size_t& at, bool& reference) {
    reference = false;
    const char c = text[at];
    if (c == '(') return skip_literal_string(text, at, text.size());
    if (c == '<') {
        // A hex string holds hex digits and white space only (a strict parser stops at any other
        // byte).
        const size_t close = text.find('>', at);
        if (close == std::string_view::npos) return false;
        for (size_t i = at + 1; i < close; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(text[i])) && !is_space(text[i])) return false;
        }
        at = close + 1;
        return true;
    }
    if (c == '/') {
        ++at;
        regular_token(text, at);
        return true;
    }
    if (is_delimiter(c)) return false;
    const std::string_view token = regular_token(text, at);
    if (token == "true" || token == "false" || token == "null") return true;
    if (!is_number(token)) return false;
    size_t next = at;
    skip_space(text, next);
    const std::string_view generation = regular_token(text, next);
    skip_space(text, next);
    if (is_number(generation) && regular_token(text, next) == "R") {
        at = next;
        reference = true;
    }
    return true;
}

}  // namespace

bool object_value_parses(std::string_view text) { return parsed_value_length(text) > 0; }

size_t parsed_value_length(std::string_view text) {
    // The open arrays ('[') and dictionaries ('<'), innermost last; in a dictionary, whether the
    // next item is a key.
    std::string open;
    bool expect_key = false;
    size_t at = 0;
    for (;;) {
        skip_space(text, at);
        if (at >= text.size()) return 0;
        const char c = text[at];
        const bool opens_dictionary = c == '<' && at + 1 < text.size() && text[at + 1] == '<';
        const bool closes_dictionary = c == '>' && at + 1 < text.size() && text[at + 1] == '>';
        if (!open.empty() && open.back() == '<' && expect_key) {
            if (closes_dictionary) {
                at += 2;
                open.pop_back();
            } else if (c == '/') {
                ++at;
                regular_token(text, at);
                expect_key = false;
                continue;
            } else {
                return 0;
            }
        } else if (c == ']') {
            if (open.empty() || open.back() != '[') return 0;
            ++at;
            open.pop_back();
        } else if (c == '[' || opens_dictionary) {
            if (open.size() >= kMaxCheckedNesting) return 0;
            open.push_back(opens_dictionary ? '<' : '[');
            at += opens_dictionary ? 2 : 1;
            expect_key = opens_dictionary;
            continue;
        } else {
            bool reference = false;
            if (closes_dictionary || !skip_simple_value(text, at, reference)) return 0;
            // An object's value is a direct one: a bare reference ("8 0 R") is none, and a strict
            // reader stops after its first number.
            if (open.empty() && reference) return 0;
        }
        if (open.empty()) return at;
        // After a value inside a dictionary comes a key (or its end).
        expect_key = open.back() == '<';
    }
}

void store_members_of_unreadable_object_streams(std::vector<uint8_t>& out, CorPdfDocument& document,
                                                std::map<int32_t, CorXrefRow>& rows) {
    std::set<int32_t> streams;
    for (const auto& [number, row] : rows) {
        if (row.type == 2) streams.insert(static_cast<int32_t>(row.field2));
    }
    size_t members_stored = 0;
    size_t bytes_stored = 0;
    std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
    for (const int32_t stream : streams) {
        const auto found = document.object_streams.find(stream);
        if (found == document.object_streams.end()) continue;
        const CorObjectStream& objects = found->second;
        bool whole = true;
        for (size_t index = 0; index < objects.entries.size() && whole; ++index) {
            whole = object_value_parses(object_stream_member_text(objects, index));
        }
        if (whole) continue;
        for (size_t index = 0; index < objects.entries.size(); ++index) {
            const int32_t number = objects.entries[index].first;
            const auto row = rows.find(number);
            if (row == rows.end() || row->second.type != 2 || row->second.field2 != static_cast<uint64_t>(stream) ||
                row->second.field3 != index) {
                continue;
            }
            // The member's value alone: bytes after it (up to the next member's offset) that a
            // reader of the member passes over would follow the value inside a plain object, where
            // "endobj" is due.
            const std::string_view member = object_stream_member_text(objects, index);
            const std::string_view text = member.substr(0, parsed_value_length(member));
            if (text.empty()) continue;
            if (members_stored >= kMaxStoredMembers || bytes_stored + text.size() > kMaxStoredMemberBytes) return;
            ++members_stored;
            bytes_stored += text.size();
            row->second = {number, 1, out.size(), 0};
            append_object_text(out, std::to_string(number) + " 0 obj\n" + std::string(text) + "\nendobj\n");
        }
    }
}

}  // namespace CorExtract
