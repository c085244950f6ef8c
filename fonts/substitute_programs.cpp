// The process's store of substitute font files and the faces lent over them.
#include "fonts/substitute_programs.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fonts/substitute_fonts.h"
#include "platform/file_access.h"

namespace CorExtract {

// One file state, read once. Only the faces lists and `face_data` (under its own rules) change
// after the record is made.
struct CorSubstituteProgram {
    std::string path;
    CorPlatform::FileIdentity identity;
    CorPlatform::FileBytes bytes;

    struct IdleFace {
        FT_Face face = nullptr;
        FT_CharMap charmap_at_open = nullptr;
    };
    std::mutex faces_mutex;  // idle_faces
    std::vector<IdleFace> idle_faces;
    // The charmap each lent face had at opening, by face; guarded by faces_mutex.
    std::vector<IdleFace> lent_faces;
    CorSubstituteFaceData face_data;

    ~CorSubstituteProgram();
};

namespace {

// Lock order: store.programs_mutex, then a program's faces_mutex, then store.library_mutex.
struct CorSubstituteStore {
    std::mutex programs_mutex;  // programs
    std::vector<std::shared_ptr<CorSubstituteProgram>> programs;

    // FreeType allows one library to serve several threads as long as faces are created and
    // closed under a lock and each face is used by one thread at a time.
    std::mutex library_mutex;  // library: FT_New_Memory_Face and FT_Done_Face on it
    std::once_flag library_once;
    FT_Library library = nullptr;
};

// Never destroyed: faces lent to threads that outlive static destruction stay valid.
CorSubstituteStore& substitute_store() {
    static CorSubstituteStore* const store = new CorSubstituteStore();
    return *store;
}

FT_Library shared_library(CorSubstituteStore& store) {
    std::call_once(store.library_once, [&store] {
        if (FT_Init_FreeType(&store.library) != 0) store.library = nullptr;
    });
    return store.library;
}

void close_shared_face(FT_Face face) {
    CorSubstituteStore& store = substitute_store();
    std::lock_guard<std::mutex> lock(store.library_mutex);  // library
    FT_Done_Face(face);
}

// A new face over the program's bytes, recorded as lent; null when FreeType refuses them.
FT_Face open_shared_face(CorSubstituteProgram& program) {
    CorSubstituteStore& store = substitute_store();
    FT_Library library = shared_library(store);
    if (library == nullptr || program.bytes.size == 0) return nullptr;
    FT_Face face = nullptr;
    {
        std::lock_guard<std::mutex> lock(store.library_mutex);  // library
        if (FT_New_Memory_Face(library, program.bytes.bytes, static_cast<FT_Long>(program.bytes.size), 0, &face) !=
            0) {
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(program.faces_mutex);  // lent_faces
    program.lent_faces.push_back({face, face->charmap});
    return face;
}

FT_Face lend_idle_face(CorSubstituteProgram& program) {
    std::lock_guard<std::mutex> lock(program.faces_mutex);  // idle_faces, lent_faces
    if (program.idle_faces.empty()) return nullptr;
    const CorSubstituteProgram::IdleFace idle = program.idle_faces.back();
    program.idle_faces.pop_back();
    program.lent_faces.push_back(idle);
    return idle.face;
}

// The stored program of a file state, else one read now (stored when there is room and the
// file's state is known); null when the file cannot be read or is too large to keep.
std::shared_ptr<CorSubstituteProgram> find_or_read_program(const std::string& path,
                                                           const CorPlatform::FileIdentity& identity) {
    CorSubstituteStore& store = substitute_store();
    {
        std::lock_guard<std::mutex> lock(store.programs_mutex);  // programs
        for (const std::shared_ptr<CorSubstituteProgram>& kept : store.programs) {
            if (kept->path == path && kept->identity == identity) return kept;
        }
    }
    if (identity.size > kMaxSharedSubstituteFileBytes) return nullptr;
    // Read without the lock: two threads that read the same file at once both use what they read,
    // and the first store wins.
    auto program = std::make_shared<CorSubstituteProgram>();
    program->path = path;
    if (!CorPlatform::read_whole_file(path.c_str(), program->bytes, &program->identity)) return nullptr;
    // A file whose state is not known (just written, or changed while it was read) serves this
    // use only: it is read again next time.
    if (program->identity != identity) return program;
    std::lock_guard<std::mutex> lock(store.programs_mutex);  // programs
    for (std::shared_ptr<CorSubstituteProgram>& kept : store.programs) {
        if (kept->path != path) continue;
        // The file at this path changed: its old state is dropped from the store (users keep it).
        if (kept->identity != identity) kept = program;
        return kept;
    }
    if (store.programs.size() < kMaxSharedSubstitutePrograms) store.programs.push_back(program);
    return program;
}

}  // namespace

CorSubstituteProgram::~CorSubstituteProgram() {
    // Lent faces hold a reference to the program, so only idle ones are left here.
    for (const IdleFace& idle : idle_faces) close_shared_face(idle.face);
}

CorSubstituteFace borrow_substitute_face(FT_Library library, std::string_view base_name) {
    CorSubstituteFace lent;
    for (const std::string& path : list_substitute_font_files(base_name)) {
        CorPlatform::FileIdentity identity;
        if (!CorPlatform::query_file_identity(path.c_str(), identity)) continue;
        std::shared_ptr<CorSubstituteProgram> program = find_or_read_program(path, identity);
        if (program == nullptr) {
            // Too large to keep (or unreadable now): FreeType reads the file itself.
            if (identity.size > kMaxSharedSubstituteFileBytes && library != nullptr &&
                FT_New_Face(library, path.c_str(), 0, &lent.face) == 0) {
                return lent;
            }
            lent.face = nullptr;
            continue;
        }
        FT_Face face = lend_idle_face(*program);
        if (face == nullptr) face = open_shared_face(*program);
        if (face == nullptr) continue;
        lent.face = face;
        lent.program = std::move(program);
        return lent;
    }
    return lent;
}

void return_substitute_face(CorSubstituteFace& lent) {
    FT_Face face = std::exchange(lent.face, nullptr);
    std::shared_ptr<CorSubstituteProgram> program = std::move(lent.program);
    lent.program.reset();
    if (face == nullptr) return;
    if (program == nullptr) {
        FT_Done_Face(face);
        return;
    }
    CorSubstituteProgram::IdleFace returned{face, nullptr};
    bool keep = false;
    {
        std::lock_guard<std::mutex> lock(program->faces_mutex);  // idle_faces, lent_faces
        auto it = std::find_if(program->lent_faces.begin(), program->lent_faces.end(),
                               [face](const CorSubstituteProgram::IdleFace& entry) { return entry.face == face; });
        if (it != program->lent_faces.end()) {
            returned = *it;
            program->lent_faces.erase(it);
        }
        // A face given a pixel size (to render a glyph for shape recognition) keeps scaled and
        // hinted state that slows FreeType's unscaled loads of CFF glyphs: it is closed. So is a
        // face whose charmap cannot be put back as it was at opening.
        const bool unscaled = face->size == nullptr || face->size->metrics.x_ppem == 0;
        const bool charmap_as_opened =
            face->charmap == returned.charmap_at_open ||
            (returned.charmap_at_open != nullptr && FT_Set_Charmap(face, returned.charmap_at_open) == 0);
        keep = unscaled && charmap_as_opened && program->idle_faces.size() < kMaxIdleSubstituteFaces;
        if (keep) program->idle_faces.push_back(returned);
    }
    if (!keep) close_shared_face(face);
}

CorSubstituteFaceData& substitute_face_data(CorSubstituteProgram& program) { return program.face_data; }

size_t count_shared_substitute_programs() {
    CorSubstituteStore& store = substitute_store();
    std::lock_guard<std::mutex> lock(store.programs_mutex);  // programs
    return store.programs.size();
}

}  // namespace CorExtract
