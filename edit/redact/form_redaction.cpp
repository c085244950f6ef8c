/*
 * Keeps one record per Form of the glyphs and operators its drawings remove, then rewrites each
 * Form once from that record. Records are created on a Form's first drawing, compacted as they
 * grow, merged across pages and normalized. Only then can form_loses_anything and
 * settle_pending_sequences tell a page's marked-content sequences whether the Forms they draw lose
 * anything, and rewrite_redacted_form rewrite a Form.
 */
#include "edit/redact/form_redaction.h"

#include <algorithm>
#include <set>
#include <utility>

#include "edit/redact/content_rewriter.h"

namespace CorExtract {

CorFormRedaction& form_redaction_entry(CorFormRedactions& forms, const CorFormXObject& form,
                                       std::shared_ptr<const std::vector<uint8_t>> content) {
    // Only the first drawing fills the record; later drawings reuse its content, resources and
    // nested Forms.
    const auto [entry, created] = forms.try_emplace(form.object_number);
    if (created) {
        CorFormRedaction& record = entry->second;
        record.object_number = form.object_number;
        record.content = std::move(content);
        record.resources = form.resources;
        record.nested = form.resources->forms;
    }
    return entry->second;
}

void compact_form_redaction(CorFormRedaction& form) {
    // Compacting when the list has doubled since the last time keeps the cost amortized.
    constexpr size_t kCompactionSlack = 4096;
    // With normalized_size 1000, the list is left alone up to 6096 entries and sorted and
    // deduplicated at 6097.
    if (form.removed.size() <= 2 * form.normalized_size + kCompactionSlack) return;
    normalize_glyph_ids(form.removed);
    form.normalized_size = form.removed.size();
}

void merge_form_redactions(CorFormRedactions& into, CorFormRedactions&& from) {
    for (auto& [number, record] : from) {
        // try_emplace does not move `record` when the key is already present, so its removals are
        // still readable below.
        const auto [entry, created] = into.try_emplace(number, std::move(record));
        if (created) continue;
        CorGlyphIds& removed = entry->second.removed;
        removed.insert(removed.end(), record.removed.begin(), record.removed.end());
        // The merged list is normalized at once, so normalized_size matches it for later
        // compaction.
        normalize_glyph_ids(removed);
        entry->second.normalized_size = removed.size();
    }
}

// rewrite_redacted_form and the tests on `all` read removal lists sorted and unique.
void normalize_form_redactions(CorFormRedactions& forms) {
    for (auto& entry : forms) {
        normalize_glyph_ids(entry.second.removed);
        entry.second.normalized_size = entry.second.removed.size();
    }
}

namespace {

// Forms visited when telling whether a Form loses anything through those it draws.
constexpr size_t kMaxFormsVisited = 65536;

}  // namespace

// Depth-first over the nested Form maps; `visited` stops cycles and Forms reached twice. A Form
// with no record is not followed.
bool form_loses_anything(const CorFormRedactions& all, int32_t form_number) {
    std::vector<int32_t> pending{form_number};
    std::set<int32_t> visited;
    while (!pending.empty() && visited.size() < kMaxFormsVisited) {
        const int32_t number = pending.back();
        pending.pop_back();
        if (!visited.insert(number).second) continue;
        const auto found = all.find(number);
        if (found == all.end()) continue;
        if (!found->second.removed.empty()) return true;
        if (!found->second.nested) continue;
        for (const auto& entry : *found->second.nested) pending.push_back(entry.second.object_number);
    }
    return false;
}

void settle_pending_sequences(std::vector<uint8_t>& content, CorPendingSequences& pending,
                              const CorFormRedactions& all, CorPropertyListUse& properties) {
    // Each Form is asked once; losing[i] counts the drawings before i whose Form loses anything,
    // so that a sequence's range of drawings is answered at once.
    std::map<int32_t, bool> loses;
    // Prefix counts. For drawn_forms {7, 9, 7} where only 9 loses, losing is {0, 0, 1, 1}. A
    // sequence over [1, 3) sees 1 − 0 = 1 and so loses its replacement.
    std::vector<size_t> losing(pending.drawn_forms.size() + 1, 0);
    for (size_t i = 0; i < pending.drawn_forms.size(); ++i) {
        const auto [entry, fresh] = loses.try_emplace(pending.drawn_forms[i], false);
        if (fresh) entry->second = form_loses_anything(all, pending.drawn_forms[i]);
        losing[i + 1] = losing[i] + (entry->second ? 1 : 0);
    }
    // In content order, so that the content is copied once with every replacement made on the way.
    std::vector<CorPendingSequence>& sequences = pending.sequences;
    std::sort(sequences.begin(), sequences.end(),
              [](const CorPendingSequence& a, const CorPendingSequence& b) { return a.patch_at < b.patch_at; });
    std::vector<uint8_t> settled;
    size_t copied = 0;
    bool replaced = false;
    for (const CorPendingSequence& sequence : sequences) {
        // forms_to is clamped so losing is never read past its end.
        const size_t to = std::min(sequence.forms_to, pending.drawn_forms.size());
        const bool lost = sequence.forms_from < to && losing[to] > losing[sequence.forms_from];
        // A named property list is recorded as stripped or kept whether or not its bytes are
        // patched.
        if (sequence.place.holder > 0) (lost ? properties.stripped : properties.kept).insert(sequence.place);
        // A patch that starts before the end of the previous one, or that runs past the content,
        // is skipped, which keeps the copy in order and in bounds.
        if (!lost || sequence.patch_at < copied || sequence.patch_at + sequence.patch_length > content.size()) continue;
        if (!replaced) settled.reserve(content.size());
        settled.insert(settled.end(), content.begin() + static_cast<std::ptrdiff_t>(copied),
                       content.begin() + static_cast<std::ptrdiff_t>(sequence.patch_at));
        settled.insert(settled.end(), sequence.replacement.begin(), sequence.replacement.end());
        copied = sequence.patch_at + sequence.patch_length;
        replaced = true;
    }
    // The pending state is cleared in every case, so settling the same page again changes nothing.
    pending = CorPendingSequences{};
    if (!replaced) return;
    // Copies the bytes after the last patch.
    settled.insert(settled.end(), content.begin() + static_cast<std::ptrdiff_t>(copied), content.end());
    content = std::move(settled);
}

std::vector<uint8_t> rewrite_redacted_form(const CorFormRedaction& form, const CorFormRedactions& all,
                                           CorPdfDocument* document, CorPropertyListUse* properties) {
    // A record without content or resources yields an empty stream.
    if (!form.content || !form.resources) return {};
    // The drawer page and Forms let a Form without resources of its own find them through its
    // first drawer.
    const std::string text = rewrite_stream_with_removals({.content = *form.content,
                                                           .resources = form.resources.get(),
                                                           .vertical = &form.vertical,
                                                           .removals = &form.removed,
                                                           .all = &all,
                                                           .document = document,
                                                           .form_number = form.object_number,
                                                           .properties = properties,
                                                           .drawer_page = form.drawer_page,
                                                           .drawer_forms = form.drawer_forms});
    return {text.begin(), text.end()};
}

}  // namespace CorExtract
