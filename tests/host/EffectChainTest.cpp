// The effect chain inside the host kit: each effect reads the texture of the one before it, a
// resize reaches every hand-over, and a released chain leaves no texture behind, while a texture
// lent to the next effect is deleted by its owner only.
#include "hostkit/EffectChain.h"
#include "hostkit/EglContext.h"
#include "hostkit/Image.h"
#include "hostkit/PluginSession.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#if defined(PASSTHROUGH_PATH)

namespace {

class HostGLEffectChain : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!context.Create(&why)) FX_SKIP_WITHOUT_GL("no GL context: " + why);
        ASSERT_TRUE(first.Open(PASSTHROUGH_PATH, &why)) << why;
        ASSERT_TRUE(second.Open(PASSTHROUGH_PATH, &why)) << why;
    }
    EglContext context;
    PluginSession first, second;
};

Image Picture(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 20), p[1] = static_cast<std::uint8_t>(y * 30), p[2] = 99, p[3] = 255;
        }
    return img;
}

TEST_F(HostGLEffectChain, HandsEachOutputTextureOnAndFollowsAResize) {
    EffectChain chain({&first.Library(), &second.Library()});
    std::string error;
    const Image input = Picture(8, 6);
    ASSERT_TRUE(chain.Create(input, 8, 6, &error)) << error;
    EXPECT_EQ(chain.At(1).InputRecord().Handle, chain.At(0).OutputTexture());
    ASSERT_TRUE(chain.RenderFrame(FrameClock{}, &error)) << error;
    const Image out = chain.Last().ReadBackUpright();
    ASSERT_EQ(out.Width(), 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(out.Pixel(x, y)[c], input.Pixel(x, y)[c]) << x << "," << y;

    ASSERT_TRUE(chain.Resize(5, 3, &error)) << error;
    EXPECT_EQ(chain.At(1).InputRecord().Width, 5u);
    EXPECT_EQ(chain.At(1).InputRecord().Height, 3u);
    EXPECT_EQ(chain.At(1).InputRecord().HardwareWidth, 5u);
    ASSERT_TRUE(chain.RenderFrame(FrameClock{}, &error)) << error;
    EXPECT_EQ(chain.Last().ReadBack().Width(), 5);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const GLuint lent = chain.At(0).OutputTexture();
    chain.At(1).Release();
    EXPECT_TRUE(glIsTexture(lent)) << "the second effect deleted a texture it only borrowed";
    chain.Release();
    EXPECT_FALSE(glIsTexture(lent));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HostGLEffectChain, AFailingEffectIsNamedAndNothingStaysInstantiated) {
    EffectChain chain({&first.Library(), &second.Library()});
    chain.SetNames({"effect 1", "effect 2"});
    std::string error;
    // A size no output can have fails in the first effect.
    EXPECT_FALSE(chain.Create(Picture(4, 4), 0, 4, &error));
    EXPECT_EQ(chain.FailedAt(), 0);
    EXPECT_TRUE(Contains(error, "effect 1: ")) << error;
    EXPECT_FALSE(chain.At(0).IsCreated());
    EXPECT_FALSE(chain.At(1).IsCreated());
    EXPECT_EQ(first.Library().LiveInstances(), 0);
    EXPECT_EQ(second.Library().LiveInstances(), 0);
}

}  // namespace

#endif
