// Parsing of user parameter values against a hand-built table: no plugin, no GL.
#include "hostkit/ParamTable.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ffgl;

namespace {

// Turns "name=value" strings into assignments through ParamTable and checks either the value and
// index that result or the wording of the refusal. Builders make one parameter each, MakeTable
// joins them, and Parse bundles the success flag, assignment and error so that a test can look at
// all three. Tests build their table afresh, so they can run in any order. In this builder the
// default comes before the two limits, and the display name falls back to the name when none is
// given.
ParamInfo Range(FFUInt32 index, const std::string& name, float def, float lo, float hi,
                const std::string& shown = "") {
    ParamInfo p;
    p.index = index;
    p.name = name;
    p.displayName = shown.empty() ? name : shown;
    p.type = FF_TYPE_STANDARD;
    p.defaultValue = def;
    p.min = lo;
    p.max = hi;
    return p;
}

// Without explicit values each label is sent as its own position, so three labels give 0, 1 and 2.
// The loop counts p.labels because the argument has already been moved from.
ParamInfo Option(FFUInt32 index, const std::string& name, std::vector<std::string> labels,
                 std::vector<float> values = {}) {
    ParamInfo p;
    p.index = index;
    p.name = name;
    p.displayName = name;
    p.type = FF_TYPE_OPTION;
    p.labels = std::move(labels);
    if (values.empty())
        for (size_t i = 0; i < p.labels.size(); ++i) values.push_back(static_cast<float>(i));
    p.elementValues = std::move(values);
    return p;
}

// Leaves the default value as ParamInfo sets it up; the tests on these types look at parsed input,
// not defaults.
ParamInfo Typed(FFUInt32 index, const std::string& name, FFUInt32 type, float lo = 0.0f, float hi = 1.0f) {
    ParamInfo p;
    p.index = index;
    p.name = name;
    p.displayName = name;
    p.type = type;
    p.min = lo;
    p.max = hi;
    return p;
}

// Shaped like the plugin's own table: an option, ranges in their own units, a display name with spaces.
ParamTable MakeTable() {
    // Spread has values that differ from its positions, and Flip runs downwards from 1 to -1, so
    // both catch code that assumes the ordinary case. Indexes equal positions, which lets tests
    // reach a parameter through Params() by its index.
    return ParamTable({
        Option(0, "Mode", {"Hex Color", "Line Screen", "Crackle"}),
        Range(1, "Size", 14.0f, 3.0f, 40.0f),
        Range(2, "Volume_3D", 0.0f, 0.0f, 1.0f, "Volume 3D"),
        Option(3, "Spread", {"Tight", "Loose", "Wild"}, {0.0f, 0.5f, 1.0f}),
        Typed(4, "Enabled", FF_TYPE_BOOLEAN),
        Typed(5, "Steps", FF_TYPE_INTEGER, 1.0f, 8.0f),
        Typed(6, "Caption", FF_TYPE_TEXT),
        Typed(7, "Bins", FF_TYPE_BUFFER),
        Range(8, "Flip", 0.5f, 1.0f, -1.0f),
    });
}

// The error is worth reading when ok is false, and the assignment when ok is true.
struct Parsed {
    bool ok = false;
    ParamAssignment value;
    std::string error;
};

Parsed Parse(const ParamTable& table, const std::string& text) {
    Parsed p;
    p.ok = table.ParseAssignment(text, &p.value, &p.error);
    return p;
}

}  // namespace

// A lookup needs the whole name: "Volume" is the start of both spellings and still finds nothing.
// Each null check is an ASSERT because the following line dereferences the result.
TEST(HostParamTable, FindsByNameThenDisplayNameThenIgnoringCase) {
    const ParamTable table = MakeTable();
    ASSERT_NE(table.Find("Volume_3D"), nullptr);
    EXPECT_EQ(table.Find("Volume_3D")->index, 2u);
    ASSERT_NE(table.Find("Volume 3D"), nullptr);
    EXPECT_EQ(table.Find("Volume 3D")->index, 2u);
    ASSERT_NE(table.Find("volume 3d"), nullptr);
    EXPECT_EQ(table.Find("volume 3d")->index, 2u);
    EXPECT_EQ(table.Find("Volume"), nullptr);
}

// An exact match has to be tried first, or "GAIN" would be ambiguous as well. "gain" fits both
// names equally, so it yields null instead of whichever comes first.
TEST(HostParamTable, CaseInsensitiveLookupRefusesAmbiguity) {
    const ParamTable table({Range(0, "Gain", 0, 0, 1), Range(1, "GAIN", 0, 0, 1)});
    ASSERT_NE(table.Find("GAIN"), nullptr);
    EXPECT_EQ(table.Find("GAIN")->index, 1u);
    EXPECT_EQ(table.Find("gain"), nullptr);
}

TEST(HostParamTable, RangeByName) {
    const Parsed p = Parse(MakeTable(), "Size=20");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.value.index, 1u);
    EXPECT_FLOAT_EQ(p.value.value, 20.0f);
    EXPECT_FALSE(p.value.isText);
}

// The name ends at the equals sign, not at a space, so a display name needs no quoting.
TEST(HostParamTable, RangeByDisplayNameWithSpaces) {
    const Parsed p = Parse(MakeTable(), "Volume 3D=0.25");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.value.index, 2u);
    EXPECT_FLOAT_EQ(p.value.value, 0.25f);
}

// Spaces are trimmed from both the name and the number. Text parameters keep theirs.
TEST(HostParamTable, SurroundingSpacesAreIgnored) {
    const Parsed p = Parse(MakeTable(), " Size = 7.5 ");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FLOAT_EQ(p.value.value, 7.5f);
}

TEST(HostParamTable, RangeEndsAreAllowed) {
    EXPECT_TRUE(Parse(MakeTable(), "Size=3").ok);
    EXPECT_TRUE(Parse(MakeTable(), "Size=40").ok);
}

// A typed value outside the range is an error and is not clamped to the nearest end. "1e9" is a
// valid number, so it must reach the range check and be refused there.
TEST(HostParamTable, RangeOutsideIsRefusedWithTheRange) {
    for (const char* text : {"Size=41", "Size=2.9", "Size=-1", "Size=1e9"}) {
        const Parsed p = Parse(MakeTable(), text);
        EXPECT_FALSE(p.ok) << text;
        EXPECT_NE(p.error.find("out of range"), std::string::npos) << p.error;
        EXPECT_NE(p.error.find("3 to 40"), std::string::npos) << p.error;
    }
}

// The limits may come in either order. A check that assumed min below max would refuse -0.5 for
// being under min, which is 1 here.
TEST(HostParamTable, ReversedRangeIsHonoured) {
    EXPECT_TRUE(Parse(MakeTable(), "Flip=-0.5").ok);
    EXPECT_FALSE(Parse(MakeTable(), "Flip=1.5").ok);
}

TEST(HostParamTable, NonNumbersAreRefused) {
    // "12px" begins with a number inside the range, so the whole value must be read, not just its
    // start. NaN compares false with everything and could slip through a plain range test. "Size=
    // " is empty once trimmed.
    for (const char* text : {"Size=abc", "Size=12px", "Size=nan", "Size=inf", "Size=", "Size= "}) {
        const Parsed p = Parse(MakeTable(), text);
        EXPECT_FALSE(p.ok) << text;
        EXPECT_NE(p.error.find("Size"), std::string::npos) << p.error;
    }
}

TEST(HostParamTable, OptionByLabel) {
    const Parsed p = Parse(MakeTable(), "Mode=Line Screen");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.value.index, 0u);
    EXPECT_FLOAT_EQ(p.value.value, 1.0f);
}

TEST(HostParamTable, OptionByLabelIgnoringCase) {
    // Case is ignored twice here, once for the parameter name and once for the label.
    const Parsed p = Parse(MakeTable(), "mode=crackle");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FLOAT_EQ(p.value.value, 2.0f);
}

TEST(HostParamTable, OptionByIndex) {
    // No label reads "2", so the number is taken as a position counted from zero.
    const Parsed p = Parse(MakeTable(), "Mode=2");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FLOAT_EQ(p.value.value, 2.0f);
}

// The host sends the element's value (code 36), which need not equal its position.
TEST(HostParamTable, OptionIndexSendsTheElementValue) {
    // Position 1 is Loose, sent as 0.5, while the value 1.0 belongs to Wild. Mixing up position
    // and value would therefore choose the wrong label.
    const Parsed byIndex = Parse(MakeTable(), "Spread=1");
    ASSERT_TRUE(byIndex.ok) << byIndex.error;
    EXPECT_FLOAT_EQ(byIndex.value.value, 0.5f);
    const Parsed byLabel = Parse(MakeTable(), "Spread=Wild");
    ASSERT_TRUE(byLabel.ok) << byLabel.error;
    EXPECT_FLOAT_EQ(byLabel.value.value, 1.0f);
}

TEST(HostParamTable, OptionIndexOutOfRangeIsRefused) {
    // Three labels allow positions 0 to 2. 1.5 lies within those limits but is no position, and it
    // must not be rounded to one.
    for (const char* text : {"Mode=3", "Mode=-1", "Mode=1.5"}) {
        const Parsed p = Parse(MakeTable(), text);
        EXPECT_FALSE(p.ok) << text;
        EXPECT_NE(p.error.find("Hex Color"), std::string::npos) << p.error;
    }
}

TEST(HostParamTable, UnknownLabelListsTheLabels) {
    const Parsed p = Parse(MakeTable(), "Mode=Blur");
    ASSERT_FALSE(p.ok);
    EXPECT_NE(p.error.find("unknown option 'Blur'"), std::string::npos) << p.error;
    for (const char* label : {"Hex Color", "Line Screen", "Crackle"})
        EXPECT_NE(p.error.find(label), std::string::npos) << p.error;
}

TEST(HostParamTable, UnknownNameListsTheParameters) {
    const Parsed p = Parse(MakeTable(), "Colour=1");
    ASSERT_FALSE(p.ok);
    EXPECT_NE(p.error.find("unknown parameter 'Colour'"), std::string::npos) << p.error;
    // The list gives both the name and the display name where they differ, since either is
    // accepted.
    for (const char* name : {"Mode", "Size", "Volume_3D", "Volume 3D"})
        EXPECT_NE(p.error.find(name), std::string::npos) << p.error;
}

TEST(HostParamTable, MissingEqualsOrNameIsRefused) {
    EXPECT_FALSE(Parse(MakeTable(), "Size").ok);
    // An equals sign with nothing before it names no parameter.
    EXPECT_FALSE(Parse(MakeTable(), "=3").ok);
    EXPECT_FALSE(Parse(MakeTable(), "").ok);
}

TEST(HostParamTable, Booleans) {
    // Several spellings are accepted in any case, and all of them become exactly 1 or 0.
    for (const char* on : {"Enabled=on", "Enabled=TRUE", "Enabled=1", "Enabled=yes"}) {
        const Parsed p = Parse(MakeTable(), on);
        ASSERT_TRUE(p.ok) << on << ": " << p.error;
        EXPECT_FLOAT_EQ(p.value.value, 1.0f) << on;
    }
    for (const char* off : {"Enabled=off", "Enabled=false", "Enabled=0", "Enabled=No"}) {
        const Parsed p = Parse(MakeTable(), off);
        ASSERT_TRUE(p.ok) << off << ": " << p.error;
        EXPECT_FLOAT_EQ(p.value.value, 0.0f) << off;
    }
    EXPECT_FALSE(Parse(MakeTable(), "Enabled=maybe").ok);
}

TEST(HostParamTable, IntegersMustBeWholeAndInRange) {
    EXPECT_TRUE(Parse(MakeTable(), "Steps=3").ok);
    // 2.5 is inside the range of 1 to 8 and is refused for its fraction alone, while 9 is whole
    // but too large.
    EXPECT_FALSE(Parse(MakeTable(), "Steps=2.5").ok);
    EXPECT_FALSE(Parse(MakeTable(), "Steps=9").ok);
}

TEST(HostParamTable, TextKeepsEverythingAfterTheFirstEquals) {
    // The split is at the first equals sign, so the second one belongs to the text, and the spaces
    // at both ends survive.
    const Parsed p = Parse(MakeTable(), "Caption= a=b ");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.value.isText);
    EXPECT_EQ(p.value.index, 6u);
    EXPECT_EQ(p.value.text, " a=b ");
}

// A buffer takes the path of a raw float file, never a number.
TEST(HostParamTable, BufferTakesARawFloatFileOnly) {
    // The "1" is treated as a file name, so this relies on the working directory having no file
    // called that.
    const Parsed number = Parse(MakeTable(), "Bins=1");
    EXPECT_FALSE(number.ok);
    EXPECT_NE(number.error.find("cannot read buffer file '1'"), std::string::npos) << number.error;
    EXPECT_NE(number.error.find("'Bins'"), std::string::npos) << number.error;

    std::vector<ParamInfo> list = MakeTable().Params();
    // The buffer is declared with four elements but the file holds two. The shorter file is
    // accepted and its two values come back without padding.
    list[7].elementCount = 4;
    const ParamTable table(std::move(list));
    TempDir dir;
    const float values[] = {0.5f, -2.0f};
    std::FILE* f = std::fopen(dir.File("bins.raw").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(values, sizeof(float), 2, f);
    // Closing flushes the buffered floats to disk, so it has to happen before the parser opens the
    // file.
    std::fclose(f);
    const Parsed file = Parse(table, "Bins=" + dir.File("bins.raw"));
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_TRUE(file.value.isBuffer);
    EXPECT_EQ(file.value.elements, (std::vector<float>{0.5f, -2.0f}));
    EXPECT_EQ(file.value.text, dir.File("bins.raw"));  // kept, so a saved preset names the file again
}

TEST(HostParamTable, FormatValueNamesOptionLabels) {
    const ParamTable table = MakeTable();
    EXPECT_EQ(table.Params()[0].FormatValue(1.0f), "Line Screen");
    // The label is found by element value: 0.5 is the value of the second label of Spread, not a
    // position.
    EXPECT_EQ(table.Params()[3].FormatValue(0.5f), "Loose");
    EXPECT_EQ(table.Params()[1].FormatValue(14.0f), "14");
}

TEST(HostParamTable, EmptyTableSaysSo) {
    const Parsed p = Parse(ParamTable(), "Size=1");
    EXPECT_FALSE(p.ok);
    // With no parameters to list, the message has a placeholder where the names would stand.
    EXPECT_NE(p.error.find("(none)"), std::string::npos) << p.error;
}
