// Resource dictionaries extended for new XObjects: entries set at the first level only, inline
// and referenced /XObject dictionaries copied with the new names, fresh names clear of old ones.
#include "edit/redact/resource_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace CorExtract;

// Both functions act on keys at the first level of the dictionary only; a /Resources nested inside
// /Group is neither replaced nor removed. The expected strings fix the exact spacing the edits
// leave behind.
TEST(ResourceNames, SetsRemovesAndReadsFirstLevelEntries) {
    struct Case {
        const char* name;
        std::string dict;
        std::string set_resources;  // after set_dictionary_value(dict, "Resources", "<< /A 1 0 R >>")
        std::string removed;        // after remove_dictionary_value(dict, "DecodeParms")
    };
    const Case cases[] = {
        {"absent", "<< /Type /XObject >>", "<< /Type /XObject  /Resources << /A 1 0 R >> >>", "<< /Type /XObject >>"},
        {"reference replaced", "<< /Resources 5 0 R /DecodeParms << /Predictor 12 >> >>",
         "<< /Resources  << /A 1 0 R >>  /DecodeParms << /Predictor 12 >> >>", "<< /Resources 5 0 R   >>"},
        {"nested key left alone", "<< /Group << /Resources 7 0 R >> /Resources << /Font 3 0 R >> >>",
         "<< /Group << /Resources 7 0 R >> /Resources  << /A 1 0 R >>  >>",
         "<< /Group << /Resources 7 0 R >> /Resources << /Font 3 0 R >> >>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case runs both functions on the same unchanged input, not one after the other.
        EXPECT_EQ(set_dictionary_value(test.dict, "Resources", "<< /A 1 0 R >>"), test.set_resources);
        EXPECT_EQ(remove_dictionary_value(test.dict, "DecodeParms"), test.removed);
    }
}

TEST(ResourceNames, AddsNamesToInlineReferencedAndMissingXObjectDictionaries) {
    // Object 8 is an XObject dictionary reached by reference; the lookup returns an empty string
    // for any number it does not hold.
    const std::map<int32_t, std::string> objects{{8, "<< /Im0 9 0 R >>"}};
    const CorDictionaryLookup lookup = [&](int32_t number) {
        const auto found = objects.find(number);
        return found == objects.end() ? std::string() : found->second;
    };
    // Each name is written as "/name N 0 R" and appended in the map's order.
    const std::map<std::string, int32_t> names{{"Fx30", 30}, {"Fx31", 31}};
    struct Case {
        const char* name;
        std::string resources;
        std::string expected;
    };
    // A referenced /XObject is replaced by an inline copy of object 8 with the new names added. A
    // missing /XObject is added as a new entry at the end, and empty resources produce a new
    // dictionary.
    const Case cases[] = {
        {"inline", "<< /XObject << /Fm 20 0 R >> /Font 3 0 R >>",
         "<< /XObject  << /Fm 20 0 R  /Fx30 30 0 R /Fx31 31 0 R >>  /Font 3 0 R >>"},
        {"referenced", "<< /XObject 8 0 R >>", "<< /XObject  << /Im0 9 0 R  /Fx30 30 0 R /Fx31 31 0 R >>  >>"},
        {"missing", "<< /Font 3 0 R >>", "<< /Font 3 0 R  /XObject << /Fx30 30 0 R /Fx31 31 0 R >> >>"},
        {"no resources", "", "<<  /XObject << /Fx30 30 0 R /Fx31 31 0 R >> >>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(add_xobject_names(test.resources, names, lookup), test.expected);
    }
    // dictionary_value follows a reference through the lookup and returns the dictionary the
    // reference points to.
    EXPECT_EQ(dictionary_value("<< /XObject 8 0 R >>", "XObject", lookup), "<< /Im0 9 0 R >>");
    // Underscores are appended until the predicate reports the name as unused: Fx30 and Fx30_ are
    // taken, so Fx30__ is returned.
    EXPECT_EQ(free_resource_name("Fx30", [](const std::string& name) { return name == "Fx30" || name == "Fx30_"; }),
              "Fx30__");
}

}  // namespace
