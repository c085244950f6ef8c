#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

#include "core/object_text.h"
#include "core/objects.h"
#include "core/xref.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::open_text;

std::string offset_line(size_t offset, char type = 'n') {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 %c \n", offset, type);
    return line;
}

// Appends an object and returns its offset.
size_t append_object(std::string& file, int number, const std::string& body) {
    size_t at = file.size();
    file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    return at;
}

std::string big_endian(uint64_t value, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string xref_stream_object(const std::string& entries_dict, const std::string& rows) {
    return "<< /Type /XRef " + entries_dict + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream";
}

TEST(ClassicXref, NewestSectionWinsWhateverTheFileOrder) {
    std::string file = "%PDF-1.4\n";
    size_t old5 = append_object(file, 5, "(old)");
    size_t root = append_object(file, 1, "<< /Type /Catalog >>");
    size_t first_xref = file.size();
    file += "xref\n0 6\n" + offset_line(0, 'f') + offset_line(root) + offset_line(0, 'f') + offset_line(0, 'f') +
            offset_line(0, 'f') + offset_line(old5) + "trailer\n<< /Size 6 /Root 1 0 R >>\n";
    size_t new5 = append_object(file, 5, "(new)");
    size_t second_xref = file.size();
    file += "xref\n5 1\n" + offset_line(new5) + "trailer\n<< /Size 6 /Prev " + std::to_string(first_xref) +
            " >>\nstartxref\n" + std::to_string(second_xref) + "\n%%EOF\n";
    auto document = open_text(file);
    EXPECT_EQ(document->xref.at(5), new5);
    EXPECT_EQ(document->xref.at(1), root);
    EXPECT_EQ(document->root_object.load(), 1);
    EXPECT_EQ(load_object(*document, 5).value_text, "(new)\n");
}

TEST(ClassicXref, PrevLoopEndsAndBrokenLastStartxrefIsRepaired) {
    std::string file = "%PDF-1.4\n";
    size_t one = append_object(file, 1, "<< /Type /Catalog >>");
    size_t xref_at = file.size();
    file += "xref\n0 2\n" + offset_line(0, 'f') + offset_line(one) + "trailer\n<< /Size 2 /Root 1 0 R /Prev " +
            std::to_string(xref_at) + " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n" +
            "startxref\ngarbage\n";
    auto document = open_text(file);
    EXPECT_EQ(document->xref.size(), 1u);
    EXPECT_EQ(document->xref.at(1), one);
    EXPECT_TRUE(document->xref_repaired);
}

// A base and two updates of object 2, each update with a trailer naming its own /Info (5, then
// 6). Object 3 follows another object on its line, where only the cross-reference data finds it.
struct UpdatedFile {
    std::string text;
    size_t last_table = 0;
};

UpdatedFile two_updates() {
    UpdatedFile file;
    std::string& text = file.text;
    text = "%PDF-1.4\n";
    const size_t one = append_object(text, 1, "<< /Type /Catalog >>");
    const size_t two = append_object(text, 2, "(v0)");
    text.back() = ' ';
    const size_t three = append_object(text, 3, "(i0)");
    const size_t base_table = text.size();
    text += "xref\n0 4\n" + offset_line(0, 'f') + offset_line(one) + offset_line(two) + offset_line(three) +
            "trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(base_table) +
            "\n%%EOF\n";
    size_t previous = base_table;
    for (const auto& [version, info] : {std::pair<std::string, int>{"(v1)", 5}, {"(v2)", 6}}) {
        const size_t changed = append_object(text, 2, version);
        const size_t added = append_object(text, info, "(i" + std::to_string(info - 4) + ")");
        const size_t table = text.size();
        text += "xref\n2 1\n" + offset_line(changed) + std::to_string(info) + " 1\n" + offset_line(added) +
                "trailer\n<< /Size 7 /Root 1 0 R /Info " + std::to_string(info) + " 0 R /Prev " +
                std::to_string(previous) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
        file.last_table = table;
        previous = table;
    }
    return file;
}

// When the last "startxref" does not lead to a section that reads whole, the newest definitions
// in the file are read (as other readers read such files), not the revision an earlier
// "startxref" names; the newest trailer that is still there names the catalog and /Info.
TEST(ClassicXref, DamagedNewestSectionReadsTheLastUpdate) {
    const UpdatedFile file = two_updates();
    const std::string& good = file.text;
    const size_t last_startxref = good.rfind("startxref");
    const std::string before_startxref = good.substr(0, last_startxref);
    // The last table cut inside its first entry: the rest of it and its trailer are gone.
    const std::string cut_table = good.substr(0, good.find("\n2 1\n", file.last_table) + 5 + 12) + "\n";
    struct Case {
        const char* name;
        std::string text;
        const char* object_2;
        bool repaired;
        int32_t info;
    };
    const Case cases[] = {
        {"intact", good, "(v2)", false, 6},
        {"garbage after the last startxref", before_startxref + "startxref\noops\n%%EOF\n", "(v2)", true, 6},
        {"negative last startxref", before_startxref + "startxref\n-5\n%%EOF\n", "(v2)", true, 6},
        {"last startxref past the end", before_startxref + "startxref\n99999\n%%EOF\n", "(v2)", true, 6},
        {"last startxref into an object", before_startxref + "startxref\n9\n%%EOF\n", "(v2)", true, 6},
        {"last table cut off", cut_table + good.substr(last_startxref), "(v2)", true, 5},
        {"last trailer missing", good.substr(0, good.rfind("trailer")) + good.substr(last_startxref), "(v2)", true, 5},
        // Without a "startxref" of its own the last update is not reached, by any reader, while
        // the one before lies within the file's last 1 KiB, where readers look for it; further
        // back it belongs to a revision the file goes on past, and the file is rebuilt.
        {"no startxref after the last update", before_startxref + "%%EOF\n", "(v1)", false, 5},
        {"no startxref after an update 1 KiB long", before_startxref + "%" + std::string(1100, 'x') + "\n%%EOF\n",
         "(v2)", true, 6},
        {"1 KiB appended after the last startxref", good + std::string(1100, '\0'), "(v2)", true, 6},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = open_text(test.text);
        EXPECT_EQ(trim_whitespace(load_object(*document, 2).value_text), test.object_2);
        EXPECT_EQ(trim_whitespace(load_object(*document, 3).value_text), "(i0)");
        EXPECT_EQ(document->xref_repaired, test.repaired);
        EXPECT_EQ(document->root_object.load(), 1);
        EXPECT_EQ(get_ref_value(document->trailer_text, "/Info"), test.info);
    }
}

// A chain that breaks before its older sections leaves their objects out: those come from the
// headers in the file (and the members of object streams found there), entries the chain gave
// keep their places, and the document says its data was repaired.
TEST(ClassicXref, BrokenChainIsCompletedFromTheFile) {
    std::string base = "%PDF-1.5\n";
    const size_t one = append_object(base, 1, "<< /Type /Catalog >>");
    const size_t old2 = append_object(base, 2, "(old)");
    const size_t packed = append_object(base, 3, "<< /Type /ObjStm /N 1 /First 4 /Length 11 >>\nstream\n7 0 (seven)\nendstream");
    const size_t table = base.size();
    base += "xref\n0 4\n" + offset_line(0, 'f') + offset_line(one) + offset_line(old2) + offset_line(packed) +
            "trailer\n<< /Size 4 /Root 1 0 R >>\n";
    const size_t new2 = append_object(base, 2, "(new)");
    const size_t update = base.size();
    struct Case {
        const char* name;
        std::string prev;
        bool repaired;
    };
    const Case cases[] = {
        {"intact", std::to_string(table), false},
        {"/Prev into an object", std::to_string(one + 2), true},
        {"/Prev past the end", "999999", true},
        {"/Prev to itself", std::to_string(update), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string file = base + "xref\n2 1\n" + offset_line(new2) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
                                 test.prev + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
        auto document = open_text(file);
        EXPECT_EQ(document->xref_repaired, test.repaired);
        EXPECT_EQ(load_object(*document, 2).value_text, "(new)\n");
        EXPECT_EQ(load_object(*document, 1).dict_text, "<< /Type /Catalog >>");
        // Object 7 is a member of an object stream that no section lists: only the repair finds it.
        EXPECT_EQ(trim_whitespace(load_object(*document, 7).value_text), test.repaired ? "(seven)" : "");
    }
}

// The object streams a repair takes members from are the objects whose dictionary says
// /Type /ObjStm, however the name is written; bytes "/ObjStm" elsewhere make no object one.
TEST(ClassicXref, RepairFindsObjectStreamsByTheirDictionaries) {
    struct Case {
        const char* name;
        std::string type;
        bool found;
    };
    const Case cases[] = {
        {"plain name", "/Type /ObjStm", true},
        {"escaped name", "/Type /Obj#53tm", true},
        {"comment", "/Type /XObject % /ObjStm\n", false},
        {"string", "/Title (/Type /ObjStm)", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string file = "%PDF-1.5\n";
        const size_t one = append_object(file, 1, "<< /Type /Catalog >>");
        const size_t packed =
            append_object(file, 3, "<< " + test.type + " /N 1 /First 4 /Length 11 >>\nstream\n7 0 (seven)\nendstream");
        const size_t table = file.size();
        file += "xref\n0 4\n" + offset_line(0, 'f') + offset_line(one) + offset_line(0, 'f') + offset_line(packed) +
                "trailer\n<< /Size 4 /Root 1 0 R /Prev 999999 >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
        auto document = open_text(file);
        EXPECT_TRUE(document->xref_repaired);
        EXPECT_EQ(trim_whitespace(load_object(*document, 7).value_text), test.found ? "(seven)" : "");
    }
}

// An offset that lands past an object's header (inside "N G obj", or after it) does not read
// the body that follows the next "obj" as that object: the object is found by its header.
TEST(ClassicXref, OffsetsPastTheHeaderFindTheObjectByItsHeader) {
    for (size_t late : {1u, 3u, 5u, 7u, 9u}) {
        SCOPED_TRACE(late);
        std::string file = "%PDF-1.4\n";
        const size_t one = append_object(file, 1, "<< /Type /Catalog /Pages 2 0 R >>");
        const size_t two = append_object(file, 2, "<< /Type /Pages /Kids [] /Count 0 >>");
        const size_t table = file.size();
        file += "xref\n0 3\n" + offset_line(0, 'f') + offset_line(one + late) + offset_line(two + late) +
                "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
        auto document = open_text(file);
        EXPECT_EQ(load_object(*document, 1).dict_text, "<< /Type /Catalog /Pages 2 0 R >>");
        EXPECT_EQ(load_object(*document, 2).dict_text, "<< /Type /Pages /Kids [] /Count 0 >>");
    }
}

TEST(ClassicXref, EntryLinesInAnyLineEndAndShortSubsections) {
    std::string file = "%PDF-1.4\n";
    size_t a = append_object(file, 1, "1");
    size_t b = append_object(file, 2, "2");
    size_t c = append_object(file, 3, "3");
    size_t xref_at = file.size();
    char lines[128];
    std::snprintf(lines, sizeof lines, "%010zu 00000 n\r\n%010zu 00000 n\r%010zu 00000 n \n", a, b, c);
    file += std::string("xref\r\n1 3\r\n") + lines + "trailer << /Size 4 >>\nstartxref\n" + std::to_string(xref_at);
    auto document = open_text(file);
    EXPECT_EQ(document->xref, (CorXrefMap{{1, a}, {2, b}, {3, c}}));

    // A header that promises three entries consumes the "trailer" line as the third; the
    // trailer is then the first dictionary after that point.
    std::string short_file = "%PDF-1.4\n";
    size_t one = append_object(short_file, 1, "<< /Type /Catalog >>");
    size_t two = append_object(short_file, 2, "2");
    size_t short_xref = short_file.size();
    short_file += "xref\n1 3\n" + offset_line(one) + offset_line(two) + "trailer\n<< /Size 3 /Root 1 0 R >>\n" +
                  "startxref\n" + std::to_string(short_xref) + "\n";
    auto shorter = open_text(short_file);
    EXPECT_EQ(shorter->xref.size(), 2u);
    EXPECT_EQ(shorter->root_object.load(), 1);
}

TEST(XrefStream, ReadsEntriesOfEveryWidthLayout) {
    struct Case {
        const char* name;
        std::string widths;
        int entry_bytes;
        bool has_type;
    };
    for (const Case& test : {Case{"W [1 2 1]", "[1 2 1]", 4, true}, Case{"W [0 4 2]", "[0 4 2]", 6, false}}) {
        SCOPED_TRACE(test.name);
        std::string file = "%PDF-1.5\n";
        size_t one = append_object(file, 1, "<< /Type /Catalog >>");
        size_t three = append_object(file, 3, "(three)");
        std::string rows;
        std::vector<std::pair<int, size_t>> table = {{0, 0}, {1, one}, {0, 0}, {1, three}, {0, 0}, {0, 0}};
        for (auto [type, offset] : table) {
            int offset_width = test.has_type ? 2 : 4;
            int last_width = test.has_type ? 1 : 2;
            if (test.has_type) rows += big_endian(static_cast<uint64_t>(type), 1);
            rows += big_endian(offset, offset_width) + big_endian(0, last_width);
        }
        ASSERT_EQ(rows.size(), static_cast<size_t>(6 * test.entry_bytes));
        size_t xref_at = file.size();
        append_object(file, 6, xref_stream_object("/W " + test.widths + " /Size 6 /Root 1 0 R", rows));
        file += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
        auto document = open_text(file);
        EXPECT_EQ(document->root_object.load(), 1);
        EXPECT_EQ(document->xref.at(1), one);
        EXPECT_EQ(document->xref.at(3), three);
        // Object 0 is never registered; with no type field every entry is in use.
        EXPECT_FALSE(document->xref.contains(0));
        EXPECT_EQ(document->xref.size(), test.has_type ? 2u : 5u);
    }
}

TEST(XrefStream, HostileWidthsAndCountsStayBounded) {
    struct Case {
        const char* name;
        std::string dict;
        std::string rows;
        size_t expected_entries;
    };
    std::string two_entries = big_endian(1, 1) + big_endian(9, 2) + big_endian(0, 1) + big_endian(1, 1) +
                              big_endian(9, 2) + big_endian(0, 1);
    std::vector<Case> cases = {
        {"zero widths", "/W [0 0 0] /Size 2000000000", "x", 0},
        // Data that holds fewer entries than its count is a section cut off: the file is
        // repaired, and the scan finds object 7.
        {"count beyond the data", "/W [1 2 1] /Index [1 2000000000]", two_entries, 1},
        {"negative widths", "/W [-1 -5 -9] /Size 10", two_entries, 0},
        {"huge width", "/W [1 2147483647 1] /Size 10", two_entries, 0},
        {"stream number beyond 31 bits", "/W [1 5 1] /Size 2", big_endian(0, 7) + big_endian(2, 1) +
                                                                   big_endian(0x80000000ull, 5) + big_endian(0, 1),
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string file = "%PDF-1.5\n";
        size_t xref_at = file.size();
        append_object(file, 7, xref_stream_object(test.dict, test.rows));
        file += "startxref\n" + std::to_string(xref_at) + "\n";
        auto document = open_text(file);
        size_t registered = document->compressed_objects.size();
        // When nothing is registered the repair scan runs and finds object 7 itself.
        if (test.expected_entries == 0) {
            EXPECT_EQ(registered, 0u);
        } else {
            EXPECT_EQ(document->xref.size() + registered, test.expected_entries);
        }
    }
}

TEST(XrefStream, HybridFilePrefersTheClassicTable) {
    std::string file = "%PDF-1.5\n";
    size_t classic_two = append_object(file, 2, "(classic)");
    size_t stream_two = append_object(file, 2, "(stream)");
    size_t four = append_object(file, 4, "(only in stream)");
    std::string rows;
    for (size_t offset : {size_t(0), size_t(0), stream_two, size_t(0), four}) {
        rows += big_endian(offset ? 1 : 0, 1) + big_endian(offset, 4) + big_endian(0, 1);
    }
    size_t stream_at = append_object(file, 9, xref_stream_object("/W [1 4 1] /Size 5", rows));
    size_t xref_at = file.size();
    file += "xref\n0 3\n" + offset_line(0, 'f') + offset_line(0, 'f') + offset_line(classic_two) +
            "trailer\n<< /Size 10 /XRefStm " + std::to_string(stream_at) + " >>\nstartxref\n" +
            std::to_string(xref_at) + "\n";
    auto document = open_text(file);
    EXPECT_EQ(document->xref.at(2), classic_two);
    EXPECT_EQ(document->xref.at(4), four);
}

TEST(XrefStream, NewerObjectStreamEntryBeatsOlderOffset) {
    std::string file = "%PDF-1.5\n";
    size_t old_five = append_object(file, 5, "(old)");
    size_t old_xref = file.size();
    file += "xref\n0 1\n" + offset_line(0, 'f') + "5 1\n" + offset_line(old_five) + "trailer\n<< /Size 6 >>\n";
    std::string members = "5 0 (new)";
    size_t objstm = append_object(file, 8,
                                  "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(members.size()) +
                                      " >>\nstream\n" + members + "\nendstream");
    std::string rows = big_endian(2, 1) + big_endian(8, 4) + big_endian(0, 1) + big_endian(1, 1) +
                       big_endian(objstm, 4) + big_endian(0, 1);
    size_t xref_at = append_object(file, 9, xref_stream_object("/W [1 4 1] /Index [5 1 8 1] /Prev " +
                                                                   std::to_string(old_xref), rows));
    file += "startxref\n" + std::to_string(xref_at) + "\n";
    auto document = open_text(file);
    EXPECT_FALSE(document->xref.contains(5));
    EXPECT_EQ(load_object(*document, 5).value_text, "(new)");
}

// Rows of a cross-reference stream with /W [1 4 1]: (type, field 2, field 3) each.
std::string stream_rows(std::initializer_list<std::array<uint64_t, 3>> rows) {
    std::string out;
    for (const auto& row : rows) out += big_endian(row[0], 1) + big_endian(row[1], 4) + big_endian(row[2], 1);
    return out;
}

size_t append_object_stream(std::string& file, int number, const std::string& members) {
    return append_object(file, number,
                         "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(members.size()) + " >>\nstream\n" +
                             members + "\nendstream");
}

// Object 2 changes from (v0) to (v1) in an update whose cross-reference stream is damaged: the
// definition later in the file wins whether it is stored plainly and the older one in an object
// stream, or the reverse.
TEST(XrefStream, DamagedNewestSectionTakesTheLaterDefinition) {
    for (const bool newest_packed : {false, true}) {
        std::string base = "%PDF-1.5\n";
        const size_t one = append_object(base, 1, "<< /Type /Catalog >>");
        size_t two = 0;
        if (newest_packed) {
            two = append_object(base, 2, "(v0)");
        } else {
            two = append_object_stream(base, 8, "2 0 (v0)");
        }
        const std::string base_row = newest_packed ? stream_rows({{1, two, 0}}) : stream_rows({{2, 8, 0}});
        const size_t base_section = base.size();
        append_object(base, 9,
                      xref_stream_object("/W [1 4 1] /Index [1 2 8 2] /Root 1 0 R",
                                         stream_rows({{1, one, 0}}) + base_row +
                                             stream_rows({{newest_packed ? 0u : 1u, newest_packed ? 0u : two, 0},
                                                          {1, base_section, 0}})));
        base += "startxref\n" + std::to_string(base_section) + "\n%%EOF\n";
        const size_t changed =
            newest_packed ? append_object_stream(base, 10, "2 0 (v1)") : append_object(base, 2, "(v1)");
        const std::string changed_rows = newest_packed ? stream_rows({{2, 10, 0}}) : stream_rows({{1, changed, 0}});
        const std::string own_rows = newest_packed ? stream_rows({{1, changed, 0}}) : "";
        const std::string index = newest_packed ? "[2 1 10 2]" : "[2 1 11 1]";
        const size_t section = base.size();
        const std::string rows = changed_rows + own_rows + stream_rows({{1, section, 0}});
        auto updated = [&](const std::string& stored_rows) {
            std::string file = base;
            append_object(file, 11,
                          xref_stream_object("/W [1 4 1] /Index " + index + " /Root 1 0 R /Prev " +
                                                 std::to_string(base_section),
                                             stored_rows));
            return file;
        };
        const std::string whole = updated(rows);
        struct Case {
            const char* name;
            std::string text;
            bool repaired;
        };
        const Case cases[] = {
            {"intact", whole + "startxref\n" + std::to_string(section) + "\n%%EOF\n", false},
            {"garbage after the last startxref", whole + "startxref\noops\n%%EOF\n", true},
            {"rows cut short", updated(rows.substr(0, rows.size() - 3)) + "startxref\n" + std::to_string(section) +
                                   "\n%%EOF\n",
             true},
        };
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (newest_packed ? ", newest in an object stream" : ", newest plain"));
            auto document = open_text(test.text);
            EXPECT_EQ(trim_whitespace(load_object(*document, 2).value_text), "(v1)");
            EXPECT_EQ(document->xref.contains(2), !newest_packed);
            EXPECT_EQ(document->compressed_objects.contains(2), newest_packed);
            EXPECT_EQ(document->xref_repaired, test.repaired);
            EXPECT_EQ(document->root_object.load(), 1);
            // The trailer is the update's own stream dictionary, damaged or not.
            EXPECT_EQ(get_int_value(document->trailer_text, "/Prev", -1), static_cast<int32_t>(base_section));
        }
    }
}

// A cross-reference stream whose field widths cannot locate objects (an offset field of no
// width, a width that is no integer or below 0, fewer than three) is a damaged section: the
// objects come from the file's headers and object streams, the catalog kept in an object stream
// among them, as mutool rebuilds such a file.
TEST(XrefStream, FieldWidthsThatCannotLocateObjectsDamageTheSection) {
    std::string base = "%PDF-1.5\n";
    const size_t packed = append_object_stream(base, 8, "1 0 << /Type /Catalog /Pages 2 0 R >>");
    const size_t two = append_object(base, 2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    const size_t three = append_object(base, 3, "<< /Type /Page >>");
    const size_t section = base.size();
    const std::string rows = stream_rows({{2, 8, 0}, {1, two, 0}, {1, three, 0}, {0, 0, 0}, {0, 0, 0},
                                          {0, 0, 0}, {0, 0, 0}, {1, packed, 0}, {1, section, 0}});
    const struct {
        const char* widths;
        bool repaired;
    } cases[] = {
        {"[1 4 1]", false},
        {"[1 0 0]", true},
        {"[1 4 1e-320]", true},
        {"[1e-320 4 1]", true},
        {"[1 4.0 1]", true},
        {"[1 -4 1]", true},
        {"[1 4]", true},
        {"(1 4 1)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widths);
        std::string file = base;
        append_object(file, 9, xref_stream_object(std::string("/W ") + c.widths + " /Index [1 9] /Root 1 0 R", rows));
        file += "startxref\n" + std::to_string(section) + "\n%%EOF\n";
        auto document = open_text(file);
        EXPECT_EQ(document->xref_repaired, c.repaired);
        EXPECT_EQ(document->root_object.load(), 1);
        EXPECT_TRUE(document->compressed_objects.contains(1));
        EXPECT_EQ(document->page_objects, (std::vector<int32_t>{3}));
    }
}

TEST(RepairScan, FindsLineStartingHeadersAndKeepsTheLastDefinition) {
    std::string file =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
        "2 0 obj (first) endobj 3 0 obj (same line) endobj\n"
        "2 0 obj\r(second)\rendobj\n"
        "  4 0 obj (indented) endobj\n"
        "startxref\n99999\n";
    auto document = open_text(file);
    ASSERT_EQ(document->xref.size(), 3u);
    EXPECT_EQ(load_object(*document, 2).value_text, "(second)\r");
    EXPECT_FALSE(document->xref.contains(3));
    EXPECT_EQ(load_object(*document, 4).value_text, "(indented) ");
    EXPECT_EQ(document->xref.at(4), file.find("  4 0 obj"));
}

TEST(RepairScan, LongLinesOfKeywordsStayLinear) {
    // One line holding a long number and many "obj" keywords: parsed once, not once per
    // keyword. A number that long names no object (qpdf and pdftotext take none from it); the
    // header on the next line is found.
    std::string file = "%PDF-1.4\n" + std::string(200000, '7') + " 0 obj";
    for (int i = 0; i < 200000; ++i) file += " obj";
    file += "\n7 0 obj (seven) endobj\n";
    auto document = open_text(file);
    EXPECT_EQ(document->xref.size(), 1u);
    EXPECT_EQ(load_object(*document, 7).value_text, "(seven) ");
}

// The scan takes a header where the engine's reader reads it, by the rule the MuPDF layer's
// repair uses too: an object whose last header is no header to these readers is read from the
// one before it. Where other readers differ, the comment says which take the later copy.
TEST(RepairScan, TakesTheHeadersTheReaderReads) {
    struct Case {
        std::string later_header;
        std::string expected;  // the value object 4 reads as
    };
    const Case cases[] = {
        {"4 0 obj", "(later)"},
        {"\f 4 0 obj", "(later)"},                   // indented by a form feed and a space
        {"00000000004 000000000000 obj", "(later)"},  // leading zeros
        {std::string(200, ' ') + "4 0 obj", "(later)"},  // indented past the reader's window: read at N
        {"4294967300 0 obj", "(earlier)"},  // no wrapping onto 4: pdftotext and qpdf take none either
        {"4 65536 obj", "(earlier)"},       // a generation no reference can name; qpdf reads (earlier)
        {std::string("4\0" "0 obj", 7), "(earlier)"},   // a NUL ends the reader's text; pdftotext reads (earlier)
        {std::string("\0" "4 0 obj", 8), "(earlier)"},  // not at its line's start
        // Longer than the reader's window (qpdf, mutool and pdftotext read (later)).
        {"4" + std::string(130, ' ') + "0 obj", "(earlier)"},
    };
    for (const Case& test : cases) {
        const std::string file = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n4 0 obj\n(earlier)\nendobj\n" +
                                 test.later_header + "\n(later)\nendobj\nstartxref\n99999\n";
        auto document = open_text(file);
        EXPECT_EQ(load_object(*document, 4).value_text, test.expected + "\n") << test.later_header;
    }
}

TEST(MaxObjectNumber, CountsObjectStreamMembersAndFindsTheCatalog) {
    CorTest::PdfBuilder builder = CorTest::make_simple_document(1);
    builder.object_stream_number = 40;
    builder.add_compressed(77, "(member)");
    auto document = open_text(builder.build_with_xref_stream("/Root 1 0 R", 41));
    EXPECT_EQ(compute_max_object_number(*document), 77);

    // A member numbered past what readers accept is read out of damage: new objects are not
    // numbered past it.
    CorTest::PdfBuilder damaged = CorTest::make_simple_document(1);
    damaged.object_stream_number = 40;
    damaged.add_compressed(77, "(member)");
    damaged.add_compressed(435375798, "(flipped number)");
    auto flipped = open_text(damaged.build_with_xref_stream("/Root 1 0 R", 41));
    ASSERT_TRUE(flipped->compressed_objects.contains(435375798));
    EXPECT_EQ(compute_max_object_number(*flipped), 77);

    auto no_root = open_text("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n");
    no_root->root_object.store(0);
    EXPECT_EQ(compute_max_object_number(*no_root), 1);
    EXPECT_EQ(no_root->root_object.load(), 1);
}

TEST(MaxObjectNumber, NumbersTheTrailerCountsAndObjectsTheTableLeavesOutAreInUse) {
    // The table indexes objects 1 to 3. The trailer may count more (objects the file lost, that
    // pages still name), objects may stand in the file outside the table and refer to others; a
    // count, a header or a reference number beyond what readers accept is damage, not numbers in
    // use.
    struct Case {
        const char* size;
        bool startxref;
        std::string extra;
        int32_t expected;
    };
    const Case cases[] = {
        {"13", true, "", 12},
        {"13", false, "", 12},
        {"2", true, "", 3},
        {"8388608", true, "", 8388607},
        {"44361621", true, "", 3},
        {"-5", true, "", 3},
        {"4", true, "11 0 obj\n(lost)\nendobj\n12 0 obj 1 endobj\n", 12},
        {"4", true, "44361620 0 obj\n(damaged)\nendobj\n", 3},
        // A reference to an object the file lost: a new object of that number would be read
        // in its place. Stream data and numbers past the bound refer to nothing.
        {"4", true, "11 0 obj\n<< /Lost 20 0 R >>\nendobj\n", 20},
        {"4", true, "11 0 obj\n<< /Lost 44361620 0 R >>\nendobj\n", 11},
        {"4", true, "11 0 obj\n<< /Length 6 >>\nstream\n30 0 R\nendstream\nendobj\n", 11},
    };
    for (const Case& test : cases) {
        std::string file = "%PDF-1.4\n";
        std::string table = "xref\n0 4\n" + offset_line(0, 'f');
        for (int number = 1; number <= 3; ++number) {
            table += offset_line(append_object(file, number, number == 1 ? "<< /Type /Catalog >>" : "<< >>"));
        }
        file += test.extra;
        const size_t table_at = file.size();
        file += table + "trailer\n<< /Size " + std::string(test.size) + " /Root 1 0 R >>\n";
        if (test.startxref) file += "startxref\n" + std::to_string(table_at) + "\n%%EOF\n";
        auto document = open_text(file);
        EXPECT_EQ(compute_max_object_number(*document), test.expected) << test.size << " " << test.extra;
    }
}

}  // namespace
