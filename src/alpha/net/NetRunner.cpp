/*
 * Runs a planned network on the GPU as a chain of full-quad draws into float textures. Create
 * turns a model into a plan and makes the textures, weight textures and framebuffers it calls for.
 * Prepare is then called again and again, usually once a frame, to build the shader programs until
 * it returns true. After that Run draws the programs in plan order, each reading what earlier ones
 * stored, and hands back the output texture. Everything is indexed by the plan's storage and
 * program numbers, and Release must be called before destruction.
 */
#include "alpha/net/NetRunner.h"

#include <algorithm>
#include <cassert>

#include "GlShaders.h"
#include "gl/Log.h"
#include "gl/Pass.h"
#include "gl/TextureUnits.h"

namespace alpha::net {
namespace {

// Maps and block sums are layered; gates and the output are plain 2D textures.
bool IsArray(StorageKind kind) { return kind == StorageKind::Map || kind == StorageKind::Sums; }

}  // namespace

// The GL objects are freed in Release and not here, because deleting them needs the GL context to
// be current, which a destructor cannot ensure.
NetRunner::~NetRunner() { assert(!created && "NetRunner destroyed without Release()"); }

// Starts with Release, so a second call begins from an empty runner. No shader is compiled here;
// that is left to Prepare. The error pointer is written without a check, so it must not be null.
bool NetRunner::Create(const NetModel& model, std::string* error) {
    Release();
    if (!plan.Build(model, error)) return false;
    GLint drawBuffers = 0, attachments = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    if (drawBuffers < kLayersPerDraw || attachments < kLayersPerDraw) {
        *error = "the context offers fewer than 8 colour attachments per draw";
        plan = NetPlan{};
        return false;
    }
    // Set before the first GL object is made, so the destructor's assert covers a runner that is
    // only partly built.
    created = true;
    bool ok = quad.Initialise();
    glGenSamplers(1, &sampler);
    ok = ok && sampler != 0;
    if (ok) {
        // The picture is read bilinearly whatever filtering the host gave its texture.
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (ok) {
        // The host's 2D texture on the active unit is put back after the upload, since creation
        // happens between the host's own draws.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGenTextures(1, &warmPicture);
        glBindTexture(GL_TEXTURE_2D, warmPicture);
        // Three texels a side is not a power of two, so the warm-up draw meets the same sampling
        // case as typical video frames. Its rows of 12 bytes also fit GL's default 4-byte row
        // alignment.
        const std::vector<unsigned char> grey(3 * 3 * 4, 128);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        ok = warmPicture != 0;
    }
    // Maps a storage number to its place in arrays or in rows; the storage's kind decides which of
    // the two the index belongs to. It stays -1 for storages the loop did not reach.
    targetOf.assign(plan.storages.size(), -1);
    for (size_t i = 0; ok && i < plan.storages.size(); ++i) {
        const Storage& s = plan.storages[i];
        if (IsArray(s.kind)) {
            fxgl::LayeredTarget target;
            // The texture is larger than the map: it holds the tiles, their borders and the lead
            // before the first one. A 28 x 28 map in one tile has a stride of 32 and starts at 64
            // - 16 = 48, so the texture is 80 x 32, or 128 x 32 when filtered.
            ok = target.Create(static_cast<unsigned>(s.TextureWidth()), static_cast<unsigned>(s.TextureHeight()),
                               s.ArrayLayers(), GL_RGBA32F);
            // The target is kept even when its creation failed, so that Release reaches whatever
            // it had already made.
            targetOf[i] = static_cast<int>(arrays.size());
            arrays.push_back(std::move(target));
        } else {
            fxgl::RenderTarget target;
            // A one-channel output needs only red; gates, taps and wider outputs use all four
            // channels.
            const GLenum format = s.kind == StorageKind::Output && s.channels == 1 ? GL_R32F : GL_RGBA32F;
            ok = target.Create(static_cast<unsigned>(s.width), static_cast<unsigned>(s.height), format);
            if (ok) target.Clear();
            targetOf[i] = static_cast<int>(rows.size());
            rows.push_back(std::move(target));
        }
    }
    if (!ok) {
        *error = "the network's textures could not be made";
        Release();
        return false;
    }
    programCount = static_cast<int>(plan.programs.size());
    // Zero marks a program without weights of its own.
    weightTextures.assign(plan.programs.size(), 0);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    for (size_t i = 0; ok && i < plan.programs.size(); ++i) {
        const std::vector<float>& w = plan.programs[i].weights;
        if (w.empty()) continue;
        // Four floats make one texel and all texels lie in one row, so 4096 floats need a texture
        // 1024 wide. The texel count is therefore what has to stay within the driver's size limit.
        const GLsizei texels = static_cast<GLsizei>(w.size() / 4);
        ok = texels <= maxSize;
        if (!ok) break;
        glGenTextures(1, &weightTextures[i]);
        glBindTexture(GL_TEXTURE_2D, weightTextures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, texels, 1, 0, GL_RGBA, GL_FLOAT, w.data());
        // GL's default minifying filter expects mipmaps, and with only level 0 uploaded the
        // texture would be incomplete and not read as the weights.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        ok = weightTextures[i] != 0;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    if (!ok) {
        *error = "the network's weight textures could not be made";
        Release();
        return false;
    }
    // Has to follow the storage loop, because it attaches layers of the textures made there.
    if (!CreatePairFramebuffers()) {
        *error = "the network's framebuffers could not be made";
        Release();
        return false;
    }
    pending.reset(new fxgl::PendingProgram[static_cast<size_t>(programCount)]);
    programs.reset(new fxgl::ShaderProgram[static_cast<size_t>(programCount)]);
    done.assign(static_cast<size_t>(programCount), false);
    for (const ProgramSpec& p : plan.programs) {
        // The largest number of units a program binds; Restore clears that many after drawing.
        unitsUsed = std::max(unitsUsed, static_cast<int>(p.bindings.size()));
    }
    if (unitsUsed > fxgl::kSavedTextureUnits) {
        *error = "a pass reads more textures than the units restored for the host";
        Release();
        return false;
    }
    return true;
}

// Makes one framebuffer for each program whose pass also writes a follower's map. The pass's own
// layers come first and the follower's after them: with 3 and 4 layers they take attachments 0 to
// 2 and 3 to 6. Other programs keep 0, which tells Draw to use the storage's own framebuffer.
bool NetRunner::CreatePairFramebuffers() {
    pairFramebuffers.assign(plan.programs.size(), 0);
    GLint previousDraw = 0, previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    bool ok = true;
    for (size_t i = 0; ok && i < plan.programs.size(); ++i) {
        const PlanPass& pass = plan.passes[static_cast<size_t>(plan.programs[i].pass)];
        if (pass.follower < 0) continue;
        const int parts[2] = {pass.output, pass.followerOutput};
        glGenFramebuffers(1, &pairFramebuffers[i]);
        glBindFramebuffer(GL_FRAMEBUFFER, pairFramebuffers[i]);
        GLenum buffers[kLayersPerDraw];
        int count = 0;
        for (int storage : parts) {
            const Storage& s = plan.storages[static_cast<size_t>(storage)];
            const GLuint texture = arrays[static_cast<size_t>(targetOf[static_cast<size_t>(storage)])].Texture();
            // The count runs on across both storages, and its limit keeps the writes inside
            // buffers.
            for (int l = 0; l < s.layers && count < kLayersPerDraw; ++l, ++count) {
                glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(count), texture, 0, l);
                buffers[count] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(count);
            }
        }
        // Draw buffers are part of the framebuffer's state, so setting them once is enough.
        // Without this a new framebuffer would write attachment 0 only.
        glDrawBuffers(count, buffers);
        ok = pairFramebuffers[i] != 0 && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Binding GL_FRAMEBUFFER replaces both the draw and the read binding, and the host may have
    // had two different ones.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    return ok;
}

// Takes over a program whose Poll has reported it finished. A failed build sets the failed text,
// which makes Prepare return false from then on until Release clears it.
void NetRunner::Adopt(int i) {
    fxgl::ShaderProgram& program = programs[i];
    if (!pending[i].Finish(&program)) {
        failed = "program " + std::to_string(i) + " of the person network did not build";
        fxgl::LogMessage(failed);
        return;
    }
    const ProgramSpec& spec = plan.programs[static_cast<size_t>(i)];
    // A sampler's unit is kept by the program, so it is set once here. Draw must bind textures in
    // this same order of bindings.
    for (size_t u = 0; u < spec.bindings.size(); ++u) program.SetInt(spec.bindings[u].sampler.c_str(), static_cast<int>(u));
    done[static_cast<size_t>(i)] = true;
}

// Does a slice of the building work per call and must be repeated until it returns true. Programs
// are either started all together, when the driver compiles in the background, or taken one after
// another.
bool NetRunner::Prepare() {
    if (!created || !failed.empty()) return false;
    // The draw put off by the previous call comes before any further building. What it writes does
    // not matter, as Run draws the same program over it.
    if (warming >= 0) {
        fxgl::HostBindings host;
        host.Record();
        Draw(warming, warmPicture, 1.0f, 1.0f, Region{});
        Restore(host);
        warming = -1;
        return IsReady();
    }
    if (nextProgram >= programCount) return true;
    // The choice is made before the first program is started and then kept, so the two ways of
    // building never mix.
    if (!startedAll && nextProgram == 0 && !pending[0].Started()) {
        background = fxgl::PendingProgram::CompilesInBackground();
    }
    if (background) {
        if (!startedAll) {
            for (int i = 0; i < programCount; ++i) pending[i].Start(kPassVS, plan.programs[static_cast<size_t>(i)].fragment.c_str());
            startedAll = true;
        }
        // Programs may finish in any order, so done records each one while nextProgram only moves
        // past an unbroken run. If 0 and 2 are finished it stops at 1; once 1 is finished too it
        // goes to 3.
        for (int i = nextProgram; i < programCount && failed.empty(); ++i) {
            if (!done[static_cast<size_t>(i)] && pending[i].Poll()) Adopt(i);
        }
        while (nextProgram < programCount && done[static_cast<size_t>(nextProgram)]) ++nextProgram;
        return IsReady();
    }
    // In steps: one compile or one link per frame, then in the next the program's draw once, so the
    // driver generates its code for the program here and not in the first frame that runs the network
    // (a small RGBA8 texture stands in for the host's picture: llvmpipe generates code per texture
    // format and per power-of-two-ness of its size, and hosts hand over RGBA8 at video sizes).
    // Programs another instance already built cost nothing and are taken at once.
    while (nextProgram < programCount && failed.empty()) {
        fxgl::PendingProgram& p = pending[nextProgram];
        // Tells a program that finished in the very call that started it from one that took
        // several calls. The first kind lets the loop go on to the next program; the second ends
        // this call and gets its warm-up draw in the next.
        const bool fresh = !p.Started();
        if (fresh) p.Start(kPassVS, plan.programs[static_cast<size_t>(nextProgram)].fragment.c_str());
        if (!p.Poll()) break;
        Adopt(nextProgram);
        if (!failed.empty()) break;
        const int built = nextProgram++;
        if (!fresh) {
            warming = built;
            break;
        }
    }
    return IsReady();
}

// Draws one program into the output of its pass. It changes framebuffer, viewport, program and
// texture units without putting them back, so callers record the host's state before and call
// Restore after.
void NetRunner::Draw(int i, GLuint picture, float maxU, float maxV, const Region& region) {
    const ProgramSpec& spec = plan.programs[static_cast<size_t>(i)];
    const PlanPass& pass = plan.passes[static_cast<size_t>(spec.pass)];
    const Storage& out = plan.storages[static_cast<size_t>(pass.output)];
    const int target = targetOf[static_cast<size_t>(pass.output)];
    GLint x = 0, y = 0, w = out.width, h = out.height;
    if (IsArray(out.kind)) {
        const GLuint pair = pairFramebuffers[static_cast<size_t>(i)];
        // A map in tiles: every draw on the same framebuffer, each into its own tile.
        const int first = out.tiles > 1 ? 0 : spec.firstLayer;
        // A pair framebuffer already holds the layers of both outputs. Otherwise the framebuffer
        // is the one that starts at this program's first layer, or at 0 for tiles, where the
        // viewport picks the place instead.
        glBindFramebuffer(GL_FRAMEBUFFER, pair != 0 ? pair : arrays[static_cast<size_t>(target)].Framebuffer(first));
        // Keeps the draw off the border, whose zeros later passes read as padding.
        if (out.kind == StorageKind::Map) x = y = kPad;
        // For a map 28 wide in two tiles of 8 layers, the draw starting at layer 8 goes to tile 1,
        // which begins at 48 + 128 = 176, so x becomes 178.
        x += out.TileX(out.TileOf(spec.firstLayer));
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, rows[static_cast<size_t>(target)].Framebuffer());
    }
    glViewport(x, y, w, h);
    fxgl::ShaderProgram& program = programs[i];
    glUseProgram(program.GetProgram());
    for (size_t u = 0; u < spec.bindings.size(); ++u) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        const Binding& b = spec.bindings[u];
        if (b.storage == Binding::kPicture) {
            glBindTexture(GL_TEXTURE_2D, picture);
            // A sampler object overrides the texture's own filter and wrap settings, so the host's
            // texture need not be altered.
            glBindSampler(static_cast<GLuint>(u), sampler);
            continue;
        }
        if (b.storage == Binding::kWeights) {
            glBindTexture(GL_TEXTURE_2D, weightTextures[static_cast<size_t>(i)]);
            continue;
        }
        const Storage& s = plan.storages[static_cast<size_t>(b.storage)];
        const int t = targetOf[static_cast<size_t>(b.storage)];
        if (IsArray(s.kind)) {
            glBindTexture(GL_TEXTURE_2D_ARRAY, arrays[static_cast<size_t>(t)].Texture());
        } else {
            glBindTexture(GL_TEXTURE_2D, rows[static_cast<size_t>(t)].Texture());
        }
    }
    // Only passes that read the picture take these values; the others work on stored tensors.
    if (pass.picture) {
        program.Set("region", region.x0, region.y0, region.x1, region.y1);
        program.Set("maxUV", maxU, maxV);
    }
    quad.Draw();
}

// The order of the loop matters, since programs read storages that earlier ones filled. The
// texture returned belongs to the runner and is overwritten by the next Run; 0 means it is not
// ready yet.
GLuint NetRunner::Run(GLuint picture, float maxU, float maxV, const Region& region) {
    if (!IsReady()) return 0;
    fxgl::HostBindings host;
    host.Record();
    for (int i = 0; i < programCount; ++i) Draw(i, picture, maxU, maxV, region);
    Restore(host);
    return StorageTexture(plan.outputStorage);
}

// Draws a single program, which reads whatever the earlier ones last left in the storages. An
// index out of range does nothing.
void NetRunner::RunProgram(int i, GLuint picture, float maxU, float maxV, const Region& region) {
    if (!IsReady() || i < 0 || i >= programCount) return;
    fxgl::HostBindings host;
    host.Record();
    Draw(i, picture, maxU, maxV, region);
    Restore(host);
}

void NetRunner::Restore(const fxgl::HostBindings& host) const {
    // Unit 0 last, so it is the active unit afterwards, as the host had it.
    for (int u = unitsUsed - 1; u >= 0; --u) {
        // A sampler left bound would go on overriding the settings of any texture the host later
        // binds to this unit.
        glBindSampler(static_cast<GLuint>(u), 0);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    glUseProgram(0);
    host.RestoreFramebuffers();
    host.RestoreViewport();
}

// Gives 0 for an index out of range, including the -1 of a tensor that was folded away.
GLuint NetRunner::StorageTexture(int storage) const {
    if (!created || storage < 0 || static_cast<size_t>(storage) >= targetOf.size()) return 0;
    const Storage& s = plan.storages[static_cast<size_t>(storage)];
    const int t = targetOf[static_cast<size_t>(storage)];
    if (t < 0) return 0;
    if (IsArray(s.kind)) {
        return static_cast<size_t>(t) < arrays.size() ? arrays[static_cast<size_t>(t)].Texture() : 0;
    }
    return static_cast<size_t>(t) < rows.size() ? rows[static_cast<size_t>(t)].Texture() : 0;
}

void NetRunner::Release() {
    for (int i = 0; i < programCount; ++i) {
        pending[i].Release();
        programs[i].Release();
    }
    pending.reset();
    programs.reset();
    done.clear();
    for (GLuint& t : weightTextures) {
        if (t != 0) glDeleteTextures(1, &t);
        t = 0;
    }
    weightTextures.clear();
    for (GLuint& f : pairFramebuffers) {
        if (f != 0) glDeleteFramebuffers(1, &f);
        f = 0;
    }
    pairFramebuffers.clear();
    for (auto& a : arrays) a.Release();
    arrays.clear();
    for (auto& r : rows) r.Release();
    rows.clear();
    targetOf.clear();
    quad.Release();
    if (sampler != 0) {
        glDeleteSamplers(1, &sampler);
        sampler = 0;
    }
    if (warmPicture != 0) {
        glDeleteTextures(1, &warmPicture);
        warmPicture = 0;
    }
    // An empty plan also drops the pointer to the model, so nothing here refers to it after
    // Release.
    plan = NetPlan{};
    created = background = startedAll = false;
    warming = -1;
    programCount = nextProgram = unitsUsed = 0;
    failed.clear();
}

}  // namespace alpha::net
