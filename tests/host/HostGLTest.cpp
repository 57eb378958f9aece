// Host-kit checks on a real context (llvmpipe on CI). Without a context every test here is skipped.
#include "HostTestSupport.h"
#include "hostkit/EglContext.h"
#include "hostkit/GLStateSnapshot.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/PluginSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// These tests check the host kit against a real GL context. The base fixture makes one context per
// test, and the renderer fixture then opens the passthrough plugin on top of it. The first suites
// establish that the context is usable and that GLStateSnapshot reports changes exactly. The
// renderer suite then relies on those snapshots and on texture readback to check upload,
// rendering, resizing and teardown. A renderer test follows the order Create, optional input or
// size changes, RenderFrame, readback, then Release or the destructor while the context is still
// current.
class HostGLFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!context.Create(&why)) FX_SKIP_WITHOUT_GL("no GL context: " + why);
    }

    // googletest builds a new fixture object for each test, so each one starts with a fresh
    // context and GL state left by one test cannot leak into the next.
    EglContext context;
};

// Straight-alpha test picture with distinct rows and columns and a few translucent pixels.
Image TestPicture(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            // The cast wraps above 255: in the 8 pixel wide picture x = 6 gives 260, stored as 4,
            // and x = 7 gives 300, stored as 44. The columns still differ from one another.
            p[0] = static_cast<std::uint8_t>(20 + 40 * x);
            p[1] = static_cast<std::uint8_t>(10 + 50 * y);
            p[2] = 200;
            // Only the last column is translucent, so one picture exercises both opaque and
            // premultiplied texels.
            p[3] = static_cast<std::uint8_t>(x == w - 1 ? 128 : 255);
        }
    return img;
}

// Reads a whole texture through a scratch framebuffer; rows bottom to top.
Image ReadTexture(GLuint texture, int w, int h) {
    Image out(w, h);
    // Only the read binding is saved and changed, so a host framebuffer bound for drawing stays
    // where it is.
    GLint prevRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // RGBA bytes make each row a multiple of four bytes long, so the default pack alignment adds
    // no gaps and the rows land tightly in the image.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.Data());
    // Rebinding comes before the delete, because deleting a bound framebuffer resets its binding
    // to 0.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead));
    glDeleteFramebuffers(1, &fbo);
    return out;
}

// Returns the largest absolute difference over the bytes both images have; 0 means those bytes are
// identical. A size mismatch does not show in the result, so pass images of equal size.
int MaxChannelDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (size_t i = 0; i < a.ByteSize() && i < b.ByteSize(); ++i)
        worst = std::max(worst, std::abs(int(a.Data()[i]) - int(b.Data()[i])));
    return worst;
}

}  // namespace

// googletest takes the suite name from the fixture class, so this empty subclass only gives the
// context tests a suite of their own.
class HostGLContext : public HostGLFixture {};

TEST_F(HostGLContext, IsCurrentCoreAtLeast41) {
    EXPECT_TRUE(context.IsCurrent());
    GLint major = 0, minor = 0, mask = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    // Folds the version into one number: 4.1 gives 41 and 4.6 gives 46, while 3.3 gives 33 and
    // fails.
    EXPECT_GE(major * 10 + minor, 41);
    EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT) << "profile mask " << mask;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HostGLContext, MoveLeavesTheSourceEmpty) {
    EglContext moved = std::move(context);
    EXPECT_FALSE(context.IsValid());
    EXPECT_TRUE(moved.IsValid());
    EXPECT_TRUE(moved.IsCurrent());
}

class HostGLStateSnapshot : public HostGLFixture {};

TEST_F(HostGLStateSnapshot, TwoCapturesOfOneStateAreEqual) {
    const GLStateSnapshot a = GLStateSnapshot::Capture();
    const GLStateSnapshot b = GLStateSnapshot::Capture();
    EXPECT_EQ(a.Diff(b), "");
    // At least 16 texture units must be walked, and no more than the snapshot's own limit.
    EXPECT_GT(a.UnitsWalked(), 15);
    EXPECT_LE(a.UnitsWalked(), GLStateSnapshot::kMaxUnits);
}

TEST_F(HostGLStateSnapshot, CaptureKeepsTheActiveUnit) {
    // A unit other than the default 0 is needed here: a capture that walked the units and ended by
    // selecting unit 0 would otherwise go unnoticed.
    glActiveTexture(GL_TEXTURE3);
    const GLStateSnapshot s = GLStateSnapshot::Capture();
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    EXPECT_EQ(s.Value("GL_ACTIVE_TEXTURE"), GL_TEXTURE3);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(HostGLStateSnapshot, ReportsEveryChangeAndNothingAfterRestoring) {
    const GLStateSnapshot before = GLStateSnapshot::Capture();

    GLuint tex = 0, vao = 0, fbo = 0;
    glGenTextures(1, &tex);
    glGenVertexArrays(1, &vao);
    glGenFramebuffers(1, &fbo);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Moving on to unit 2 after binding on unit 5 makes the texture binding and the active unit
    // two separate changes, and shows that units other than the active one are captured.
    glActiveTexture(GL_TEXTURE2);
    glBindVertexArray(vao);
    // Binding GL_FRAMEBUFFER would change the read binding too and add a seventh difference; the
    // check on GL_READ_FRAMEBUFFER_BINDING below depends on this.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glEnable(GL_BLEND);
    glViewport(1, 2, 3, 4);

    const GLStateSnapshot changed = GLStateSnapshot::Capture();
    const std::string diff = before.Diff(changed);
    for (const char* name : {"GL_TEXTURE_BINDING_2D[unit 5]", "GL_ACTIVE_TEXTURE", "GL_VERTEX_ARRAY_BINDING",
                             "GL_DRAW_FRAMEBUFFER_BINDING", "GL_BLEND", "GL_VIEWPORT"})
        EXPECT_NE(diff.find(name), std::string::npos) << name << " missing from:\n" << diff;
    EXPECT_EQ(diff.find("GL_READ_FRAMEBUFFER_BINDING"), std::string::npos) << diff;
    // One entry for each name in the list above. The viewport counts once although all four of its
    // values may change.
    EXPECT_EQ(before.Differences(changed).size(), 6u) << diff;
    // Index 2 is the width in x, y, width, height, so glViewport(1, 2, 3, 4) gives 3.
    EXPECT_EQ(changed.Value("GL_VIEWPORT", 2), 3);

    // glBindTexture acts on the active unit, so unit 5 must be selected again before its texture
    // can be unbound.
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_BLEND);
    // The initial viewport depends on the context's surface, so it is restored from the snapshot,
    // whereas the other values go back to their GL defaults.
    const std::vector<GLint>* vp = before.Find("GL_VIEWPORT");
    ASSERT_NE(vp, nullptr);
    glViewport((*vp)[0], (*vp)[1], (*vp)[2], (*vp)[3]);
    glDeleteTextures(1, &tex);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);

    EXPECT_EQ(before.Diff(GLStateSnapshot::Capture()), "");
}

#ifdef PASSTHROUGH_PATH

class HostGLRenderer : public HostGLFixture {
protected:
    void SetUp() override {
        HostGLFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // plugin would still be opened with no context.
        if (IsSkipped()) return;
        std::string error;
        ASSERT_TRUE(session.Open(PASSTHROUGH_PATH, &error)) << error;
    }

    // Derived members are destroyed before base members, so the session goes away while the
    // context still exists. A renderer local to a test goes earlier still, before the library it
    // refers to.
    PluginSession session;
};

TEST_F(HostGLRenderer, InputTextureIsPremultipliedFlippedAndPadded) {
    const Image picture = TestPicture(4, 3);
    HostRenderer renderer(session.Library());
    // An opaque magenta stays the same when premultiplied, so the padding can be compared with the
    // literal values below.
    renderer.SetPadColour({255, 0, 255, 255});
    std::string error;
    // The last argument pads the texture by 2 texels in each direction: a 4 x 3 picture is stored
    // in 6 x 5, and the record must report both sizes.
    ASSERT_TRUE(renderer.Create(picture, 4, 3, &error, 2)) << error;
    const ffgl::FFGLTextureStruct& rec = renderer.InputRecord();
    EXPECT_EQ(rec.Width, 4u);
    EXPECT_EQ(rec.Height, 3u);
    EXPECT_EQ(rec.HardwareWidth, 6u);
    EXPECT_EQ(rec.HardwareHeight, 5u);
    EXPECT_EQ(rec.Handle, renderer.InputTexture());

    const Image texels = ReadTexture(renderer.InputTexture(), 6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t* t = texels.Pixel(x, y);
            // The picture sits at the texture's origin, so the padding is columns 4 and 5 and GL
            // rows 3 and 4.
            if (x < 4 && y < 3) {
                // GL row 0 is the picture's bottom row.
                const std::uint8_t* s = picture.Pixel(x, 2 - y);
                for (int c = 0; c < 3; ++c) EXPECT_EQ(t[c], Image::PremultiplyChannel(s[c], s[3])) << x << "," << y;
                EXPECT_EQ(t[3], s[3]);
            } else {
                EXPECT_EQ(t[0], 255);
                EXPECT_EQ(t[1], 0);
                EXPECT_EQ(t[2], 255);
                EXPECT_EQ(t[3], 255);
            }
        }
    renderer.Release();
}

// Opaque pictures go to the texture row by row without a pass of ours, the rest through the
// premultiplying copy; both must give the same texels, first upload and re-upload alike.
TEST_F(HostGLRenderer, InputTextureIsTheSameOnTheOpaqueAndTheTranslucentPaths) {
    Image opaque = TestPicture(5, 4);
    // Column 4 is the only translucent one, so this makes the whole picture opaque.
    for (int y = 0; y < 4; ++y) opaque.Pixel(4, y)[3] = 255;
    const Image translucent = TestPicture(5, 4);
    struct Case {
        const char* name;
        const Image* first;
        const Image* second;
        int pad;
    };
    // The first picture goes in through Create and the second through SetInput. The mixed cases
    // would show texels left over from the other path.
    const Case cases[] = {
        {"opaque", &opaque, &opaque, 0},
        {"opaque after translucent", &translucent, &opaque, 0},
        {"translucent after opaque", &opaque, &translucent, 0},
        {"opaque, padded", &opaque, &opaque, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRenderer renderer(session.Library());
        std::string error;
        ASSERT_TRUE(renderer.Create(*c.first, 5, 4, &error, c.pad)) << error;
        ASSERT_TRUE(renderer.SetInput(*c.second, &error)) << error;
        GLint unpackAlignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        // 4 is GL's default, so an upload that changed the alignment must have put it back.
        EXPECT_EQ(unpackAlignment, 4);
        Image want = c.second->Premultiplied();
        // ReadTexture returns rows bottom to top, so the expected picture is turned the same way.
        want.FlipRows();
        // Reads only the picture's 5 x 4 texels; in the padded case the texture is 8 x 7.
        const Image texels = ReadTexture(renderer.InputTexture(), 5, 4);
        EXPECT_EQ(MaxChannelDifference(texels, want), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        renderer.Release();
    }
}

// The sample copies its input; a padded input shows whether the plugin honours maxUV.
// Tolerance 1: the copy goes through the plugin's float pipeline and back to 8 bits.
TEST_F(HostGLRenderer, PassthroughReturnsTheInputWithAndWithoutPadding) {
    const Image picture = TestPicture(8, 5);
    // A pad of 7 turns 8 x 5 into 15 x 12, so a plugin that sampled the whole texture would
    // squeeze the picture and show padding.
    for (int pad : {0, 1, 7}) {
        HostRenderer renderer(session.Library());
        std::string error;
        ASSERT_TRUE(renderer.Create(picture, 8, 5, &error, pad)) << error;
        ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
        const Image out = renderer.ReadBackUpright();
        EXPECT_LE(MaxChannelDifference(out, picture.Premultiplied()), 1) << "pad " << pad;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        renderer.Release();
    }
}

TEST_F(HostGLRenderer, PluginCallsLeaveTheHostStateAlone) {
    const Image picture = TestPicture(6, 4);
    const GLStateSnapshot beforeCreate = GLStateSnapshot::Capture();
    HostRenderer renderer(session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(picture, 6, 4, &error)) << error;
    // Compared before any frame is drawn, so a difference here comes from the constructor or
    // Create and not from rendering.
    EXPECT_EQ(beforeCreate.Diff(GLStateSnapshot::Capture()), "");

    renderer.SetChecksState(true);
    const HostTimeline timeline(0.0, 60.0, 120.0f);
    // Several frames are drawn because a plugin may touch state only on its first frame or only on
    // later ones.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(renderer.RenderFrame(timeline.At(frame), &error)) << error;
        EXPECT_EQ(renderer.LastStateDiff(), "") << "frame " << frame;
    }
    EXPECT_EQ(renderer.FramesRendered(), 3);

    // Release deletes the host framebuffer too, which would unbind it; unbind it first.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLStateSnapshot beforeRelease = GLStateSnapshot::Capture();
    renderer.Release();
    EXPECT_EQ(beforeRelease.Diff(GLStateSnapshot::Capture()), "");
    EXPECT_EQ(session.Library().LiveInstances(), 0);
}

TEST_F(HostGLRenderer, ResizeChangesTheOutput) {
    const Image picture = TestPicture(4, 4);
    HostRenderer renderer(session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(picture, 4, 4, &error)) << error;
    ASSERT_TRUE(renderer.Resize(8, 6, &error)) << error;
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    const Image out = renderer.ReadBack();
    EXPECT_EQ(out.Width(), 8);
    EXPECT_EQ(out.Height(), 6);
    // Opaque input stretched over the whole viewport: no transparent pixel may remain.
    EXPECT_GT(out.Pixel(7, 5)[3], 0);
    EXPECT_GT(out.Pixel(0, 0)[3], 0);
    renderer.Release();
}

// An effect given no input must refuse the frame and leave the target as it was.
TEST_F(HostGLRenderer, ZeroInputsAreRefusedWithoutDrawing) {
    Image picture = TestPicture(4, 4);
    HostRenderer renderer(session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(picture, 4, 4, &error)) << error;
    // The picture is already uploaded; only the number of inputs handed to the plugin drops to 0.
    renderer.SetInputCount(0);
    EXPECT_FALSE(renderer.RenderFrame(FrameClock{}, &error));
    const Image out = renderer.ReadBack();
    // No frame has been drawn since Create, so the target must still be all zero. ASSERT stops at
    // the first bad byte instead of reporting up to 64.
    for (size_t i = 0; i < out.ByteSize(); ++i) ASSERT_EQ(out.Data()[i], 0) << "byte " << i;
    renderer.Release();
}

TEST_F(HostGLRenderer, DestroyingWithTheContextCurrentDeinstantiates) {
    {
        HostRenderer renderer(session.Library());
        std::string error;
        ASSERT_TRUE(renderer.Create(TestPicture(2, 2), 2, 2, &error)) << error;
        // Create makes the plugin instance. There is no Release in this scope, so the drop to 0
        // below can only come from the destructor.
        EXPECT_EQ(session.Library().LiveInstances(), 1);
    }
    EXPECT_EQ(session.Library().LiveInstances(), 0);
}

TEST_F(HostGLRenderer, ParameterTableHasDisplayNamesFromAnInstance) {
    HostRenderer renderer(session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(TestPicture(2, 2), 2, 2, &error)) << error;
    ParamTable table;
    // Reads the table through the live instance; it must have as many entries as the one the
    // session holds.
    ASSERT_TRUE(ParamTable::Read(session.Library(), renderer.Instance(), &table, &error)) << error;
    EXPECT_EQ(table.Size(), session.Params().Size());
    for (const ParamInfo& p : table.Params()) EXPECT_FALSE(p.displayName.empty()) << p.name;
    renderer.Release();
}

#else

// Keeps the suite visible as skipped when PASSTHROUGH_PATH is not defined. googletest does not
// allow TEST and TEST_F to share a suite name, which works here because only one branch is
// compiled.
TEST(HostGLRenderer, NeedsTheSamplePlugin) {
    GTEST_SKIP() << "the passthrough sample is not part of this build";
}

#endif
