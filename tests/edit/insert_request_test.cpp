// Reading the text-insertion request: members, defaults, page names and the errors callers see.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "edit/insert_text/insert_request.h"

using namespace CorExtract;

namespace {

// Runs the parse and returns the message of any std::exception it throws, or an empty string when
// parsing succeeds; an empty result then fails every case below, since each expects a non-empty
// part of the message.
std::string error_of(const std::string& json) {
    try {
        parse_insert_text_request(json);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace

// The first item leaves size, bold, italic, multiline and font_family out and gives rect a fifth
// value, which is ignored; the second sets every member and adds an unknown key "other", which is
// also ignored.
TEST(InsertRequest, ReadsEveryMemberAndItsDefault) {
    const auto request = parse_insert_text_request(
        R"({"0":[{"text":"Hi","rect":[72,72.5,300,100,9],"color":[255.9,true,0]},)"
        R"({"text":"x","rect":[1,2,3,4],"size":9.5,"color":[1,2,3],"bold":true,"italic":true,)"
        R"("multiline":true,"font_family":"Arial","other":1}]})");
    // The single page key "0" becomes the map key 0 and holds both items, in order.
    ASSERT_EQ(request.size(), 1u);
    const auto& items = request.at(0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Hi");
    EXPECT_FLOAT_EQ(items[0].rect[1], 72.5f);
    EXPECT_FLOAT_EQ(items[0].rect[3], 100.0f);
    // Without "size" the item takes 12 points.
    EXPECT_FLOAT_EQ(items[0].size, 12.0f);
    // In color, 255.9 reads as 255, the fractional part being dropped, and true reads as 1, so the
    // first item's colour is 255, 1, 0.
    EXPECT_EQ(items[0].color[0], 255);
    EXPECT_EQ(items[0].color[1], 1);
    EXPECT_EQ(items[0].color[2], 0);
    EXPECT_FALSE(items[0].bold || items[0].italic || items[0].multiline);
    EXPECT_TRUE(items[0].font_family.empty());
    EXPECT_FLOAT_EQ(items[1].size, 9.5f);
    EXPECT_TRUE(items[1].bold && items[1].italic && items[1].multiline);
    EXPECT_EQ(items[1].font_family, "Arial");
}

// "01" and "1" both name page 1, and "b" wins because the second key comes later; " 2x" names page
// 2, "+3" page 3 with its items given as an object, and "-4" a negative page, so four pages in
// all.
TEST(InsertRequest, PageShapes) {
    // Later names of the same page replace earlier ones; "01" sorts before "1".
    auto request = parse_insert_text_request(
        R"({"01":[{"text":"a","rect":[0,0,1,1],"color":[0,0,0]}],"1":[{"text":"b","rect":[0,0,1,1],"color":[0,0,0]}],)"
        R"(" 2x":null,"+3":{"k":{"text":"c","rect":[0,0,1,1],"color":[0,0,0]}},"-4":[]})");
    ASSERT_EQ(request.size(), 4u);
    EXPECT_EQ(request.at(1).at(0).text, "b");
    EXPECT_TRUE(request.at(2).empty());
    EXPECT_EQ(request.at(3).at(0).text, "c");
    EXPECT_TRUE(request.at(-4).empty());
    // A top-level array is indexed by position; null and an empty object are empty requests.
    request = parse_insert_text_request(R"([[], [{"rect":[0,0,1,1],"color":[0,0,0]}]])");
    // Index 0 holds an empty list and index 1 holds one item whose missing "text" is accepted.
    EXPECT_EQ(request.size(), 2u);
    EXPECT_EQ(request.at(1).size(), 1u);
    // Both inputs yield no pages at all, not a page with no items.
    EXPECT_TRUE(parse_insert_text_request("null").empty());
    EXPECT_TRUE(parse_insert_text_request("{}").empty());
}

// The two x and the two y values are each put in order, smaller first; for example,
// [300,130,72,100] becomes 72, 100, 300, 130, the same as the three other orders.
TEST(InsertRequest, RectangleCornersInAnyOrder) {
    for (const char* rect : {"[72,130,300,100]", "[300,100,72,130]", "[300,130,72,100]", "[72,100,300,130]"}) {
        const auto request =
            parse_insert_text_request(std::string(R"({"0":[{"rect":)") + rect + R"(,"color":[0,0,0]}]})");
        const auto& item = request.at(0).at(0);
        EXPECT_FLOAT_EQ(item.rect[0], 72.0f) << rect;
        EXPECT_FLOAT_EQ(item.rect[1], 100.0f) << rect;
        EXPECT_FLOAT_EQ(item.rect[2], 300.0f) << rect;
        EXPECT_FLOAT_EQ(item.rect[3], 130.0f) << rect;
    }
}

// Out-of-range components clamp into 0 to 255: -3.5 becomes 0, and both 1e300 and 300 become 255.
TEST(InsertRequest, ColourComponentsAreClamped) {
    const auto request = parse_insert_text_request(R"({"0":[{"rect":[0,0,1,1],"color":[-3.5,1e300,300]}]})");
    const auto& item = request.at(0).at(0);
    EXPECT_EQ(item.color[0], 0);
    EXPECT_EQ(item.color[1], 255);
    EXPECT_EQ(item.color[2], 255);
}

// Each case names only a part of the message that must appear; type errors keep the JSON library's
// own text after the "page P item I: " prefix.
TEST(InsertRequest, Errors) {
    const std::string null_number = "type must be number, but is null";
    // Covers page keys that are not decimal integers or that fall outside int32, a top-level
    // string (reported as the empty key), trailing text after the JSON, numbers above the float
    // range (1e39 exceeds the largest float, about 3.4e38), rects with zero width or height, and
    // sizes below 0.001.
    const struct {
        const char* json;
        std::string expected_part;
    } cases[] = {
        // rect and color: missing, null, no array or too short, each named with what it must be;
        // every error of a member names the item's page and index
        {R"({"0":[{"rect":[0,0,1,1]}]})", "page 0 item 0: color must be an array of 3 numbers from 0 to 255, got nothing"},
        {R"({"0":[{"rect":[0,0,1],"color":[0,0,0]}]})", "page 0 item 0: rect must be an array of 4 numbers x0, y0, x1, y1, got [0,0,1]"},
        {R"({"0":[{"rect":null,"color":[0,0,0]}]})", "page 0 item 0: rect must be an array of 4 numbers x0, y0, x1, y1, got null"},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,0]}]})", "page 0 item 0: color must be an array of 3 numbers from 0 to 255, got [0,0]"},
        {R"({"0":[{"rect":[0,0,1,1],"color":"red"}]})", "page 0 item 0: color must be an array of 3 numbers from 0 to 255, got \"red\""},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,null,0]}]})", "page 0 item 0: [json.exception.type_error.302] " + null_number},
        {R"({"0":[{"rect":[0,true,1,1],"color":[0,0,0]}]})", "page 0 item 0: [json.exception.type_error.302] type must be number, but is boolean"},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,0,0],"size":true}]})", "page 0 item 0: [json.exception.type_error.302] type must be number, but is boolean"},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,0,0],"size":"9"}]})", "page 0 item 0: [json.exception.type_error.302] type must be number, but is string"},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,0,0],"bold":1}]})", "page 0 item 0: [json.exception.type_error.302] type must be boolean"},
        {R"({"0":[{"text":5,"rect":[0,0,1,1],"color":[0,0,0]}]})", "page 0 item 0: [json.exception.type_error.302] type must be string"},
        {R"({"0":[5]})", "page 0 item 0: [json.exception.type_error.306] cannot use value() with number"},
        {R"({"0":7})", "page 0 item 0: [json.exception.type_error.306] cannot use value() with number"},
        {R"({"abc":[]})", "page key \"abc\" must be a page index: a decimal integer"},
        {R"({"99999999999":[]})", "page key \"99999999999\" must be a page index from -2147483648 to 2147483647"},
        {R"({"-2147483649":[]})", "page key \"-2147483649\" must be a page index from -2147483648 to 2147483647"},
        {R"("text")", "page key \"\" must be a page index: a decimal integer"},
        {R"({"0":[]} x)", "parse error"},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,0,0],"size":1e39}]})", "page 0 item 0: size 1e+39 does not fit a 32-bit float"},
        {R"({"3":[{"rect":[0,0,1,1],"color":[0,0,0]},{"rect":[0,0,1,1],"color":[0,0,0],"size":1e308}]})",
         "page 3 item 1: size 1e+308 does not fit a 32-bit float"},
        {R"({"0":[{"rect":[-1e308,0,1,1],"color":[0,0,0]}]})", "page 0 item 0: rect value -1e+308 does not fit a 32-bit float"},
        // Items whose text cannot be drawn, named by page and item (the members of a page given as
        // an object are its items in order)
        {R"({"2":[{"rect":[0,0,1,1],"color":[0,0,0]},{"rect":[0,5,9,5],"color":[0,0,0]}]})",
         "page 2 item 1: rect must have a width and a height for its text to be drawn in, got [0,5,9,5]"},
        {R"({"0":{"k":{"rect":[3,0,3,9],"color":[0,0,0]}}})",
         "page 0 item 0: rect must have a width and a height for its text to be drawn in, got [3,0,3,9]"},
        {R"({"+1":[{"rect":[0,0,1,1],"color":[0,0,0],"size":0}]})",
         "page 1 item 0: size must be at least 0.001 for its text to be drawn, got 0"},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,0,0],"size":-0.5}]})",
         "page 0 item 0: size must be at least 0.001 for its text to be drawn, got -0.5"},
        {R"({"0":[{"rect":[0,0,1,1],"color":[0,0,0],"size":1e-30}]})",
         "page 0 item 0: size must be at least 0.001 for its text to be drawn, got 1e-30"},
    };
    // The error_of call after "<<" only runs when the expectation fails, to show the whole message
    // next to the input.
    for (const auto& c : cases) {
        EXPECT_NE(error_of(c.json).find(c.expected_part), std::string::npos) << c.json << " -> " << error_of(c.json);
    }
    // The lowest int32 value is itself accepted; " 2x" reads as 2 despite the leading space and
    // trailing letters, while "abc" was rejected in the cases above.
    EXPECT_EQ(convert_page_name("-2147483648"), -2147483648LL);
    EXPECT_EQ(convert_page_name(" 2x"), 2);
}
