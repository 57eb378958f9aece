// The debris material table and the Material option's mapping onto it. The expected values are
// written field by field across the ten materials, a layout independent of the table in the source,
// so a value typed into the wrong row or column shows up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "debris/DebrisPresets.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "FrameworkAccess.h"

using fxtest::FrameworkAccess;

namespace {

using debris::DebrisMaterial;
using debris::kDebrisMaterials;

// The order is the row order of the material table. The names label failures here and are also the
// expected option labels in the last test, so moving one affects both.
const char* const kNames[10] = {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};

// One field across the ten materials. The member pointer lets a single loop read a different field
// for each entry. Values left off the end of a list become 0 without a compiler error, so write
// out all ten.
struct FloatField {
    const char* name;
    float DebrisMaterial::*field;
    float values[10];
};

// Read a line across in the order of kNames: the third number of mTau, 0.09, is Leaf Paper's and
// is compared with kDebrisMaterials[2].mTau. The 22 float fields are here; mShape is an integer
// and is checked separately.
const FloatField kFloatFields[] = {
    {"mG", &DebrisMaterial::mG, {0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0, 2.2f, 4.9f, 3}},
    {"mTau", &DebrisMaterial::mTau, {0.3f, 2.5f, 0.09f, 1.5f, 0.9f, 0.45f, 0.35f, 0.7f, 0.22f, 0.6f}},
    {"mInherit", &DebrisMaterial::mInherit, {2, 1.2f, 1.4f, 1.3f, 0.9f, 0.8f, 0.7f, 1.6f, 1.1f, 1}},
    {"mPop", &DebrisMaterial::mPop, {0.13f, 0.35f, 0.2f, 0.45f, 0.15f, 0.1f, 0.08f, 0.3f, 0.15f, 0.12f}},
    {"mSpin", &DebrisMaterial::mSpin, {3.5f, 6, 1.5f, 0, 0, 0.8f, 0, 0, 0, 0}},
    {"mFlutA", &DebrisMaterial::mFlutA, {0, 0, 0.28f, 0, 0, 0, 0, 0, 0, 0}},
    {"mFlutW", &DebrisMaterial::mFlutW, {0, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
    {"mStretch", &DebrisMaterial::mStretch, {0, 0, 0, 0.12f, 0.25f, 0, 0, 0.35f, 0.05f, 0}},
    {"mExpand", &DebrisMaterial::mExpand, {0, 0, 0, 0, 0, 2.2f, 0, 0, 0, 0}},
    {"mTwinkle", &DebrisMaterial::mTwinkle, {0, 0, 0, 0, 0, 0, 1, 0.3f, 0, 0}},
    {"mAdditive", &DebrisMaterial::mAdditive, {0, 0, 0, 0, 0, 0.5f, 1, 1, 0, 0}},
    {"mLife", &DebrisMaterial::mLife, {1.8f, 2.2f, 3, 1.4f, 1.6f, 2, 1, 0.9f, 1.6f, 1.2f}},
    {"mSizeMin", &DebrisMaterial::mSizeMin, {0.012f, 0.012f, 0.016f, 0.004f, 0.008f, 0.02f, 0.006f, 0.004f, 0.003f, 0.008f}},
    {"mSizeMax", &DebrisMaterial::mSizeMax, {0.034f, 0.03f, 0.032f, 0.012f, 0.022f, 0.045f, 0.016f, 0.01f, 0.007f, 0.02f}},
    {"mSpawn", &DebrisMaterial::mSpawn, {1, 1, 1, 2.2f, 1, 1.2f, 1.6f, 2, 3, 1.2f}},
    {"mDrip", &DebrisMaterial::mDrip, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
    {"mQuant", &DebrisMaterial::mQuant, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    {"mTurb", &DebrisMaterial::mTurb, {0, 0, 0, 0, 0, 0.25f, 0.05f, 0, 0.02f, 0}},
    {"mSizeBy", &DebrisMaterial::mSizeBy, {0.3f, 1, 0.5f, -1, -0.5f, 1, 0, -0.3f, 0, 0.5f}},
    {"mRest", &DebrisMaterial::mRest, {0.25f, 0.45f, 0.1f, 0.05f, 0, 0, 0, 0.5f, 0.2f, 0.3f}},
    {"mFric", &DebrisMaterial::mFric, {0.4f, 0.3f, 0.6f, 0.25f, 0.9f, 0.05f, 0, 0.2f, 0.5f, 0.3f}},
    {"mCollide", &DebrisMaterial::mCollide, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1}},
};

TEST(DebrisPresets, EveryValueOfEveryMaterial) {
    for (const FloatField& f : kFloatFields)
        for (int row = 0; row < 10; ++row)
            EXPECT_EQ(kDebrisMaterials[row].*f.field, f.values[row]) << kNames[row] << " " << f.name;
    // Water and Viscous share shape 3, so from Viscous on the shape is one less than the row:
    // Digital is row 9 with shape 8. Shape and row are therefore not interchangeable.
    const int shapes[10] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
    for (int row = 0; row < 10; ++row) EXPECT_EQ(kDebrisMaterials[row].mShape, shapes[row]) << kNames[row];
}

// 23 four-byte values in the documented order, the shape a 32-bit integer in 19th place.
TEST(DebrisPresets, RecordLayout) {
    // These two fail at compile time. Being trivially copyable is what allows a record to be
    // copied as raw bytes.
    static_assert(std::is_trivially_copyable_v<DebrisMaterial>);
    static_assert(std::is_same_v<decltype(DebrisMaterial::mShape), std::int32_t>);
    // 23 times 4 is 92 bytes, which leaves no room for padding. The offsets pin the fields around
    // the integer: mTurb at 68, mShape at 72, and mCollide, the last, at 88.
    EXPECT_EQ(sizeof(DebrisMaterial), 23u * 4u);
    EXPECT_EQ(offsetof(DebrisMaterial, mG), 0u);
    EXPECT_EQ(offsetof(DebrisMaterial, mTurb), 17u * 4u);
    EXPECT_EQ(offsetof(DebrisMaterial, mShape), 18u * 4u);
    EXPECT_EQ(offsetof(DebrisMaterial, mCollide), 22u * 4u);
}

TEST(DebrisPresets, OptionSelection) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // From option 2 on, the row is the rounded option minus 2, held to 0 to 9: 8.4 rounds to 8 and
    // gives row 6, while 12 would give 10 and is held at 9. Option 1 takes autoMaterial, clamped
    // in the same way. 1e30 does not fit an int, so the limit has to be applied before the
    // conversion.
    const struct {
        float option;
        int autoMaterial;
        bool wanted;  // with Debris 1
        int row;      // when wanted
        const char* why;
    } cases[] = {
        {0.0f, 2, false, 0, "None"},
        {0.49f, 2, false, 0, "rounds to None"},
        {nan, 2, false, 0, "a value that is no number is None"},
        {0.5f, 2, true, 2, "halves round away from zero: Auto"},
        {1.0f, 2, true, 2, "Auto is the effect's choice"},
        {1.0f, 7, true, 7, "Auto follows another effect's choice"},
        {1.0f, 42, true, 9, "an Auto choice out of range is clamped"},
        {2.0f, 2, true, 0, "Fragment"},
        {4.0f, 2, true, 2, "Leaf Paper"},
        {8.4f, 2, true, 6, "Light, rounded"},
        {11.0f, 2, true, 9, "Digital"},
        {12.0f, 2, true, 9, "past the last entry: Digital"},
        {1e30f, 2, true, 9, "far past the last entry: Digital"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debris::DebrisWanted(c.option, 1.0f), c.wanted) << c.why;
        // The row is asked for only when debris is wanted; the 0 in the other cases is a filler,
        // not an expected answer.
        if (c.wanted) {
            EXPECT_EQ(debris::DebrisMaterialRow(c.option, c.autoMaterial), c.row) << c.why;
        }
    }
}

TEST(DebrisPresets, AmountThreshold) {
    // The amount must be strictly greater than 0.001: that value itself gives no debris, and
    // 0.00101 does. The same holds for Auto, Leaf Paper and Digital, so the limit does not depend
    // on the material.
    const struct {
        float amount;
        bool wanted;
    } cases[] = {{0.0f, false}, {0.001f, false}, {0.00101f, true}, {0.35f, true}, {1.0f, true}, {-1.0f, false}};
    for (const auto& c : cases)
        for (float option : {1.0f, 4.0f, 11.0f}) EXPECT_EQ(debris::DebrisWanted(option, c.amount), c.wanted) << c.amount;
}

// The halftone effect prefers Leaf Paper: "Auto" and the explicit entry select the same row, and
// the option's labels from index 2 on name the rows in table order.
TEST(DebrisPresets, DotweaverAutoIsLeafPaper) {
    ZYNE_Dotweaver effect;
    EXPECT_EQ(FrameworkAccess::Config(effect).autoMaterial, 2);
    // Auto is option 1 and yields row 2 through autoMaterial; option 4 yields row 2 directly, as 4
    // minus 2.
    EXPECT_EQ(debris::DebrisMaterialRow(1.0f, FrameworkAccess::Config(effect).autoMaterial), debris::DebrisMaterialRow(4.0f, FrameworkAccess::Config(effect).autoMaterial));
    auto material = effect.GetParam("Material");
    ASSERT_TRUE(material);
    // None and Auto come before the ten materials, which makes twelve. This stops the test on a
    // wrong count, before the names are read by index.
    ASSERT_EQ(material->GetNumElements(), 12u);
    EXPECT_STREQ(material->GetElementName(0), "None");
    EXPECT_STREQ(material->GetElementName(1), "Auto");
    for (unsigned row = 0; row < 10; ++row) EXPECT_STREQ(material->GetElementName(row + 2), kNames[row]);
}

}  // namespace
