// Writes fonts/generated/glyph_shape_refs.inc: the reference signatures of glyph-shape
// recognition, 229 characters in each of five Debian typefaces, rendered monochrome at 32 pixels
// per em and sampled with the engine's own sampler (fonts/glyph_signature.cpp). Built and run by
// scripts/generate_glyph_shapes.sh. Stops without writing when an invariant of the table fails.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/glyph_signature.h"

using CorExtract::CorGlyphSignature;

namespace {

constexpr FT_UInt kReferencePixelsPerEm = 32;
constexpr int kMaxContours = 5;
constexpr size_t kCharactersPerBlock = 229;

struct Typeface {
    const char* label;
    const char* path;
};

// One block per typeface, in table order. The first two blocks give a sans and a serif design,
// the others the bold weights and a second design of each style.
constexpr Typeface kTypefaces[] = {
    {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
    {"Liberation Serif", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
    {"Liberation Sans Bold", "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
    {"DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"},
    {"DejaVu Sans Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
};

const char32_t kVietnameseLower[] = U"áàảãạâấầẩẫậăắằẳẵặđéèẻẽẹêếềểễệíìỉĩịóòỏõọôốồổỗộơớờởỡợúùủũụưứừửữựýỳỷỹỵ";
const char32_t kVietnameseUpper[] = U"ÁÀẢÃẠÂẤẦẨẪẬĂẮẰẲẴẶĐÉÈẺẼẸÊẾỀỂỄỆÍÌỈĨỊÓÒỎÕỌÔỐỒỔỖỘƠỚỜỞỠỢÚÙỦŨỤƯỨỪỬỮỰÝỲỶỸỴ";

std::vector<char32_t> block_characters() {
    std::vector<char32_t> chars;
    for (char32_t c = U'0'; c <= U'9'; ++c) chars.push_back(c);
    for (char32_t c = U'a'; c <= U'z'; ++c) chars.push_back(c);
    for (char32_t c = U'A'; c <= U'Z'; ++c) chars.push_back(c);
    for (char32_t c = 0x21; c <= 0x7E; ++c) {
        const bool alnum = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        if (!alnum) chars.push_back(c);
    }
    chars.push_back(U' ');
    for (const char32_t* p = kVietnameseLower; *p; ++p) chars.push_back(*p);
    for (const char32_t* p = kVietnameseUpper; *p; ++p) chars.push_back(*p);
    return chars;
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// A C++ string literal of the character's UTF-8 bytes, escaped where needed.
std::string literal(char32_t c) {
    std::ostringstream out;
    out << '"';
    for (unsigned char byte : utf8(c)) {
        if (byte == '"' || byte == '\\') {
            out << '\\' << byte;
        } else if (byte >= 0x20 && byte < 0x7F && byte != '?') {
            out << byte;
        } else {
            out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(byte) << std::dec;
        }
    }
    out << '"';
    return out.str();
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "generate_glyph_shapes: %s\n", message.c_str());
    std::exit(1);
}

struct Record {
    char32_t character;
    int contours;
    CorGlyphSignature bits;
};

bool empty(const CorGlyphSignature& bits) {
    for (uint64_t word : bits)
        if (word != 0) return false;
    return true;
}

std::vector<Record> render_block(FT_Library library, const Typeface& typeface, const std::vector<char32_t>& chars) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, typeface.path, 0, &face) != 0) fail(std::string("cannot open ") + typeface.path);
    FT_Set_Pixel_Sizes(face, 0, kReferencePixelsPerEm);
    std::vector<Record> records;
    for (char32_t c : chars) {
        Record record{c, 0, {}};
        if (c != U' ') {
            const FT_UInt glyph = FT_Get_Char_Index(face, c);
            if (glyph == 0) fail(std::string(typeface.label) + " has no glyph for U+" + std::to_string(c));
            if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0 ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
                fail(std::string(typeface.label) + " cannot render U+" + std::to_string(c));
            }
            record.contours = face->glyph->outline.n_contours;
            record.bits = CorExtract::sample_glyph_bitmap(face->glyph->bitmap);
            if (record.contours < 1 || record.contours > kMaxContours)
                fail(std::string(typeface.label) + " U+" + std::to_string(c) + " has " +
                     std::to_string(record.contours) + " contours");
            if (record.contours == kMaxContours && c != U'%')
                fail(std::string(typeface.label) + " U+" + std::to_string(c) + " has 5 contours");
            if (empty(record.bits)) fail(std::string(typeface.label) + " U+" + std::to_string(c) + " has no ink");
            if (&typeface == &kTypefaces[0] && c == U'A') {
                std::fprintf(stderr, "generate_glyph_shapes: %s \"A\" is %u rows by %u columns\n", typeface.label,
                             face->glyph->bitmap.rows, face->glyph->bitmap.width);
            }
        }
        records.push_back(record);
    }
    FT_Done_Face(face);
    return records;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: generate_glyph_shapes OUTPUT_FILE");
    const std::vector<char32_t> chars = block_characters();
    if (chars.size() != kCharactersPerBlock) fail("the character list has " + std::to_string(chars.size()) + " entries");

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) fail("FreeType does not initialise");

    std::ostringstream out;
    out << "// Generated by scripts/generate_glyph_shapes.sh; do not edit. Re-run: scripts/generate_glyph_shapes.sh\n";
    out << "// Reference glyph signatures, one block of " << kCharactersPerBlock << " characters per typeface:\n";
    for (const Typeface& typeface : kTypefaces) out << "//   " << typeface.label << " (" << typeface.path << ")\n";
    out << "const std::array<CorGlyphShapeRef, kGlyphShapeRefCount> glyph_shape_refs = {{\n";
    for (const Typeface& typeface : kTypefaces) {
        out << "    // " << typeface.label << "\n";
        for (const Record& record : render_block(library, typeface, chars)) {
            out << "    {" << literal(record.character) << ", " << record.contours << ", {";
            for (size_t k = 0; k < record.bits.size(); ++k) {
                out << (k ? ", " : "") << "0x" << std::hex << record.bits[k] << std::dec;
            }
            out << "}},\n";
        }
    }
    out << "}};\n";
    FT_Done_FreeType(library);

    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    if (!file) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
