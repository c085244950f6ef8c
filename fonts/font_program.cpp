#include "fonts/font_program.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/font_dictionary.h"
#include "fonts/glyph_list.h"
#include "fonts/substitute_fonts.h"

namespace CorExtract {

namespace {

// FreeType cuts glyph names to fit: at most 63 bytes and the closing NUL.
constexpr size_t kGlyphNameBufferSize = 64;

// The embedded program a thread opened last, kept open: the to-Unicode, width and metrics completions
// of one font run one after another on one thread and each asks for the same program, whose
// parsing by FreeType (a whole Type 1 program is decrypted and read at opening) would otherwise
// be paid three times. The entry holds its own face reference and the bytes, so the bytes it
// is matched by cannot be freed and reused by another program while it is kept.
struct CorReusedProgram {
    CorFontProgram program;
    FT_CharMap charmap_at_open = nullptr;

    void clear() {
        close_font_program(program);
        charmap_at_open = nullptr;
    }
};

// One library per thread, released when the thread ends: worker threads are started per
// request, so a library left behind by each would accumulate for the life of the process.
struct CorThreadFreeType {
    FT_Library library = nullptr;
    bool attempted = false;
    CorReusedProgram reused;

    CorThreadFreeType() = default;
    CorThreadFreeType(const CorThreadFreeType&) = delete;
    CorThreadFreeType& operator=(const CorThreadFreeType&) = delete;
    ~CorThreadFreeType() {
        // The kept face belongs to the library, so it goes first.
        reused.clear();
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

CorThreadFreeType& thread_freetype() {
    thread_local CorThreadFreeType slot;
    return slot;
}

// The bytes of a stream object, decoded; a stream that does not decode (or has no filter) is
// used as it stands. Without a filter the cached object's bytes are read in place, not copied.
void load_program_bytes(CorPdfDocument& document, int32_t number, CorFontProgram& program) {
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // font_program_cache
        auto cached = document.font_program_cache.find(number);
        if (cached != document.font_program_cache.end()) {
            program.decoded_bytes = cached->second;
            return;
        }
    }
    // Decoded without the lock, so threads loading different fonts inflate them at once; a
    // program decoded twice by racing threads gives equal bytes, and the first store wins.
    std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    if (!object->has_stream || object->stream.empty()) return;
    const std::span<const uint8_t> raw(object->stream);
    if (!build_filter_chain(object->dict_text, &document).empty()) {
        std::vector<uint8_t> decoded = decode_stream(raw, object->dict_text, &document);
        if (!decoded.empty()) {
            auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
            std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // font_program_cache
            program.decoded_bytes = document.font_program_cache.emplace(number, std::move(bytes)).first->second;
            return;
        }
    }
    program.raw_source = std::move(object);
}

std::span<const uint8_t> program_bytes(const CorFontProgram& program) {
    if (program.decoded_bytes) return *program.decoded_bytes;
    if (program.raw_source) return program.raw_source->stream;
    return {};
}

// A second reference to the kept program, in the state a fresh opening leaves it in (the
// completions change the active charmap); false when there is none or it cannot be put back.
bool reuse_kept_program(CorReusedProgram& kept, CorFontProgram& out) {
    FT_Face face = kept.program.face;
    if (face == nullptr) return false;
    // A face that was given a pixel size (to render a glyph for shape recognition) keeps scaled
    // and hinted state that makes FreeType's unscaled glyph loads of CFF programs much slower;
    // such a face is not handed out again.
    if (face->size != nullptr && face->size->metrics.x_ppem != 0) return false;
    if (face->charmap != kept.charmap_at_open) {
        if (kept.charmap_at_open == nullptr || FT_Set_Charmap(face, kept.charmap_at_open) != 0) return false;
    }
    if (FT_Reference_Face(face) != 0) return false;
    out.face = face;
    out.decoded_bytes = kept.program.decoded_bytes;
    out.raw_source = kept.program.raw_source;
    return true;
}

// Keeps a second reference to an embedded program just opened.
void keep_program(CorReusedProgram& kept, const CorFontProgram& program) {
    kept.clear();
    if (program.face == nullptr || FT_Reference_Face(program.face) != 0) return;
    kept.program.face = program.face;
    kept.program.decoded_bytes = program.decoded_bytes;
    kept.program.raw_source = program.raw_source;
    kept.charmap_at_open = program.face->charmap;
}

bool is_kept_embedded_program(const CorReusedProgram& kept, const CorFontProgram& loaded) {
    if (kept.program.face == nullptr) return false;
    const std::span<const uint8_t> a = program_bytes(kept.program);
    const std::span<const uint8_t> b = program_bytes(loaded);
    return !b.empty() && a.data() == b.data() && a.size() == b.size();
}

}  // namespace

CorFontProgram::CorFontProgram(CorFontProgram&& other) noexcept
    : face(std::exchange(other.face, nullptr)),
      decoded_bytes(std::move(other.decoded_bytes)),
      raw_source(std::move(other.raw_source)),
      substitute(std::move(other.substitute)) {}

CorFontProgram& CorFontProgram::operator=(CorFontProgram&& other) noexcept {
    if (this != &other) {
        close_font_program(*this);
        face = std::exchange(other.face, nullptr);
        // Moving a vector keeps its buffer, so the face keeps reading valid memory.
        decoded_bytes = std::move(other.decoded_bytes);
        raw_source = std::move(other.raw_source);
        substitute = std::move(other.substitute);
    }
    return *this;
}

CorFontProgram::~CorFontProgram() { close_font_program(*this); }

void close_font_program(CorFontProgram& program) {
    // The face reads the bytes until it is done, so it goes first.
    if (program.substitute != nullptr) {
        CorSubstituteFace lent{std::exchange(program.face, nullptr), std::move(program.substitute)};
        return_substitute_face(lent);
    } else if (program.face != nullptr) {
        FT_Done_Face(program.face);
        program.face = nullptr;
    }
    program.substitute.reset();
    program.decoded_bytes.reset();
    program.raw_source.reset();
}

FT_Library get_thread_freetype_library() {
    CorThreadFreeType& slot = thread_freetype();
    if (!slot.attempted) {
        // The attempt is recorded first: a failed creation is not retried on this thread.
        slot.attempted = true;
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
        slot.library = library;
    }
    return slot.library;
}

bool find_program_font_descriptor(CorPdfDocument& document, const CorPdfObject& font,
                                  std::string& descriptor_text) {
    descriptor_text.clear();
    if (read_font_descriptor_text(document, font.dict_text, descriptor_text)) return true;
    descriptor_text.clear();
    CorPdfObject descendant;
    if (!load_descendant_font(document, font, descendant)) return false;
    return read_font_descriptor_text(document, descendant.dict_text, descriptor_text);
}

std::string read_program_base_name(CorPdfDocument& document, const CorPdfObject& font) {
    std::string base_name = get_name_value(document, font.dict_text, "/BaseFont");
    if (base_name.empty() && get_name_value(document, font.dict_text, "/Subtype") == "Type0") {
        CorPdfObject descendant;
        if (load_descendant_font(document, font, descendant)) {
            base_name = get_name_value(document, descendant.dict_text, "/BaseFont");
        }
    }
    return strip_font_subset_tag(std::move(base_name));
}

CorFontProgram open_embedded_font_program(FT_Library library, CorPdfDocument& document,
                                          std::string_view descriptor_text) {
    CorFontProgram program;
    if (library == nullptr) return program;

    if (!descriptor_text.empty()) {
        // "/FontFile" also lands on an earlier "/FontFile2" or "/FontFile3" key, whose value
        // then reads as no reference: that is why it is tried between the other two.
        int32_t number = 0;
        for (std::string_view key : {"/FontFile2", "/FontFile", "/FontFile3"}) {
            number = get_ref_value(descriptor_text, key);
            if (number > 0) break;
        }
        if (number > 0) {
            load_program_bytes(document, number, program);
            const std::span<const uint8_t> bytes = program_bytes(program);
            if (!bytes.empty()) {
                CorThreadFreeType& thread = thread_freetype();
                const bool same_library = thread.library == library;
                if (same_library && is_kept_embedded_program(thread.reused, program)) {
                    CorFontProgram again;
                    if (reuse_kept_program(thread.reused, again)) return again;
                }
                FT_Face face = nullptr;
                if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                                       &face) == 0) {
                    program.face = face;
                    if (same_library) keep_program(thread.reused, program);
                } else {
                    close_font_program(program);
                }
            }
        }
    }
    if (program.face == nullptr) close_font_program(program);
    return program;
}

CorFontProgram open_font_program(FT_Library library, CorPdfDocument& document,
                                 std::string_view descriptor_text, std::string_view base_name) {
    CorFontProgram program = open_embedded_font_program(library, document, descriptor_text);
    if (program.face != nullptr || library == nullptr) return program;

    // Which file a name leads to, and its contents, may change between calls: the store finds
    // the file again each time, and reads it again only when it changed.
    CorSubstituteFace lent = borrow_substitute_face(library, base_name);
    program.face = std::exchange(lent.face, nullptr);
    program.substitute = std::move(lent.program);
    return program;
}

CorCidToGidMap load_cid_to_gid_map(CorPdfDocument& document, const CorPdfObject& font) {
    CorCidToGidMap map;
    CorPdfObject descendant;
    if (!load_descendant_font(document, font, descendant)) return map;

    const std::string name = get_name_value(document, descendant.dict_text, "/CIDToGIDMap");
    if (name == "Identity") {
        map.present = true;
        map.identity = true;
        return map;
    }
    const int32_t number = get_ref_value(descendant.dict_text, "/CIDToGIDMap");
    if (number <= 0) {
        // An absent (or unreadable) entry means the identity, as the PDF default says; any other
        // name is not a map this code knows.
        if (name.empty()) {
            map.present = true;
            map.identity = true;
        }
        return map;
    }

    std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    if (!object->has_stream || object->stream.empty()) return map;
    std::vector<uint8_t> decoded;
    if (!build_filter_chain(object->dict_text, &document).empty()) {
        decoded = decode_stream(object->stream, object->dict_text, &document);
    }
    const std::span<const uint8_t> bytes = decoded.empty() ? std::span<const uint8_t>(object->stream)
                                                           : std::span<const uint8_t>(decoded);
    const size_t count = std::min(bytes.size() / 2, kMaxCidToGidEntries);
    map.gids.resize(count);
    for (size_t i = 0; i < count; ++i) {
        map.gids[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    map.present = !map.gids.empty();
    return map;
}

uint32_t map_code_to_glyph(bool is_type0, const CorCidToGidMap& cid_to_gid, FT_Face face, int32_t code) {
    if (code < 0) return 0;
    if (is_type0) {
        if (!cid_to_gid.present) return 0;
        if (cid_to_gid.identity) {
            if (face == nullptr || face->num_glyphs <= 0 || code < face->num_glyphs) {
                return static_cast<uint32_t>(code);
            }
            return 0;
        }
        const size_t index = static_cast<size_t>(code);
        return index < cid_to_gid.gids.size() ? cid_to_gid.gids[index] : 0;
    }

    if (face == nullptr) return 0;
    const FT_ULong char_code = static_cast<FT_ULong>(code);
    FT_UInt glyph = FT_Get_Char_Index(face, char_code);
    if (glyph != 0) return glyph;

    // The code is looked up unchanged in every other charmap: a symbolic (3,0) table or a Mac
    // table often holds codes that the active one does not.
    FT_CharMap remembered = face->charmap;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap charmap = face->charmaps[i];
        if (charmap == nullptr || charmap == face->charmap) continue;
        if (FT_Set_Charmap(face, charmap) != 0) continue;
        glyph = FT_Get_Char_Index(face, char_code);
        if (glyph != 0) break;
    }
    if (remembered != nullptr && remembered != face->charmap) FT_Set_Charmap(face, remembered);
    return glyph;
}

bool map_simple_codes_to_glyphs(FT_Face face, std::array<uint32_t, 256>& glyphs) {
    if (face == nullptr || face->charmap == nullptr) return false;
    const FT_CharMap remembered = face->charmap;
    bool unresolved = false;
    for (size_t code = 0; code < glyphs.size(); ++code) {
        glyphs[code] = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        unresolved = unresolved || glyphs[code] == 0;
    }
    // The charmaps in the order map_code_to_glyph tries them for a code it has not found: every
    // code still without a glyph sees the same charmaps made active in the same order.
    for (FT_Int i = 0; i < face->num_charmaps && unresolved; ++i) {
        FT_CharMap charmap = face->charmaps[i];
        if (charmap == nullptr || charmap == face->charmap) continue;
        if (FT_Set_Charmap(face, charmap) != 0) continue;
        unresolved = false;
        for (size_t code = 0; code < glyphs.size(); ++code) {
            if (glyphs[code] != 0) continue;
            glyphs[code] = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
            unresolved = unresolved || glyphs[code] == 0;
        }
    }
    if (remembered != face->charmap) FT_Set_Charmap(face, remembered);
    return true;
}

void collect_glyph_unicodes(FT_Face face, CorGlyphUnicodeMap& glyph_unicodes) {
    if (face == nullptr || face->charmap == nullptr) return;

    // Codes come in ascending order, so the lowest code of a glyph is stored first and the walk
    // can stop at the first code past the Unicode range: no later code could be stored. That
    // also bounds the walk of a hostile charmap whose ranges span the whole 32-bit space.
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    while (glyph != 0 && code <= static_cast<FT_ULong>(kMaxCodePoint)) {
        if (is_unicode_scalar_value(static_cast<int64_t>(code))) {
            glyph_unicodes.try_emplace(static_cast<int32_t>(glyph), static_cast<int32_t>(code));
        }
        code = FT_Get_Next_Char(face, code, &glyph);
    }

    if (!FT_HAS_GLYPH_NAMES(face)) return;
    const FT_Long glyph_count = std::min(face->num_glyphs, kMaxProgramGlyphs);
    std::array<char, kGlyphNameBufferSize> name{};
    for (FT_Long index = 0; index < glyph_count; ++index) {
        const int32_t key = static_cast<int32_t>(index);
        if (glyph_unicodes.contains(key)) continue;
        name.fill(0);
        if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(index), name.data(),
                              static_cast<FT_UInt>(name.size())) != 0) {
            continue;
        }
        const int32_t value = glyph_name_to_unicode(std::string_view(name.data()));
        if (is_unicode_scalar_value(value)) glyph_unicodes.emplace(key, value);
    }
}

}  // namespace CorExtract
