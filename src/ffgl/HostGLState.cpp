/*
 * Saves the host's GL state when a guard is constructed, replaces it with a fixed baseline for the
 * plugin's passes, and puts the saved values back when the guard is destroyed. PlugMain.cpp holds
 * such a guard around instance setup, teardown and each frame, so the constructor and destructor
 * must stay in step: state added to one needs its counterpart in the other. The free functions
 * answer questions about the current context and about textures handed in by the host. The texture
 * check alters the 2D binding of the active unit on one of its two paths and relies on a
 * surrounding guard to repair it. Whether a context supports the non-binding path is remembered in
 * a process-wide, mutex-protected list.
 */
#include "ffgl/HostGLState.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "gl/GLContext.h"
#include "gl/ProcessWide.h"

namespace ffglex {

namespace {

GLboolean Enabled(GLenum cap) { return glIsEnabled(cap); }

void SetEnabled(GLenum cap, GLboolean on) {
    if (on) {
        glEnable(cap);
    } else {
        glDisable(cap);
    }
}

// For queries that return one value. GL writes nothing when it rejects a query, so an unknown name
// yields 0.
GLint Integer(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

// Whether the current context can name a texture's kind without binding it (and so without
// raising an error for a texture of another kind). Asked once per context.
struct TextureQueryRecords {
    std::mutex mutex;
    // Searched linearly by context handle; the bool is the answer found for that context.
    std::vector<std::pair<fxgl::GLContextHandle, bool>> contexts;
};
fxgl::ProcessWide<TextureQueryRecords> textureQueryState;

bool HasTextureTargetQuery() {
    TextureQueryRecords& records = textureQueryState.Get();
    const fxgl::GLContextHandle context = fxgl::CurrentGLContext();
    {
        // The lock covers only the search, so no GL query runs while it is held. Two threads
        // asking about one context at once may both append an entry; the search then takes the
        // first, and both hold the same answer.
        std::lock_guard<std::mutex> lock(records.mutex);
        for (const auto& entry : records.contexts) {
            if (entry.first == context) {
                return entry.second;
            }
        }
    }
    // Version 4.5 gives 45 and passes at once, while 4.4 gives 44 and goes on to the extension
    // scan, whose loop ends at the first match.
    bool has = Integer(GL_MAJOR_VERSION) * 10 + Integer(GL_MINOR_VERSION) >= 45;
    const GLint count = Integer(GL_NUM_EXTENSIONS);
    for (GLint i = 0; i < count && !has; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        has = name && std::strcmp(name, "GL_ARB_direct_state_access") == 0;
    }
    // An advertised version or extension is not enough: both entry points must also have been
    // loaded, or the calls in IsUsable2DTexture would go through null pointers.
    has = has && glGetTextureParameteriv != nullptr && glGetTextureLevelParameteriv != nullptr;
    std::lock_guard<std::mutex> lock(records.mutex);
    records.contexts.emplace_back(context, has);
    return has;
}

}  // namespace

HostGLStateGuard::HostGLStateGuard() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // Has to be read before the unit loop below, which changes the active unit; read afterwards it
    // would report the last unit visited.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpackSkipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpackSkipPixels);
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    // Keeps the index within the member arrays: a driver reporting 16 draw buffers gives 8, and a
    // failed query giving 0 still gives 1.
    drawBuffers = std::clamp(Integer(GL_MAX_DRAW_BUFFERS), 1, kDrawBuffers);
    for (int i = 0; i < drawBuffers; ++i) {
        const auto index = static_cast<GLuint>(i);
        blend[i] = glIsEnabledi(GL_BLEND, index);
        // The six slots are equation RGB, equation alpha, source RGB, destination RGB, source
        // alpha, destination alpha. The destructor reads them back by the same positions.
        glGetIntegeri_v(GL_BLEND_EQUATION_RGB, index, &blendEquation[i][0]);
        glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, index, &blendEquation[i][1]);
        glGetIntegeri_v(GL_BLEND_SRC_RGB, index, &blendEquation[i][2]);
        glGetIntegeri_v(GL_BLEND_DST_RGB, index, &blendEquation[i][3]);
        glGetIntegeri_v(GL_BLEND_SRC_ALPHA, index, &blendEquation[i][4]);
        glGetIntegeri_v(GL_BLEND_DST_ALPHA, index, &blendEquation[i][5]);
        glGetBooleani_v(GL_COLOR_WRITEMASK, index, colourMask[i]);
    }
    scissor = Enabled(GL_SCISSOR_TEST);
    cullFace = Enabled(GL_CULL_FACE);
    depthTest = Enabled(GL_DEPTH_TEST);
    stencilTest = Enabled(GL_STENCIL_TEST);
    framebufferSrgb = Enabled(GL_FRAMEBUFFER_SRGB);
    rasterizerDiscard = Enabled(GL_RASTERIZER_DISCARD);
    colourLogicOp = Enabled(GL_COLOR_LOGIC_OP);
    alphaToCoverage = Enabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
    sampleCoverage = Enabled(GL_SAMPLE_COVERAGE);
    sampleMask = Enabled(GL_SAMPLE_MASK);
    for (int unit = 0; unit < kUnits; ++unit) {
        // Texture bindings belong to the active unit, so each unit has to be selected before its
        // binding can be read.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures[unit]);
        glGetIntegerv(GL_SAMPLER_BINDING, &samplers[unit]);
        // A sampler object would override every pass's filtering and wrapping on this unit.
        if (samplers[unit] != 0) {
            glBindSampler(static_cast<GLuint>(unit), 0);
        }
    }
    glActiveTexture(GL_TEXTURE0);

    // What every pass of the plugin assumes: each draw overwrites its whole target as it is.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // With an unpack buffer bound, GL would take the pointer of a texture upload as an offset into
    // that buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // These pixel-store values are GL's initial ones. With alignment 4, a row of 3 one-byte pixels
    // occupies 4 bytes, so client data must be padded accordingly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The form without an index switches blending off for all draw buffers at once, which is why
    // the switch was saved per buffer above. The colour mask below works the same way.
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // While discard is on, primitives are dropped before rasterization and clears are ignored, so
    // a pass would leave its target unchanged.
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_SAMPLE_COVERAGE);
    glDisable(GL_SAMPLE_MASK);
}

// Runs on every way out of the guarded scope, including an exception. It needs the same context
// current as the constructor, because the saved names mean nothing in another one.
HostGLStateGuard::~HostGLStateGuard() {
    for (int unit = 0; unit < kUnits; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[unit]));
        glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers[unit]));
    }
    // Follows the loop above because that loop leaves the last unit active.
    glActiveTexture(static_cast<GLenum>(activeTexture));
    glUseProgram(static_cast<GLuint>(program));
    // The element buffer belongs to the vertex array, so restoring the array restores it.
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpackSkipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpackSkipPixels);
    // Draw and read bindings are restored separately, since binding to GL_FRAMEBUFFER would set
    // both to one name.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Core contexts set both faces at once; a host cannot have them apart.
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
    for (int i = 0; i < drawBuffers; ++i) {
        const auto index = static_cast<GLuint>(i);
        const GLint* e = blendEquation[i];
        glBlendEquationSeparatei(index, static_cast<GLenum>(e[0]), static_cast<GLenum>(e[1]));
        glBlendFuncSeparatei(index, static_cast<GLenum>(e[2]), static_cast<GLenum>(e[3]), static_cast<GLenum>(e[4]),
                             static_cast<GLenum>(e[5]));
        if (blend[i]) {
            glEnablei(GL_BLEND, index);
        }
        glColorMaski(index, colourMask[i][0], colourMask[i][1], colourMask[i][2], colourMask[i][3]);
    }
    SetEnabled(GL_SCISSOR_TEST, scissor);
    SetEnabled(GL_CULL_FACE, cullFace);
    SetEnabled(GL_DEPTH_TEST, depthTest);
    SetEnabled(GL_STENCIL_TEST, stencilTest);
    SetEnabled(GL_FRAMEBUFFER_SRGB, framebufferSrgb);
    SetEnabled(GL_RASTERIZER_DISCARD, rasterizerDiscard);
    SetEnabled(GL_COLOR_LOGIC_OP, colourLogicOp);
    SetEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, alphaToCoverage);
    SetEnabled(GL_SAMPLE_COVERAGE, sampleCoverage);
    SetEnabled(GL_SAMPLE_MASK, sampleMask);
}

GLLimits CurrentGLLimits() {
    GLLimits limits;
    limits.maxTextureSize = Integer(GL_MAX_TEXTURE_SIZE);
    // This query writes two integers, width then height, so the single-value helper Integer has no
    // room for it.
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    limits.maxViewportWidth = dims[0];
    limits.maxViewportHeight = dims[1];
    return limits;
}

bool AnyGLContextCurrent() {
    // GL 1.1 entry, linked directly: answers null rather than failing when no context is current.
    return glGetString(GL_VERSION) != nullptr;
}

bool IsUsable2DTexture(GLuint texture, ffgl::FFUInt32 width, ffgl::FFUInt32 height) {
    // Name 0 is rejected without asking GL. A name that was generated but never bound is not yet a
    // texture, so glIsTexture refuses it too.
    if (texture == 0 || !glIsTexture(texture)) {
        return false;
    }
    GLint storedWidth = 0;
    GLint storedHeight = 0;
    if (HasTextureTargetQuery()) {
        GLint target = 0;
        glGetTextureParameteriv(texture, GL_TEXTURE_TARGET, &target);
        // The level queries below describe a 2D image, so other kinds are turned away before their
        // size is read.
        if (target != GL_TEXTURE_2D) {
            return false;
        }
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &storedWidth);
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &storedHeight);
    } else {
        // Without the query, a texture of another kind shows itself by refusing the 2D binding; the
        // binding then stays 0 and the one error that refusal raised is taken back.
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // A successful bind makes the binding equal the name; after a refused one it is still the
        // 0 set just before, so the comparison fails.
        if (Integer(GL_TEXTURE_BINDING_2D) != static_cast<GLint>(texture)) {
            glGetError();
            return false;
        }
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &storedWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &storedHeight);
        // Leaves the unit at 0 and not at what was bound on entry; the guard's destructor brings
        // the host's texture back.
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Both sizes must be positive even for a 0 x 0 request, which refuses textures without storage
    // and makes the unsigned casts exact. For a request of 1920 x 1080, stored 2048 x 1080 passes
    // and 1920 x 1024 fails.
    return storedWidth > 0 && storedHeight > 0 && static_cast<ffgl::FFUInt32>(storedWidth) >= width &&
           static_cast<ffgl::FFUInt32>(storedHeight) >= height;
}

}  // namespace ffglex
