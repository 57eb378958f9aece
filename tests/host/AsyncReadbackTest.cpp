// The host's streaming paths: the input conversion against the per-pixel reference, and the
// pixel-buffer read-back against a plain glReadPixels, on a real context (skipped without one).
#include "HostTestSupport.h"
#include "hostkit/AsyncReadback.h"
#include "hostkit/EglContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every alpha with a spread of colours, including the opaque and transparent fast paths.
Image AlphaSweep(int w, int h) {
    // Pixel number i gets alpha i modulo 256, so a 16 x 16 picture holds each alpha from 0 to 255
    // exactly once. At 17 x 16 the last 16 pixels wrap round to alphas 0 to 15 again.
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            const int i = y * w + x;
            p[0] = static_cast<std::uint8_t>(i * 7);
            p[1] = static_cast<std::uint8_t>(255 - i * 3);
            p[2] = static_cast<std::uint8_t>(i * 13 + y);
            p[3] = static_cast<std::uint8_t>(i);
        }
    return img;
}

TEST(PremultiplyFlip, MatchesPerPixelReferenceWithPadding) {
    const std::uint8_t pad[4] = {9, 8, 7, 200};
    struct Case {
        int w, h, padX, padY;
    };
    for (const Case c : {Case{16, 16, 0, 0}, Case{17, 16, 3, 5}, Case{1, 1, 2, 0}}) {
        const Image in = AlphaSweep(c.w, c.h);
        const int hw = c.w + c.padX, hh = c.h + c.padY;
        // Prefilled with 0xEE, which is 238 and none of the pad's bytes, so a padding pixel that
        // is never written fails the comparison.
        std::vector<std::uint8_t> got(static_cast<size_t>(hw) * hh * 4, 0xEE);
        PremultiplyFlipInto(in, pad, got.data(), hw, hh);
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < hw; ++x) {
                const std::uint8_t* g = got.data() + (static_cast<size_t>(y) * hw + x) * 4;
                std::uint8_t want[4];
                // The buffer starts with the picture's bottom row, and the padding lies to the
                // right of and after the picture. For 17 x 16 with padding 3 and 5 the buffer is
                // 20 x 21: row 0 comes from picture row 15, row 15 from picture row 0, and rows 16
                // to 20 are padding. Pad bytes are expected as given, not multiplied by their
                // alpha of 200.
                if (x < c.w && y < c.h) {
                    const std::uint8_t* s = in.Pixel(x, c.h - 1 - y);
                    for (int k = 0; k < 3; ++k) want[k] = Image::PremultiplyChannel(s[k], s[3]);
                    want[3] = s[3];
                } else {
                    for (int k = 0; k < 4; ++k) want[k] = pad[k];
                }
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(g[k], want[k]) << c.w << "x" << c.h << " at " << x << "," << y << " channel " << k;
            }
    }
}

class HostGLAsyncReadback : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!context.Create(&why)) FX_SKIP_WITHOUT_GL("no GL context: " + why);
    }
    void TearDown() override {
        // GoogleTest runs this even when SetUp skipped the test. Both names are then still zero,
        // so no GL call is made here without a context.
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (texture) glDeleteTextures(1, &texture);
    }
    // A w x h framebuffer whose texels encode their position and the frame number.
    void Draw(int w, int h, int frame) {
        std::vector<std::uint8_t> texels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = texels.data() + (static_cast<size_t>(y) * w + x) * 4;
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(frame);
                p[3] = 255;
            }
        if (!texture) glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Every call respecifies the same texture, so a frame already queued must not depend on
        // what the texture holds by the time it is taken.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        if (!fbo) glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    EglContext context;
    GLuint texture = 0;
    GLuint fbo = 0;
};

TEST_F(HostGLAsyncReadback, FramesComeOutInOrderUprightAndStateIsKept) {
    AsyncReadback readback;
    std::string error;
    // A bound pack buffer and an alignment of 1 both differ from GL's defaults (0 and 4), so a
    // read-back that merely reset the defaults would fail the checks at the end.
    GLuint dummyPack = 0;
    glGenBuffers(1, &dummyPack);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, dummyPack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    Image out;
    std::vector<int> seen;
    const int w = 7, h = 5;  // odd width: rows are not a multiple of 8 bytes
    for (int frame = 0; frame < 5; ++frame) {
        Draw(w, h, frame);
        ASSERT_TRUE(readback.Queue(fbo, w, h, &error)) << error;
        // The ring is drained only when full, so each result is one frame late: frame 0 comes out
        // after frame 1 is queued. The loop ends with 0 to 3 taken and frame 4 still waiting.
        if (readback.Pending() == AsyncReadback::kDepth) {
            ASSERT_TRUE(readback.Take(&out, &error)) << error;
            seen.push_back(out.Pixel(0, 0)[2]);
            // Row 0 of the result is the top row, which GL holds last.
            EXPECT_EQ(out.Pixel(3, 0)[1], h - 1);
            EXPECT_EQ(out.Pixel(3, h - 1)[1], 0);
            EXPECT_EQ(out.Pixel(6, 2)[0], 6);
        }
    }
    Draw(w, h, 5);
    ASSERT_TRUE(readback.Queue(fbo, w, h, &error)) << error;
    // Frames 4 and 5 fill the ring, so a third request is refused. It must also leave the ring as
    // it was: a second 5 in the list below would show otherwise.
    EXPECT_FALSE(readback.Queue(fbo, w, h, &error)) << "the ring holds two frames";
    while (readback.Pending() > 0) {
        ASSERT_TRUE(readback.Take(&out, &error)) << error;
        seen.push_back(out.Pixel(0, 0)[2]);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(readback.Take(&out, &error));

    GLint pack = 0, alignment = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(static_cast<GLuint>(pack), dummyPack);
    EXPECT_EQ(alignment, 1);
    readback.Release();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &dummyPack);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HostGLAsyncReadback, RefusesEmptyFrames) {
    AsyncReadback readback;
    std::string error;
    EXPECT_FALSE(readback.Queue(0, 0, 4, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readback.Pending(), 0);
}

}  // namespace
