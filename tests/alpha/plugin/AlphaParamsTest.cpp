// The parameter table hosts store compositions by: its order, names, kinds, defaults and ranges
// are fixed, so a saved composition keeps its values as the effect grows; the names a host shows
// have spaces for underscores. Asked through the entry point, as a host asks.
#include "AlphaHost.h"

#include <cmath>
#include <string>

namespace {

using namespace fxalpha;

// A single test walks the library's parameters by index and compares each with a literal row, so a
// row's position is checked along with its contents. The queries hand back optionals, and each
// fallback is a value that fails the comparison, so a missing answer cannot pass for a right one.
// An instance is created first because the display name is asked of a live one by its id.
class AlphaParams : public PluginTest {};

TEST_F(AlphaParams, TheTableHostsStoreIsFixed) {
    const auto info = lib.Info();
    ASSERT_TRUE(info.has_value());
    AlphaSlot slot(lib);
    ASSERT_TRUE(slot.Create(16, 16));
    struct Row {
        const char* name;
        const char* shown;
        FFUInt32 type;
        float defaultValue, min, max;
    } rows[] = {
        {"Mode", "Mode", FF_TYPE_OPTION, 0.0f, 0.0f, 2.0f},
        {"View", "View", FF_TYPE_OPTION, 0.0f, 0.0f, 2.0f},
        {"Model", "Model", FF_TYPE_OPTION, 0.0f, 0.0f, 2.0f},
        {"Region_X", "Region X", FF_TYPE_STANDARD, 0.5f, 0.0f, 1.0f},
        {"Region_Y", "Region Y", FF_TYPE_STANDARD, 0.5f, 0.0f, 1.0f},
        {"Region_Size", "Region Size", FF_TYPE_STANDARD, 1.0f, 0.1f, 1.0f},
        {"Follow", "Follow", FF_TYPE_STANDARD, 0.0f, 0.0f, 1.0f},
        {"Learn", "Learn", FF_TYPE_EVENT, 0.0f, 0.0f, 1.0f},
        {"Learn_Time", "Learn Time", FF_TYPE_STANDARD, 2.0f, 0.1f, 10.0f},
        {"Adapt", "Adapt", FF_TYPE_STANDARD, 0.5f, 0.0f, 1.0f},
        {"Light_Comp", "Light Comp", FF_TYPE_STANDARD, 1.0f, 0.0f, 1.0f},
        {"Shadow", "Shadow", FF_TYPE_STANDARD, 0.5f, 0.0f, 1.0f},
        {"Key_Color", "Key Color", FF_TYPE_OPTION, 0.0f, 0.0f, 2.0f},
        {"Key_Hue", "Key Hue", FF_TYPE_STANDARD, 1.0f / 3.0f, 0.0f, 1.0f},
        {"Similarity", "Similarity", FF_TYPE_STANDARD, 0.4f, 0.0f, 1.0f},
        {"Key_Softness", "Key Softness", FF_TYPE_STANDARD, 0.3f, 0.0f, 1.0f},
        {"Despill", "Despill", FF_TYPE_STANDARD, 0.7f, 0.0f, 1.0f},
        {"Refine", "Refine", FF_TYPE_STANDARD, 1.0f, 0.0f, 1.0f},
        {"Smooth", "Smooth", FF_TYPE_STANDARD, 0.5f, 0.0f, 1.0f},
        {"Grow", "Grow", FF_TYPE_STANDARD, 0.0f, -1.0f, 1.0f},
        {"Feather", "Feather", FF_TYPE_STANDARD, 0.0f, 0.0f, 1.0f},
        {"Threshold", "Threshold", FF_TYPE_STANDARD, 0.5f, 0.0f, 1.0f},
        {"Softness", "Softness", FF_TYPE_STANDARD, 1.0f, 0.0f, 1.0f},
        {"Invert", "Invert", FF_TYPE_BOOLEAN, 0.0f, 0.0f, 1.0f},
    };
    const FFUInt32 count = lib.NumParameters().value_or(0);
    // Fatal because the loop below runs to count and indexes rows with it: with 24 rows, a count
    // of 25 would read past the array.
    ASSERT_EQ(count, sizeof(rows) / sizeof(rows[0]));
    for (FFUInt32 i = 0; i < count; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string name = lib.ParameterName(i).value_or("");
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(lib.ParameterDisplayName(slot.id, i).value_or(""), row.shown);
        EXPECT_LE(name.size(), 16u) << "hosts show at most 16 characters";
        // FF_TYPE_BOOLEAN is 0 in FFGL, so a fallback of 0 would let a missing type pass for
        // Invert.
        EXPECT_EQ(lib.ParameterType(i).value_or(0xFFFFu), row.type);
        // NAN is near nothing, so a missing default fails even in rows whose default is 0. The
        // tolerance leaves room for rounding in values such as Key_Hue's third.
        EXPECT_NEAR(lib.ParameterDefault(i).value_or(NAN), row.defaultValue, 1e-6f);
        // Only standard parameters have their range compared; the min and max in option, event and
        // boolean rows are never read.
        if (row.type == FF_TYPE_STANDARD) {
            const auto range = lib.ParameterRange(i);
            ASSERT_TRUE(range.has_value());
            EXPECT_FLOAT_EQ(range->min, row.min);
            EXPECT_FLOAT_EQ(range->max, row.max);
        }
    }
}

}  // namespace
