// The field height rule at the edges: tiny, tall and absurd viewports, and a context whose textures
// are smaller than the rule would ask for.
#include <gtest/gtest.h>

#include "fx/FXBase.h"

namespace {

TEST(FieldSizeLimit, TallAndAbsurdViewportsStayWithinTheLimits) {
    const struct {
        std::uint32_t w, h;
        int limit;
        int expected;
        const char* why;
    } cases[] = {
        {1920, 1080, 16384, 270, "the ordinary rule"},
        {0, 0, 16384, 480, "both sides count as at least 1"},
        {4000, 100, 16384, 16, "at least 16 rows"},
        {1080, 1920, 16384, 853, "portrait within four times the width"},
        {1, 16384, 16384, 1920, "at most four times the width"},
        {1, 0xFFFFFFFFu, 16384, 1920, "a height that would wrap when narrowed"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 16384, 480, "square, however large"},
        {100, 1000, 1024, 1024, "never beyond the context's texture size"},
        {100, 1000, 8, 16, "the 16-row floor wins over a broken limit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FXBase::FieldHeightFor(c.w, c.h, c.limit), c.expected) << c.why;
    }
}

}  // namespace
