// A host that leaves its GL state non-default, gives odd viewport sizes or inputs of the wrong kind:
// the picture stays the one of a well-behaved host, the host gets its state back exactly, and what
// cannot be rendered is refused without a GL error left behind.
#include "HardeningSupport.h"

#include "hostkit/GLStateSnapshot.h"

#include <functional>

namespace {

using namespace fxhard;

// State the snapshot of the host kit does not list but a host may set.
struct ExtraState {
    // The polygon mode query can write two values, front and back, so there must be room for two
    // even though the comparison uses the first. Everything here sets the mode with
    // GL_FRONT_AND_BACK, so the two agree.
    GLint polygonMode[2] = {0, 0};
    GLboolean srgb = GL_FALSE;
    GLint packAlignment = 0, unpackAlignment = 0, unpackRowLength = 0;
    GLboolean colourMask1[4] = {};
    // Blending of the draw buffers the debris layer blends into: switch, equations and factors.
    GLint blend[4][7] = {};
    static ExtraState Capture() {
        ExtraState s;
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
        s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glGetIntegerv(GL_PACK_ALIGNMENT, &s.packAlignment);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpackRowLength);
        // The indexed query reads the write mask of draw buffer 1, which glColorMaski can set
        // apart from that of buffer 0.
        glGetBooleani_v(GL_COLOR_WRITEMASK, 1, s.colourMask1);
        for (GLuint b = 0; b < 4; ++b) {
            // Slot 0 of each row holds the on/off switch and slots 1 to 6 the six queries in the
            // order of names. For example, the source alpha factor of buffer 2 is names[4], so it
            // lands in blend[2][5].
            s.blend[b][0] = glIsEnabledi(GL_BLEND, b);
            const GLenum names[] = {GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_BLEND_SRC_RGB,
                                    GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,      GL_BLEND_DST_ALPHA};
            for (int k = 0; k < 6; ++k) glGetIntegeri_v(names[k], b, &s.blend[b][k + 1]);
        }
        return s;
    }
    // The seven blend values of the four buffers lie contiguously, so they are compared as one run
    // of 28 integers. A field added to the struct takes part in the check only when it is added
    // here as well.
    bool operator==(const ExtraState& o) const {
        return polygonMode[0] == o.polygonMode[0] && srgb == o.srgb && packAlignment == o.packAlignment &&
               unpackAlignment == o.unpackAlignment && unpackRowLength == o.unpackRowLength &&
               std::equal(colourMask1, colourMask1 + 4, o.colourMask1) &&
               std::equal(&blend[0][0], &blend[0][0] + 4 * 7, &o.blend[0][0]);
    }
};

class HardeningState : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so execution
        // would carry on here. Without this check the GL query below could run with no usable
        // context.
        if (IsSkipped() || HasFatalFailure()) return;
        // Each test starts with no pending error, so one found later comes from the test's own
        // calls.
        ASSERT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The state a well-behaved host has between calls.
    static void ResetHostState() {
        // The non-indexed calls for the blend switch, factors, equations and colour mask act on
        // all draw buffers at once. One call therefore also undoes what an item set for buffer 1,
        // 2 or 3 alone.
        glDisable(GL_BLEND); glBlendFunc(GL_ONE, GL_ZERO); glBlendEquation(GL_FUNC_ADD); glBlendColor(0, 0, 0, 0);
        glDisable(GL_SCISSOR_TEST); glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); glDisable(GL_CULL_FACE); glCullFace(GL_BACK);
        glDisable(GL_DEPTH_TEST); glDepthFunc(GL_LESS); glDisable(GL_STENCIL_TEST); glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // The loop covers the 16 units the items touch and ends with unit 15 active, so unit 0 has
        // to be selected again afterwards.
        for (GLuint u = 0; u < 16; ++u) { glBindSampler(u, 0); glActiveTexture(GL_TEXTURE0 + u); glBindTexture(GL_TEXTURE_2D, 0); }
        glActiveTexture(GL_TEXTURE0);
        // With a pixel buffer bound, GL takes the pointer of an upload or a read as an offset into
        // that buffer. The harness passes client memory, so both bindings must be gone before it
        // touches textures or reads pixels.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4); glPixelStorei(GL_PACK_ALIGNMENT, 4); glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // The element array binding belongs to the vertex array object and goes away with it. The
        // array buffer binding is context state and needs a call of its own.
        glUseProgram(0); glBindVertexArray(0); glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // Three frames of a moving card with every stage on (and the debris layer, which blends its
    // pieces, when asked), from a fresh instance, with the host's state set before instantiation and
    // before every frame; the state is compared around each call.
    std::vector<unsigned char> Render(Slot& slot, const std::function<void()>& hostState, bool debris,
                                      std::string* stateDiff) {
        // The same setter goes to Create, so making the instance also has to cope with the unusual
        // state. The reset right after it keeps that state away from the harness's own uploads and
        // clears.
        const bool made = slot.Create(48, 32, GL_RGBA8, hostState);
        ResetHostState();
        if (!made) {
            // ASSERT macros need a function returning void, so a refusal is recorded without
            // aborting and an empty picture is returned.
            ADD_FAILURE() << "instantiate refused";
            return {};
        }
        for (const char* name : {"Motion_Mode", "Studio_3D", "Volume_3D"}) slot.Set(name, 1.0f);
        slot.Set("Render_Scale", 3.0f);  // through the scaled target and the blit
        if (debris) {
            slot.Set("Material", 2.0f);
            slot.Set("Debris", 1.0f);
        }
        // The card argument runs 0, 3, 6 and the times are 0, 1/60 and 2/60 of a second. Fixed
        // inputs and times give every instance the same history, which an exact byte comparison of
        // the results depends on.
        for (int f = 0; f < 3; ++f) {
            slot.SetInput(Card(48, 32, f * 3));
            glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
            const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Clears obey the scissor box and the colour mask. Run after hostState, this one would
            // leave old pixels or channels in place, and the pictures would differ through no act
            // of the plugin.
            glClearBufferfv(GL_COLOR, 0, clear);
            glViewport(0, 0, 48, 32);
            hostState();
            const double seconds = f / 60.0;
            // The time is sent before the snapshots are taken, so the state comparison spans
            // Process alone.
            lib.Call(FF_SET_TIME, Pointer(&seconds), slot.id);
            const GLStateSnapshot before = GLStateSnapshot::Capture();
            const ExtraState extraBefore = ExtraState::Capture();
            EXPECT_EQ(slot.Process(), FF_SUCCESS);
            *stateDiff += before.Diff(GLStateSnapshot::Capture());
            if (!(extraBefore == ExtraState::Capture())) {
                *stateDiff += "polygon mode, sRGB, alignment, mask 1 or blending of buffers 0 to 3\n";
            }
            EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
            // The next frame's upload and the final read both happen after this reset, so a pack
            // alignment of 8 or a bound pack buffer cannot distort the pixels being compared.
            ResetHostState();
        }
        // Only the picture after the third frame is returned; the state and error checks cover
        // each frame.
        return slot.Read8();
    }
};

// Each item a host may leave set, alone and all together. The output framebuffer is cleared by the
// test before the item is set, so only the plugin's draw can differ.
TEST_F(HardeningState, HostStateChangesNeitherPictureNorSurvivesTheCall) {
    GLuint sampler = 0, pixelBuffer = 0, hostProgram = 0, hostVao = 0, hostBuffer = 0, hostTextures[16] = {};
    glGenSamplers(1, &sampler);
    // Mipmap filtering on textures without mipmaps: every lookup through it reads black.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glGenBuffers(1, &pixelBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
    // The buffer holds just 16 bytes, so an upload of any real picture that mistakenly read from
    // it would run past its end and raise a GL error.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    // It must be unbound before the textures below are made. A null pointer means no initial data
    // only while no unpack buffer is bound; otherwise it means offset 0 in that buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glGenVertexArrays(1, &hostVao);
    glGenBuffers(1, &hostBuffer);
    glGenTextures(16, hostTextures);
    // A generated name becomes a 2D texture when it is first bound to that target. Giving each one
    // a single texel makes it a complete object of the kind a host would leave bound.
    for (GLuint t : hostTextures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    {
        const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(v);
        glCompileShader(f);
        hostProgram = glCreateProgram();
        glAttachShader(hostProgram, v);
        glAttachShader(hostProgram, f);
        glLinkProgram(hostProgram);
        // Deleting an attached shader only marks it; it goes when the program is deleted at the
        // end of the test.
        glDeleteShader(v);
        glDeleteShader(f);
    }

    // Each item pairs a name for the failure message with a setter that changes only its own piece
    // of state. The setters start from ResetHostState's defaults, and they capture GL names by
    // value.
    const std::vector<std::pair<const char*, std::function<void()>>> items = {
        {"blending", [] { glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); glBlendEquation(GL_FUNC_REVERSE_SUBTRACT); }},
        {"blend factors and equations, RGB and alpha apart", [] {
             // Blending itself stays off in this item, so alone these factors change nothing until
             // something enables blending. The runs with debris, which blends its pieces, are
             // where stale factors would show in the picture.
             glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_DST_ALPHA);
             glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX); glBlendColor(0.25f, 0.5f, 0.75f, 1.0f); }},
        {"blending of draw buffers 1 to 3", [] {
             // Only buffer 2 is switched on, while factors change on 1 and 3 and equations on 2
             // and 3. Restoring buffer 0 and copying its values to the others would therefore be
             // caught.
             glEnablei(GL_BLEND, 2);
             glBlendFuncSeparatei(1, GL_DST_COLOR, GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE);
             glBlendEquationSeparatei(2, GL_MIN, GL_FUNC_REVERSE_SUBTRACT);
             glBlendFuncSeparatei(3, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_ALPHA, GL_ZERO, GL_ONE);
             glBlendEquationSeparatei(3, GL_MAX, GL_MIN); }},
        {"scissor", [] { glEnable(GL_SCISSOR_TEST); glScissor(2, 2, 5, 5); }},
        {"colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }},
        {"colour mask of buffer 1", [] { glColorMaski(1, GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE); }},
        {"polygon mode", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
        {"face culling", [] { glEnable(GL_CULL_FACE); glCullFace(GL_FRONT_AND_BACK); }},
        {"depth test", [] { glEnable(GL_DEPTH_TEST); glDepthFunc(GL_NEVER); }},
        {"stencil test", [] { glEnable(GL_STENCIL_TEST); glStencilFunc(GL_NEVER, 0, 0xFF); }},
        {"framebuffer sRGB", [] { glEnable(GL_FRAMEBUFFER_SRGB); }},
        {"sampler objects", [sampler] { for (GLuint u = 0; u < 16; ++u) glBindSampler(u, sampler); }},
        {"pixel unpack buffer", [pixelBuffer] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer); }},
        {"pixel pack buffer", [pixelBuffer] { glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffer); }},
        {"alignment", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); glPixelStorei(GL_PACK_ALIGNMENT, 8);
                           // With a row length of 7 and alignment 1, an RGBA8 upload would step 28
                           // bytes from row to row. A picture 48 texels wide needs 192, so it
                           // would come out skewed unless the plugin sets its own values.
                           glPixelStorei(GL_UNPACK_ROW_LENGTH, 7); }},
        {"program, unit, textures, arrays", [=] {
             glUseProgram(hostProgram);
             for (GLuint u = 0; u < 16; ++u) { glActiveTexture(GL_TEXTURE0 + u); glBindTexture(GL_TEXTURE_2D, hostTextures[u]); }
             // Unit 5 is left active so that a bind which assumes unit 0 lands on the wrong unit.
             glActiveTexture(GL_TEXTURE5);
             // The vertex array comes first because the element buffer binding on the next line is
             // recorded in whichever one is bound.
             glBindVertexArray(hostVao);
             glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, hostBuffer);
             glBindBuffer(GL_ARRAY_BUFFER, hostBuffer); }},
    };
    // Items run in list order and later ones override earlier ones. Buffer 1, for example, ends
    // with the mask false, true, false, true from its own item, while the other buffers keep true,
    // false, true, false.
    auto all = [&] { for (const auto& item : items) item.second(); };
    // The combined case goes into a copy. The lambda above walks items by reference, so adding it
    // to items itself would make it call itself without end.
    std::vector<std::pair<const char*, std::function<void()>>> cases = items;
    cases.emplace_back("everything at once", all);
    // Sixteen items and the combined case give 17 renders per pass, 34 in all, each compared with
    // the reference of its own pass because debris changes the picture.
    for (const bool debris : {false, true}) {
        const std::string layer = debris ? "with debris" : "without debris";
        std::string diff;
        Slot reference(lib);
        const std::vector<unsigned char> expected = Render(reference, [] {}, debris, &diff);
        // The reference must itself hand back the default state; if it does not, the comparisons
        // below would prove little, so the test stops here.
        ASSERT_EQ(diff, "") << layer;
        reference.Release();
        for (const auto& [what, set] : cases) {
            Slot slot(lib);
            std::string stateDiff;
            const std::vector<unsigned char> got = Render(slot, set, debris, &stateDiff);
            EXPECT_EQ(stateDiff, "") << what << ", " << layer;
            EXPECT_EQ(MaxByteDifference(got, expected), 0) << what << ", " << layer;
            // Releasing before the error check means that errors raised while the instance is torn
            // down are reported under this case too.
            slot.Release();
            EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << what << ", " << layer;
        }
    }

    glDeleteSamplers(1, &sampler);
    glDeleteBuffers(1, &pixelBuffer);
    glDeleteBuffers(1, &hostBuffer);
    glDeleteVertexArrays(1, &hostVao);
    glDeleteTextures(16, hostTextures);
    glDeleteProgram(hostProgram);
}

// Viewport sizes through instantiate, resize and process: each is refused or rendered, never a
// crash, and the host's error state stays clean. A viewport may exceed its framebuffer, so the
// large sizes render into a small one.
TEST_F(HardeningState, ViewportSizesAreRefusedOrRendered) {
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    const struct {
        FFUInt32 w, h;
    } sizes[] = {{1, 1}, {1, 16384}, {16384, 1}, {1, 100000}, {16384, 16384}, {64, 0xFFFFFFFFu},
                 {0xFFFFFFFFu, 0xFFFFFFFFu}, {1, 70000}, {0, 0}};
    for (const auto& size : sizes) {
        // The limits come from the running driver, so the expected answer can differ between
        // machines. The comparison is unsigned because 0xFFFFFFFF as a signed value is -1 and
        // would pass as small. 0 x 0 counts as fitting, so it is expected to be accepted.
        const bool fits = size.w <= FFUInt32(dims[0]) && size.h <= FFUInt32(dims[1]);
        const std::string what = std::to_string(size.w) + "x" + std::to_string(size.h);
        // The minimum is taken before the conversion to GLint. With a limit of 16384, 0xFFFFFFFF
        // becomes 16384 rather than -1, which glViewport would answer with GL_INVALID_VALUE.
        const GLint vw = GLint(std::min<FFUInt32>(size.w, FFUInt32(dims[0])));
        const GLint vh = GLint(std::min<FFUInt32>(size.h, FFUInt32(dims[1])));
        // Used for both slots below. It sets the viewport to the tested size whatever the size of
        // the framebuffer, and hands the status back so that each caller can name its step.
        auto frameAt = [&](Slot& slot) {
            glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
            glViewport(0, 0, vw, vh);
            FFGLTextureStruct* inputs[] = {&slot.record};
            ProcessOpenGLStruct frame{1, inputs, slot.framebuffer};
            const FFUInt32 status = lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), slot.id).UIntValue;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return status;
        };

        // Instantiate at the size.
        Slot slot(lib);
        // The slot is put together by hand so that input and output stay 16 x 16 while only the
        // viewport given to the plugin varies. Textures of the tested size could need huge amounts
        // of memory: 16384 x 16384 in RGBA8 is 1 GiB.
        slot.input = fxtest::MakeTexture8(16, 16, Card(16, 16));
        slot.record = {16, 16, 16, 16, slot.input};
        glGenTextures(1, &slot.output);
        glBindTexture(GL_TEXTURE_2D, slot.output);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &slot.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot.output, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const FFGLViewportStruct viewport{0, 0, size.w, size.h};
        const FFMixed made = lib.Call(FF_INSTANTIATE_GL, Pointer(&viewport));
        // The two sides must agree, so accepting a size beyond the limit fails the test just as
        // refusing one within it does.
        EXPECT_EQ(PluginLibrary::IsFailPointer(made.PointerValue), !fits) << "instantiate " << what;
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << "instantiate " << what;
        if (!PluginLibrary::IsFailPointer(made.PointerValue)) {
            slot.id = made.PointerValue;
            EXPECT_EQ(frameAt(slot), FF_SUCCESS) << "frame " << what;
            EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << what;
            ASSERT_TRUE(slot.Deinstantiate());
        }

        // Resize a working instance to the size; a refused size keeps the old one.
        Slot live(lib);
        ASSERT_TRUE(live.Create(16, 16));
        EXPECT_EQ(lib.Call(FF_RESIZE, Pointer(&viewport), live.id).UIntValue == FF_SUCCESS, fits) << "resize " << what;
        // The frame has to succeed in both outcomes. After a refusal the instance still has its 16
        // x 16 size, yet it is drawn with the viewport limited to the driver's maximum.
        EXPECT_EQ(frameAt(live), FF_SUCCESS) << "frame after resize " << what;
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << "resize " << what;
    }
}

// Inputs that are not a 2D texture with storage of the stated size are refused, draw nothing and
// leave no error; the next proper frame works.
TEST_F(HardeningState, WrongTextureKindsAreRefused) {
    Slot slot(lib);
    ASSERT_TRUE(slot.Create(16, 16));
    // A good frame first shows that the slot works, so the refusals below can be put down to the
    // texture.
    ASSERT_EQ(slot.Frame(), FF_SUCCESS);

    // The first bind fixes a texture's kind for good, so the target is passed in and bound before
    // the storage is specified.
    auto make = [](GLenum target, const std::function<void()>& specify) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(target, t);
        specify();
        glBindTexture(target, 0);
        return t;
    };
    GLuint deleted = make(GL_TEXTURE_2D, [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
    glDeleteTextures(1, &deleted);
    GLuint neverBound = 0;
    // Generating a name only reserves it; no texture object exists until it is first bound.
    glGenTextures(1, &neverBound);
    const std::vector<std::pair<const char*, GLuint>> kinds = {
        {"3D", make(GL_TEXTURE_3D, [] { glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 16, 16, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); })},
        {"cube map", make(GL_TEXTURE_CUBE_MAP, [] {
             for (GLenum f = 0; f < 6; ++f)
                 glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); })},
        {"2D array", make(GL_TEXTURE_2D_ARRAY, [] { glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 16, 16, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); })},
        {"multisample", make(GL_TEXTURE_2D_MULTISAMPLE, [] { glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 16, 16, GL_TRUE); })},
        {"rectangle", make(GL_TEXTURE_RECTANGLE, [] { glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); })},
        {"2D without storage", make(GL_TEXTURE_2D, [] {})},
        {"2D smaller than stated", make(GL_TEXTURE_2D, [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); })},
        {"name 0", 0},
        {"deleted name", deleted},
        {"name never bound", neverBound},
        {"name never made", 54321},
    };
    // Confirms that making the odd textures raised no error of its own, which would otherwise be
    // blamed on the first refusal.
    ASSERT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    const GLuint good = slot.record.Handle;
    for (const auto& [what, texture] : kinds) {
        // Only the handle is swapped and the stated size stays as it was. That is what makes the 8
        // x 16 texture a mismatch rather than merely a small input.
        slot.record.Handle = texture;
        glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
        glViewport(0, 0, slot.width, slot.height);
        const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, clear);
        const GLStateSnapshot before = GLStateSnapshot::Capture();
        EXPECT_EQ(slot.Process(), FF_FAIL) << what;
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
        EXPECT_EQ(before.Diff(GLStateSnapshot::Capture()), "") << what;
        const std::vector<unsigned char> out = slot.Read8();
        // The target was cleared to zero just before the call, so any byte other than zero means
        // that something was drawn.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char b) { return b == 0; })) << what << " drew";
    }
    slot.record.Handle = good;
    EXPECT_EQ(slot.Frame(), FF_SUCCESS);
    for (const auto& kind : kinds) {
        if (kind.second != 0 && kind.second != deleted && kind.second != 54321) glDeleteTextures(1, &kind.second);
    }
}

// A host that binds an incomplete framebuffer gets the failure value, no GL error and its state
// back; the next frame into a complete one works.
TEST_F(HardeningState, IncompleteTargetFramebufferIsRefused) {
    Slot slot(lib);
    ASSERT_TRUE(slot.Create(16, 16));
    ASSERT_EQ(slot.Frame(), FF_SUCCESS);

    GLuint bare = 0, depth = 0;
    glGenTextures(1, &bare);
    // The bind turns the name into a texture object. Attaching a name that was never bound would
    // be a GL error instead of giving an incomplete framebuffer.
    glBindTexture(GL_TEXTURE_2D, bare);  // named and bound once, never given storage
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    // This texture has storage, but a depth format cannot serve as a colour attachment, so it
    // gives a different cause of incompleteness.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 16, 16, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::vector<std::pair<const char*, GLuint>> attachments = {
        {"no attachment", 0},
        {"colour texture without storage", bare},
        {"depth texture on the colour attachment", depth},
    };
    for (const auto& [what, texture] : attachments) {
        GLuint incomplete = 0;
        glGenFramebuffers(1, &incomplete);
        glBindFramebuffer(GL_FRAMEBUFFER, incomplete);
        if (texture) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // Checks the premise: if a driver called this framebuffer complete, the expected failure
        // below would mean nothing.
        ASSERT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << what;
        glViewport(0, 0, slot.width, slot.height);
        ASSERT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
        const GLStateSnapshot before = GLStateSnapshot::Capture();
        EXPECT_EQ(slot.Process(), FF_FAIL) << what;
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
        EXPECT_EQ(before.Diff(GLStateSnapshot::Capture()), "") << what;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &incomplete);
        // Rendering is tried after each refusal, not just at the end, so a case that upsets the
        // instance is named.
        EXPECT_EQ(slot.Frame(), FF_SUCCESS) << "after " << what;
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << "after " << what;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &bare);
    glDeleteTextures(1, &depth);
}

// Extreme Motion and an input with values no premultiplied picture has (above 1, negative, colour
// above alpha, NaN) into a float framebuffer: every output pixel is finite premultiplied colour.
TEST_F(HardeningState, ExtremeMotionGivesValidPremultipliedOutputInAFloatFramebuffer) {
    Slot slot(lib);
    // An 8-bit target would clamp its values to 0 to 1 and hide infinities and negatives. A float
    // target keeps what the shaders wrote.
    ASSERT_TRUE(slot.Create(32, 24, GL_RGBA32F));
    std::vector<float> wild(32 * 24 * 4);
    for (size_t i = 0; i < wild.size(); ++i) {
        const float values[] = {5.0f, -3.0f, 0.9f, 0.2f, 1e30f, std::nanf(""), 0.0f};
        // The term i * 7 vanishes modulo 7, so the value changes every 13 floats. As 13 is no
        // multiple of 4, changes fall inside pixels: floats 36 to 39 are 0.9, 0.9, 0.9, 0.2, a
        // colour above its alpha, and floats 12 to 15 are 5, -3, -3, -3.
        wild[i] = values[(i * 7 + i / 13) % 7];
    }
    GLuint floatInput = fxtest::MakeTextureF(32, 24, wild);
    const FFUInt32 motion = ParamIndex(lib, "Motion");
    for (const auto& [name, value] : std::vector<std::pair<const char*, float>>{
             {"Motion_Mode", 1.0f}, {"Motion", 1e30f}, {"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}, {"Scope", 0.0f}}) {
        slot.Set(name, value);
    }
    // Motion was sent as 1e30 and must read back as 1, so the frames run at the top of its range.
    EXPECT_EQ(GetParam(lib, slot.id, motion), 1.0f);
    for (int f = 0; f < 6; ++f) {
        // Alternate the picture and the wild input so motion is seen everywhere.
        slot.record.Handle = (f % 2) ? floatInput : slot.input;
        slot.SetInput(Card(32, 24, f * 5));
        ASSERT_EQ(slot.Frame(), FF_SUCCESS) << "frame " << f;
        const std::vector<float> out = slot.ReadF();
        int bad = 0;
        for (size_t p = 0; p < out.size(); p += 4) {
            const float a = out[p + 3];
            bool ok = std::isfinite(a) && a >= 0.0f && a <= 1.0f;
            // In premultiplied colour no channel exceeds alpha: 0.5, 0.2, 0 with alpha 0.5 passes,
            // while 0.6 with alpha 0.5 counts as bad. NaN fails as well, so the wild input cannot
            // slip through.
            for (int c = 0; c < 3; ++c) ok = ok && std::isfinite(out[p + c]) && out[p + c] >= 0.0f && out[p + c] <= a;
            bad += ok ? 0 : 1;
        }
        EXPECT_EQ(bad, 0) << "frame " << f << ": pixels that are not premultiplied colour";
    }
    fxtest::DeleteTexture(floatInput);
}

}  // namespace
