#include "fonts/substitute_fonts.h"

#include <cstdlib>
#include <initializer_list>

#include "core/object_text.h"
#include "fonts/font_dictionary.h"
#include "platform/module_location.h"

namespace CorExtract {

namespace {

// The substitute files' folder relative to the module's own folder, as the install lays it out.
constexpr std::string_view kModuleFontFolder = "/corvane_core_data/resources/fonts/urw/";

// Widths of the ASCII range, then Helvetica's widths of the WinAnsiEncoding glyphs at 128..255
// (codes that encoding leaves unassigned get the control-code width). Every value is above 0:
// callers store it without a test, and a width of 0 would read as "no width" elsewhere.
constexpr std::array<float, 256> make_default_width_table() {
    std::array<float, 256> table{};
    for (float& width : table) width = 0.278f;
    constexpr float ascii[95] = {
        // 32..47
        0.278f, 0.278f, 0.355f, 0.556f, 0.556f, 0.889f, 0.667f, 0.191f, 0.333f, 0.333f, 0.389f,
        0.584f, 0.278f, 0.333f, 0.278f, 0.278f,
        // 48..63
        0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.278f,
        0.278f, 0.584f, 0.584f, 0.584f, 0.556f,
        // 64..79
        0.730f, 0.667f, 0.667f, 0.722f, 0.722f, 0.667f, 0.611f, 0.778f, 0.722f, 0.278f, 0.500f,
        0.667f, 0.556f, 0.833f, 0.722f, 0.778f,
        // 80..95
        0.667f, 0.778f, 0.722f, 0.667f, 0.611f, 0.722f, 0.667f, 0.944f, 0.667f, 0.667f, 0.611f,
        0.278f, 0.278f, 0.278f, 0.469f, 0.556f,
        // 96..111
        0.222f, 0.556f, 0.556f, 0.500f, 0.556f, 0.556f, 0.278f, 0.556f, 0.556f, 0.222f, 0.222f,
        0.500f, 0.222f, 0.833f, 0.556f, 0.556f,
        // 112..126
        0.556f, 0.556f, 0.333f, 0.500f, 0.278f, 0.556f, 0.500f, 0.722f, 0.500f, 0.500f, 0.500f,
        0.334f, 0.260f, 0.334f, 0.584f};
    for (int code = 32; code <= 126; ++code) table[static_cast<size_t>(code)] = ascii[code - 32];
    constexpr float upper[128] = {
        // 128..143: Euro, -, quotesinglbase, florin, quotedblbase, ellipsis, dagger, daggerdbl,
        // circumflex, perthousand, Scaron, guilsinglleft, OE, -, Zcaron, -
        0.556f, 0.278f, 0.222f, 0.556f, 0.333f, 1.000f, 0.556f, 0.556f, 0.333f, 1.000f, 0.667f,
        0.333f, 1.000f, 0.278f, 0.611f, 0.278f,
        // 144..159: -, quoteleft, quoteright, quotedblleft, quotedblright, bullet, endash,
        // emdash, tilde, trademark, scaron, guilsinglright, oe, -, zcaron, Ydieresis
        0.278f, 0.222f, 0.222f, 0.333f, 0.333f, 0.350f, 0.556f, 1.000f, 0.333f, 1.000f, 0.500f,
        0.333f, 0.944f, 0.278f, 0.500f, 0.667f,
        // 160..175: space, exclamdown, cent, sterling, currency, yen, brokenbar, section,
        // dieresis, copyright, ordfeminine, guillemotleft, logicalnot, hyphen, registered, macron
        0.278f, 0.333f, 0.556f, 0.556f, 0.556f, 0.556f, 0.260f, 0.556f, 0.333f, 0.737f, 0.370f,
        0.556f, 0.584f, 0.333f, 0.737f, 0.333f,
        // 176..191: degree, plusminus, twosuperior, threesuperior, acute, mu, paragraph,
        // periodcentered, cedilla, onesuperior, ordmasculine, guillemotright, onequarter,
        // onehalf, threequarters, questiondown
        0.400f, 0.584f, 0.333f, 0.333f, 0.333f, 0.556f, 0.537f, 0.278f, 0.333f, 0.333f, 0.365f,
        0.556f, 0.834f, 0.834f, 0.834f, 0.611f,
        // 192..207: A-grave..A-ring, AE, Ccedilla, E-grave..E-dieresis, I-grave..I-dieresis
        0.667f, 0.667f, 0.667f, 0.667f, 0.667f, 0.667f, 1.000f, 0.722f, 0.667f, 0.667f, 0.667f,
        0.667f, 0.278f, 0.278f, 0.278f, 0.278f,
        // 208..223: Eth, Ntilde, O-grave..O-dieresis, multiply, Oslash, U-grave..U-dieresis,
        // Yacute, Thorn, germandbls
        0.722f, 0.722f, 0.778f, 0.778f, 0.778f, 0.778f, 0.778f, 0.584f, 0.778f, 0.722f, 0.722f,
        0.722f, 0.722f, 0.667f, 0.667f, 0.611f,
        // 224..239: a-grave..a-ring, ae, ccedilla, e-grave..e-dieresis, i-grave..i-dieresis
        0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.889f, 0.500f, 0.556f, 0.556f, 0.556f,
        0.556f, 0.278f, 0.278f, 0.278f, 0.278f,
        // 240..255: eth, ntilde, o-grave..o-dieresis, divide, oslash, u-grave..u-dieresis,
        // yacute, thorn, ydieresis
        0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.584f, 0.611f, 0.556f, 0.556f,
        0.556f, 0.556f, 0.500f, 0.556f, 0.500f};
    for (int code = 128; code <= 255; ++code) table[static_cast<size_t>(code)] = upper[code - 128];
    return table;
}

// Every name test of this file is a plain substring search in the normalised name.
bool contains(std::string_view name, std::string_view word) {
    return !name.empty() && name.find(word) != std::string_view::npos;
}

bool contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (contains(name, word)) return true;
    }
    return false;
}

// Lower case, without a leading "/" and a subset tag.
std::string normalise_font_name(std::string_view base_name) {
    return to_lower_ascii(strip_font_subset_tag(std::string(base_name)));
}

// The URW file that stands in for the family, or empty when the name is of no such family.
std::string_view choose_resource_font(std::string_view name, bool bold, bool italic) {
    if (contains_any(name, {"symbol", "standardsymbols"})) return "StandardSymbolsPS.cff";
    if (contains_any(name, {"zapfdingbats", "dingbats"})) return "Dingbats.cff";
    // Regular, bold, italic, bold italic.
    auto pick = [&](std::string_view regular, std::string_view bold_file, std::string_view italic_file,
                    std::string_view bold_italic_file) {
        if (bold && italic) return bold_italic_file;
        if (bold) return bold_file;
        if (italic) return italic_file;
        return regular;
    };
    if (contains_any(name, {"courier", "nimbusmono"})) {
        return pick("NimbusMonoPS-Regular.cff", "NimbusMonoPS-Bold.cff", "NimbusMonoPS-Italic.cff",
                    "NimbusMonoPS-BoldItalic.cff");
    }
    if (contains_any(name, {"times", "nimbusroman"})) {
        return pick("NimbusRoman-Regular.cff", "NimbusRoman-Bold.cff", "NimbusRoman-Italic.cff",
                    "NimbusRoman-BoldItalic.cff");
    }
    if (contains_any(name, {"helvetica", "arial", "nimbussans"})) {
        return pick("NimbusSans-Regular.cff", "NimbusSans-Bold.cff", "NimbusSans-Italic.cff",
                    "NimbusSans-BoldItalic.cff");
    }
    return {};
}

// The Windows core font of one of the three families (or Symbol), or empty. Only the standard
// 14 names count here, not "arial" or the URW names: the rows are tried in order and the first
// that matches decides.
std::string_view choose_system_font(std::string_view name, bool bold, bool italic) {
    if (contains_any(name, {"helvetica-boldoblique", "helvetica-bolditalic"})) return "arialbi.ttf";
    if (contains(name, "helvetica") && bold && italic) return "arialbi.ttf";
    if (contains(name, "helvetica-bold")) return "arialbd.ttf";
    if (contains(name, "helvetica") && bold) return "arialbd.ttf";
    if (contains_any(name, {"helvetica-oblique", "helvetica-italic"})) return "ariali.ttf";
    if (contains(name, "helvetica") && italic) return "ariali.ttf";
    if (contains(name, "helvetica")) return "arial.ttf";

    if (contains(name, "times-bolditalic")) return "timesbi.ttf";
    if (contains(name, "times") && bold && italic) return "timesbi.ttf";
    if (contains(name, "times-bold")) return "timesbd.ttf";
    if (contains(name, "times") && bold) return "timesbd.ttf";
    if (contains_any(name, {"times-italic", "times-oblique"})) return "timesi.ttf";
    if (contains(name, "times") && italic) return "timesi.ttf";
    if (contains(name, "times")) return "times.ttf";

    if (contains_any(name, {"courier-boldoblique", "courier-bolditalic"})) return "courbi.ttf";
    if (contains(name, "courier") && bold && italic) return "courbi.ttf";
    if (contains(name, "courier-bold")) return "courbd.ttf";
    if (contains(name, "courier") && bold) return "courbd.ttf";
    if (contains_any(name, {"courier-oblique", "courier-italic"})) return "couri.ttf";
    if (contains(name, "courier") && italic) return "couri.ttf";
    if (contains(name, "courier")) return "cour.ttf";

    if (contains(name, "symbol")) return "symbol.ttf";
    return {};
}

// The Windows font folder: WINDIR as it stands plus "\Fonts\", read anew on every call.
std::string system_font_folder() {
    const char* windir = std::getenv("WINDIR");
    if (windir == nullptr) return "C:\\Windows\\Fonts\\";
    return std::string(windir) + "\\Fonts\\";
}

float times_default_width(int32_t code) {
    switch (code) {
        case 32: case 39: case 44: case 46: case 58: case 59: return 0.25f;
        case 33: case 73: return 0.333f;
        case 77: return 0.889f;
        case 87: return 0.944f;
        case 105: case 108: return 0.278f;
        case 109: return 0.778f;
        case 119: return 0.722f;
        default: break;
    }
    if (code >= 48 && code <= 57) return 0.5f;
    if (code >= 65 && code <= 90) return 0.667f;
    if (code >= 97 && code <= 122) return 0.444f;
    return 0.5f;
}

}  // namespace

const std::array<float, 256> default_width_table = make_default_width_table();

void add_resource_font_candidates(std::vector<std::string>& candidates, std::string_view file_name) {
    // Relative to the current directory and up to five parents, so that tools run from a build
    // folder find the files of the tree they were built in.
    static constexpr std::string_view kPrefixes[] = {"", "../", "../../", "../../../", "../../../../",
                                                     "../../../../../"};
    for (std::string_view prefix : kPrefixes) {
        std::string path;
        path.reserve(prefix.size() + 20 + file_name.size());
        path.append(prefix).append("resources/fonts/urw/").append(file_name);
        candidates.push_back(std::move(path));
    }
}

void add_system_font_candidate(std::vector<std::string>& candidates, std::string_view folder,
                               std::string_view file_name) {
    std::string path;
    path.reserve(folder.size() + file_name.size());
    path.append(folder).append(file_name);
    candidates.push_back(std::move(path));
}

std::vector<std::string> list_substitute_font_files(std::string_view base_name) {
    const std::string name = normalise_font_name(base_name);
    const bool bold = contains_any(name, {"bold", "black", "heavy", "demi", "semibold", "-bd", "bdmt"});
    const bool italic = contains_any(name, {"italic", "oblique"});

    std::vector<std::string> candidates;
    candidates.reserve(10);
    const std::string_view resource_file = choose_resource_font(name, bold, italic);
    if (!resource_file.empty()) add_resource_font_candidates(candidates, resource_file);

    const std::string folder = system_font_folder();
    const std::string_view system_file = choose_system_font(name, bold, italic);
    if (!system_file.empty()) add_system_font_candidate(candidates, folder, system_file);
    add_system_font_candidate(candidates, folder, "arial.ttf");
    add_system_font_candidate(candidates, folder, "times.ttf");

    // Last: the same file in the data folder installed beside the module, so that a process
    // finds it whatever its current directory is.
    if (!resource_file.empty()) {
        const std::string& module_folder = CorPlatform::module_directory();
        if (!module_folder.empty()) {
            std::string path;
            path.reserve(module_folder.size() + kModuleFontFolder.size() + resource_file.size());
            path.append(module_folder).append(kModuleFontFolder).append(resource_file);
            candidates.push_back(std::move(path));
        }
    }
    return candidates;
}

std::string stand_in_font_name(std::string_view base_name, bool has_descriptor, int32_t flags) {
    const std::string name = normalise_font_name(base_name);
    if (!choose_resource_font(name, false, false).empty()) return std::string(base_name);
    constexpr int32_t kFixedPitchFlag = 0x1;
    constexpr int32_t kSerifFlag = 0x2;
    constexpr int32_t kItalicFlag = 0x40;
    constexpr int32_t kForceBoldFlag = 0x40000;
    const bool bold = (flags & kForceBoldFlag) != 0;
    const bool italic = (flags & kItalicFlag) != 0;
    if ((flags & kFixedPitchFlag) != 0) {
        return bold ? (italic ? "Courier-BoldOblique" : "Courier-Bold") : (italic ? "Courier-Oblique" : "Courier");
    }
    if (!has_descriptor || (flags & kSerifFlag) != 0) {
        return bold ? (italic ? "Times-BoldItalic" : "Times-Bold") : (italic ? "Times-Italic" : "Times-Roman");
    }
    return bold ? (italic ? "Helvetica-BoldOblique" : "Helvetica-Bold") : (italic ? "Helvetica-Oblique" : "Helvetica");
}

CorFontVerticalMetrics make_default_vertical_metrics(std::string_view base_name) {
    const std::string name = normalise_font_name(base_name);
    CorFontVerticalMetrics metrics;
    metrics.base_name.clear();
    metrics.flags = 0;
    metrics.weight = 400.0f;
    if (contains_any(name, {"courier", "nimbusmono"})) {
        metrics.ascent = 0.629f;
        metrics.descent = -0.157f;
    } else if (contains_any(name, {"times", "nimbusroman"})) {
        metrics.ascent = 0.683f;
        metrics.descent = -0.217f;
    } else if (contains_any(name, {"symbol", "standardsymbols"})) {
        metrics.ascent = 0.692f;
        metrics.descent = -0.241f;
    } else if (contains_any(name, {"zapfdingbats", "dingbats"})) {
        metrics.ascent = 0.82f;
        metrics.descent = -0.143f;
    } else {
        metrics.ascent = 0.718f;
        metrics.descent = -0.207f;
    }
    return metrics;
}

float get_default_glyph_width(std::string_view base_name, int32_t code) {
    const std::string name = normalise_font_name(base_name);
    if (contains(name, "courier")) return 0.6f;
    const bool times = contains(name, "times");
    const bool symbolic = contains(name, "symbol") || contains(name, "zapfdingbats");
    if (code < 0 || code > 255) return (times || symbolic) ? 0.5f : 0.55f;
    if (times) return times_default_width(code);
    if (symbolic) return 0.5f;
    return default_width_table[static_cast<size_t>(code)];
}

void set_font_style_flags(CorFontVerticalMetrics& metrics) {
    constexpr int32_t kForceBoldFlag = 0x40000;
    constexpr int32_t kItalicFlag = 0x40;
    constexpr int32_t kFixedPitchFlag = 0x1;
    const std::string name = to_lower_ascii(metrics.base_name);
    // A NaN weight compares false, so it never counts as bold.
    metrics.bold = (metrics.flags & kForceBoldFlag) != 0 || metrics.weight >= 700.0f ||
                   contains_any(name, {"bold", "black", "heavy", "demi", "semibold", "extrabold"});
    metrics.italic = (metrics.flags & kItalicFlag) != 0 || contains_any(name, {"italic", "oblique"});
    metrics.serif = !contains_any(name, {"sans", "arial", "helvetica", "calibri", "tahoma", "verdana",
                                         "futura", "optima", "segoe", "gill"});
    metrics.monospace = (metrics.flags & kFixedPitchFlag) != 0 ||
                        contains_any(name, {"courier", "mono", "consolas", "lucida console"});
}

}  // namespace CorExtract
