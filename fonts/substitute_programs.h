// Substitute font files (the programs that stand in for fonts a document does not embed: the URW
// files of resources/fonts/urw, the system fonts after them) loaded once per process and shared,
// read only, by every document and thread. A file is read once per state (path and identity: a
// file replaced or rewritten is read again); its bytes never change once read. FreeType faces over
// the bytes live in one library of the process and are lent out: a face is used by one thread at
// a time, and a face given back waits, in the state a fresh opening leaves it in, for the next
// user, so that FreeType parses a substitute program once per process rather than once per
// document (or per font of each document).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace CorExtract {

// File states kept at once: the substitutes are a fixed set of a few dozen files, so this bounds
// the memory only against a process whose current directory or fonts keep changing. A file read
// beyond the bound serves the font that asked for it and is dropped with it.
inline constexpr size_t kMaxSharedSubstitutePrograms = 64;
// Idle faces kept per file: as many as threads that used the file at once, up to this many.
inline constexpr size_t kMaxIdleSubstituteFaces = 8;
// A substitute file larger than this is not read into memory: FreeType opens it from the file for
// each use, as it opens any file.
inline constexpr uint64_t kMaxSharedSubstituteFileBytes = uint64_t{64} << 20;

struct CorSubstituteProgram;

// What the completions of a font read from a substitute's face, whatever the document: computed
// once per file state from a face as an opening leaves it, and kept with the file for the process.
struct CorSubstituteFaceData {
    // Glyph index to code point from every charmap; written once under glyph_unicodes_once, only
    // read after.
    std::once_flag glyph_unicodes_once;
    std::unordered_map<int32_t, int32_t> glyph_unicodes;
    // Unscaled advance by glyph index, loaded on first request: kUnknownAdvance until then,
    // kNoAdvance for a glyph that does not load. The array is made under advances_once; two
    // threads that load one glyph store the same value.
    static constexpr int32_t kUnknownAdvance = INT32_MIN;
    static constexpr int32_t kNoAdvance = INT32_MIN + 1;
    std::once_flag advances_once;
    std::unique_ptr<std::atomic<int32_t>[]> advances;
    size_t advance_count = 0;
};

// The data kept with a substitute program.
CorSubstituteFaceData& substitute_face_data(CorSubstituteProgram& program);

// A face lent from a substitute program (face null when none): give it back with
// return_substitute_face.
struct CorSubstituteFace {
    FT_Face face = nullptr;
    std::shared_ptr<CorSubstituteProgram> program;  // null for a face opened from the file directly
};

// The first candidate file of list_substitute_font_files(base_name) that FreeType opens, as a face
// lent from the process's store. `library` opens the files too large to be kept.
CorSubstituteFace borrow_substitute_face(FT_Library library, std::string_view base_name);

// Gives a lent face back: kept for the next user when it is as an opening leaves it (or can be
// put back so), closed otherwise. Clears `lent`.
void return_substitute_face(CorSubstituteFace& lent);

// The number of file states the store keeps now (for tests).
size_t count_shared_substitute_programs();

}  // namespace CorExtract
