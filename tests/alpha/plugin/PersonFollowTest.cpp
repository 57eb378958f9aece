// The region the person network looks at, computed on the GPU from the last frame's matte: with
// Follow it frames the person (margin, the model's aspect, inside the picture), eased over time;
// without it, or with nobody in the matte, it is the VJ's region. Run in-process on made-up mattes.
#include <gtest/gtest.h>

#include <cmath>

#include "GLTestSupport.h"
#include "alpha/AlphaPrograms.h"
#include "alpha/MatteSources.h"
#include "alpha/PersonFollow.h"

namespace {

using alpha::net::Shape;

constexpr int kPictureW = 128, kPictureH = 72;  // 16:9
constexpr int kWorkW = 64, kWorkH = 36;

struct Box {
    float x0, y0, x1, y1;
};

// A working-size matte with the person filling box (in uv), or nobody.
std::vector<float> Matte(const Box* person) {
    std::vector<float> rgba(static_cast<size_t>(kWorkW) * kWorkH * 4, 0.0f);
    for (int y = 0; y < kWorkH; ++y)
        for (int x = 0; x < kWorkW; ++x) {
            const float u = (x + 0.5f) / kWorkW, v = (y + 0.5f) / kWorkH;
            const bool in = person && u >= person->x0 && u <= person->x1 && v >= person->y0 && v <= person->y1;
            rgba[(static_cast<size_t>(y) * kWorkW + x) * 4] = in ? 1.0f : 0.0f;
        }
    return rgba;
}

class PersonFollowGL : public ::testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        ASSERT_TRUE(programs.Build());
        ASSERT_TRUE(quad.Initialise());
        ASSERT_TRUE(follow.Ensure(kWorkW, kWorkH));
        input = fxtest::MakeTexture8(2, 2, std::vector<unsigned char>(16, 128));
    }
    void TearDown() override {
        follow.Release();
        quad.Release();
        programs.Release();
        if (input) fxtest::DeleteTexture(input);
    }

    // The region after `frames` frames of this matte at 60 fps.
    Box Run(const alpha::AlphaSettings& settings, Shape shape, GLuint matte, int frames) {
        fxgl::HostBindings host;
        host.Record();
        alpha::AlphaFrame frame(host, quad, programs, settings);
        frame.input = input;
        frame.inputWidth = kPictureW;
        frame.inputHeight = kPictureH;
        frame.workWidth = kWorkW;
        frame.workHeight = kWorkH;
        frame.dt = 1.0f / 60.0f;
        for (int f = 0; f < frames; ++f) follow.Update(frame, shape, matte);
        const fxtest::Rgba r = fxtest::ReadTarget(follow.Region())[0];
        return {r.r, r.g, r.b, r.a};
    }

    alpha::AlphaPrograms programs;
    fxgl::ScreenQuad quad;
    alpha::PersonFollow follow;
    GLuint input = 0;
};

TEST_F(PersonFollowGL, TheRegionFramesThePersonOnlyWhenFollowing) {
    const Box performer{0.1f, 0.1f, 0.2f, 0.5f};  // small, far left: a whole body far from the camera
    struct Case {
        const char* what;
        float follow;
        bool withPerson;
        Shape shape;
        float regionSize;
    } cases[] = {
        {"follow off: the VJ's region", 0.0f, true, Shape::Landscape, 1.0f},
        {"nobody in the matte: the VJ's region", 1.0f, false, Shape::Landscape, 1.0f},
        {"following, landscape model", 1.0f, true, Shape::Landscape, 1.0f},
        {"following, square model", 1.0f, true, Shape::Square, 1.0f},
        {"half following, smaller VJ region", 0.5f, true, Shape::Landscape, 0.6f},
    };
    const std::vector<float> withPerson = Matte(&performer), nobody = Matte(nullptr);
    GLuint mattes[2] = {fxtest::MakeTextureF(kWorkW, kWorkH, nobody), fxtest::MakeTextureF(kWorkW, kWorkH, withPerson)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        follow.Release();
        ASSERT_TRUE(follow.Ensure(kWorkW, kWorkH));
        alpha::AlphaSettings settings;
        settings.follow = c.follow;
        settings.regionSize = c.regionSize;
        const alpha::net::Region user = alpha::PersonRegion(settings, c.shape, kPictureW, kPictureH);
        // Two seconds: the ease has settled to well under a thousandth.
        const Box r = Run(settings, c.shape, mattes[c.withPerson ? 1 : 0], 120);
        const float modelAspect = static_cast<float>(alpha::net::PersonNet::OutputWidth(c.shape)) /
                                  static_cast<float>(alpha::net::PersonNet::OutputHeight(c.shape));
        // x0..x1 spans w * 128 pixels and y0..y1 h * 72: their ratio is the model's.
        const float aspect = (r.x1 - r.x0) * kPictureW / ((r.y1 - r.y0) * kPictureH);
        if (c.follow == 0.0f || !c.withPerson) {
            EXPECT_NEAR(r.x0, user.x0, 1e-3f);
            EXPECT_NEAR(r.y0, user.y0, 1e-3f);
            EXPECT_NEAR(r.x1, user.x1, 1e-3f);
            EXPECT_NEAR(r.y1, user.y1, 1e-3f);
            continue;
        }
        EXPECT_NEAR(aspect, modelAspect, 0.01f);
        EXPECT_GE(r.x0, -1e-4f);
        EXPECT_GE(r.y0, -1e-4f);
        EXPECT_LE(r.x1, 1.0f + 1e-4f);
        EXPECT_LE(r.y1, 1.0f + 1e-4f);
        if (c.follow == 1.0f) {
            // The whole performer inside with a margin, and much less of the picture than all of it.
            EXPECT_LT(r.x0, performer.x0);
            EXPECT_LT(r.y0, performer.y0);
            EXPECT_GT(r.x1, performer.x1);
            EXPECT_GT(r.y1, performer.y1);
            EXPECT_LT(r.y1 - r.y0, 0.7f);
        } else {
            // Halfway between the VJ's region and the frame around the performer.
            EXPECT_LT(r.y1 - r.y0, user.y1 - user.y0);
            EXPECT_LT(r.x0, user.x0);
        }
    }
    fxtest::DeleteTexture(mattes[0]);
    fxtest::DeleteTexture(mattes[1]);
}

// The region eases towards the person instead of jumping: a moment after the person appears it is
// part of the way, later all of it.
TEST_F(PersonFollowGL, TheRegionEasesTowardsThePerson) {
    const Box performer{0.7f, 0.2f, 0.8f, 0.6f};
    GLuint matte = fxtest::MakeTextureF(kWorkW, kWorkH, Matte(&performer));
    alpha::AlphaSettings settings;
    settings.follow = 1.0f;
    const Box start = Run(settings, Shape::Landscape, 0, 1);  // no matte yet: the VJ's region
    EXPECT_NEAR(start.x0, 0.0f, 1e-4f);
    const Box soon = Run(settings, Shape::Landscape, matte, 3);
    const Box settled = Run(settings, Shape::Landscape, matte, 240);
    EXPECT_GT(soon.x0, 0.02f) << "did not move";
    EXPECT_LT(soon.x0, settled.x0 - 0.05f) << "jumped";
    EXPECT_LT(settled.x0, performer.x0);
    EXPECT_GT(settled.x1, performer.x1);
    fxtest::DeleteTexture(matte);
}

}  // namespace
