/*
 * Plays the host's part for one plugin instance: uploads pictures as textures, lets the plugin
 * draw into a framebuffer and reads the pixels back. Create must succeed before a frame can be
 * rendered. Parameters, texts, buffers and buttons are first recorded in `sent`; RenderFrame
 * delivers what changed, then beat and time, runs the plugin and takes in the events it reports.
 * The instance and the GL objects belong to the context that was current in Create, so that
 * context must be current for rendering and release as well. A move hands them on and leaves the
 * source with nothing to release.
 */
#include "hostkit/HostRenderer.h"

#include "hostkit/AsyncReadback.h"
#include "hostkit/GLContextBase.h"
#include "hostkit/GLStateSnapshot.h"
#include "hostkit/ParamTable.h"
#include "hostkit/PluginLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <EGL/egl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace ffgl;

namespace {

// Null when the calling thread has no context. The handle serves just to tell whether the context
// seen in Create is the current one.
void* CurrentGLContext() {
#ifdef _WIN32
    return wglGetCurrentContext();
#else
    return eglGetCurrentContext();
#endif
}

// Larger than any output a host would hand a plugin; guards the allocations against typos.
constexpr int kMaxSide = 16384;

// Texture setup goes through unit 0; the caller's active unit and its binding there come back after.
class ScopedUnitZero {
public:
    // The order matters: the active unit is read before the switch, the texture binding after it,
    // because that query answers for the active unit.
    ScopedUnitZero() {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    }
    // Undoes the constructor in reverse. Restoring the unit first would bind the saved texture to
    // the wrong unit; unit 0 must therefore still be active here.
    ~ScopedUnitZero() {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
        glActiveTexture(static_cast<GLenum>(previousUnit));
    }
    ScopedUnitZero(const ScopedUnitZero&) = delete;
    ScopedUnitZero& operator=(const ScopedUnitZero&) = delete;

private:
    GLint previousUnit = GL_TEXTURE0;
    GLint previousTexture = 0;
};

}  // namespace

// Keeps a pointer, not a copy: the library must outlive the renderer and whatever the renderer is
// moved into.
HostRenderer::HostRenderer(PluginLibrary& lib) : library(&lib) {}

HostRenderer::~HostRenderer() {
    ReleaseOrLeak();
}

// Lets go of everything without requiring the right context. GL names mean something just within
// their own context, so deleting them under another one could hit unrelated objects; in that case
// they are forgotten with a message instead.
void HostRenderer::ReleaseOrLeak() {
    if (!instance && !uploadedInputs && !outputTexture && !outputFramebuffer) return;
    if (glContext && CurrentGLContext() == glContext) {
        Release();
        return;
    }
    std::fprintf(stderr, "HostRenderer: released without its GL context current; instance and GL objects leaked\n");
    instance = nullptr;
    inputs = {};
    uploadedInputs = 0;
    outputTexture = outputFramebuffer = 0;
}

HostRenderer::HostRenderer(HostRenderer&& other) noexcept : library(other.library) {
    MoveFrom(other);
}

HostRenderer& HostRenderer::operator=(HostRenderer&& other) noexcept {
    if (this != &other) {
        ReleaseOrLeak();
        MoveFrom(other);
    }
    return *this;
}

// Takes over everything the source owns; the target must hold nothing by now, or its objects would
// be lost. Handles and counts are zeroed in the source, so its destructor finds nothing to do. The
// frame record and its pointer list are not moved, as FrameRecord fills them again, and neither is
// the upload scratch buffer.
void HostRenderer::MoveFrom(HostRenderer& other) {
    library = other.library;
    glContext = std::exchange(other.glContext, nullptr);
    instance = std::exchange(other.instance, nullptr);
    inputs = std::exchange(other.inputs, {});
    uploadedInputs = std::exchange(other.uploadedInputs, 0);
    inputCount = other.inputCount;
    maxPluginInputs = other.maxPluginInputs;
    outputTexture = std::exchange(other.outputTexture, 0u);
    outputFramebuffer = std::exchange(other.outputFramebuffer, 0u);
    outWidth = other.outWidth;
    outHeight = other.outHeight;
    pad = other.pad;
    options = other.options;
    wantsTime = other.wantsTime;
    lastStateDiff = std::move(other.lastStateDiff);
    framesRendered = other.framesRendered;
    pendingSampleRate = other.pendingSampleRate;
    sent = std::move(other.sent);
    params = std::move(other.params);
    lastEvents = std::move(other.lastEvents);
}

// Builds inputs, output and instance in that order. A failure before the end deletes the GL
// objects made so far, and the instance is still null then, so the object can be destroyed or
// created again.
bool HostRenderer::Create(const Image& input, int outputWidth, int outputHeight, std::string* error, int padTexels) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        DeleteGLObjects();
        return false;
    };
    // A second Create starts over. Afterwards all names are 0, so the early failures below, even
    // the one without a context, have nothing to delete.
    if (instance || uploadedInputs || outputTexture || outputFramebuffer) Release();
    glContext = CurrentGLContext();
    if (!glContext) return fail("no GL context is current");
    if (!library || !library->IsLoaded()) return fail("no plugin loaded");
    if (padTexels < 0 || padTexels > 4096) return fail("padding must be between 0 and 4096 texels");
    pad = padTexels;

    // Errors left by earlier code must not be blamed on our setup.
    while (glGetError() != GL_NO_ERROR) {
    }
    wantsTime = library->Capability(FF_CAP_SET_TIME) == FF_SUPPORTED;
    // Hosts clamp absurd answers; a generator gets no inputs at all, so nothing is uploaded for it.
    maxPluginInputs = static_cast<int>(std::min<FFUInt32>(library->Capability(FF_CAP_MAXIMUM_INPUT_FRAMES), kMaxInputs));
    if (!input.Empty() && maxPluginInputs > 0 && !UploadInput(0, input, error))
        return fail(error ? *error : "input upload failed");
    // Comes before the instance, whose viewport is taken from outWidth and outHeight, which are
    // set here.
    if (!CreateOutput(outputWidth, outputHeight, error)) return fail(error ? *error : "output creation failed");
    inputCount = std::min(uploadedInputs, maxPluginInputs);
    FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(outWidth), static_cast<FFUInt32>(outHeight)};
    instance = library->InstantiateGL(viewport);
    if (!instance) return fail("the plugin failed to instantiate (code 18) on a " + std::to_string(outWidth) + "x" +
                               std::to_string(outHeight) + " viewport");
    framesRendered = 0;
    sent = SentState{};
    lastEvents.clear();
    // The instance's own answers (display names, visibility) start the table that events keep current.
    std::string why;
    // A table that cannot be read is no failure: the renderer goes on with an empty one, and an
    // index with no entry is treated as a plain value.
    if (!ParamTable::Read(*library, instance, &params, &why)) params = ParamTable{};
    return true;
}

// Puts the picture into the slot's texture, premultiplied and bottom row first, and fills in the
// record the plugin sees. Width and height there are the picture's, the hardware sizes include the
// pad: 100x50 with a pad of 28 gives a 128x78 texture. knownOpaque spares the scan for alpha, so
// it must be true just for pictures whose alpha is 255 throughout.
bool HostRenderer::UploadInput(int slot, const Image& input, std::string* error, bool knownOpaque) {
    if (!ValidSlot(slot)) {
        if (error) *error = "input " + std::to_string(slot) + " is beyond the " + std::to_string(kMaxInputs) +
                            " inputs this host supplies";
        return false;
    }
    if (input.Empty() || input.Width() > kMaxSide || input.Height() > kMaxSide) {
        if (error) *error = "input image must be between 1x1 and " + std::to_string(kMaxSide) + " on each side";
        return false;
    }
    const int w = input.Width();
    const int h = input.Height();
    const int hw = w + pad;
    const int hh = h + pad;
    InputSlot& in = inputs[static_cast<size_t>(slot)];
    // A borrowed texture belongs to the caller. Forgetting it here makes a new one be generated
    // below, instead of writing over the caller's pixels.
    if (in.borrowed) in = InputSlot{};

    // An opaque picture is its own premultiplied form, and without a pad the rows can go straight
    // from the picture to the texture, last row first (GL rows run bottom to top): no pass over the
    // pixels on our side. Otherwise one pass premultiplies and flips into the scratch buffer, with
    // the pad above and to the right.
    const bool direct = pad == 0 && (knownOpaque || input.AllOpaque());
    std::vector<std::uint8_t>& texels = uploadScratch;
    if (!direct) {
        texels.resize(static_cast<size_t>(hw) * hh * 4);
        std::uint8_t padTexel[4];
        // The pad colour is given with straight alpha, while the texture holds premultiplied
        // texels. With alpha 0 the pad's colour channels thus come to 0.
        for (int c = 0; c < 3; ++c) padTexel[c] = Image::PremultiplyChannel(options.padColour[c], options.padColour[3]);
        padTexel[3] = options.padColour[3];
        PremultiplyFlipInto(input, padTexel, texels.data(), hw, hh);
    }

    GLint previousUnpack = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpack);
    // With an unpack buffer bound, GL would read the pointers below as offsets into that buffer,
    // not as memory addresses.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const ScopedUnitZero unitZero;
    // A video sends frames of one size, so its texture keeps its storage and gets new texels
    // alone. A change of size allocates again under the same name.
    const bool reuse = in.texture && static_cast<int>(in.record.HardwareWidth) == hw &&
                       static_cast<int>(in.record.HardwareHeight) == hh;
    if (!in.texture) glGenTextures(1, &in.texture);
    glBindTexture(GL_TEXTURE_2D, in.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!reuse) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hw, hh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (direct) {
        // GL cannot flip while uploading, hence one call per row: with h = 3, picture row 0 goes
        // to texture row 2 and picture row 2 to texture row 0.
        for (int y = 0; y < h; ++y)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, h - 1 - y, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, input.Pixel(0, y));
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hw, hh, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpack));
    if (!CheckGL("uploading the input texture", error)) return false;

    in.record.Width = static_cast<FFUInt32>(w);
    in.record.Height = static_cast<FFUInt32>(h);
    in.record.HardwareWidth = static_cast<FFUInt32>(hw);
    in.record.HardwareHeight = static_cast<FFUInt32>(hh);
    in.record.Handle = in.texture;
    // Replacing an earlier slot must not lower the count: a new picture for slot 0 with three
    // slots filled leaves it at 3.
    uploadedInputs = std::max(uploadedInputs, slot + 1);
    return true;
}

// Makes the target or gives it a new size; on a resize the texture and framebuffer names are kept
// and the storage is allocated anew. The draw and read bindings are saved apart because they can
// differ, and binding GL_FRAMEBUFFER changes both.
bool HostRenderer::CreateOutput(int width, int height, std::string* error) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        if (error) *error = "output size must be between 1x1 and " + std::to_string(kMaxSide) + " on each side";
        return false;
    }
    GLint previousDraw = 0, previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);

    if (!outputTexture) glGenTextures(1, &outputTexture);
    {
        const ScopedUnitZero unitZero;
        glBindTexture(GL_TEXTURE_2D, outputTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    if (!outputFramebuffer) glGenFramebuffers(1, &outputFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture, 0);
    // Asked before the old bindings return, since the answer is about the framebuffer bound at
    // that moment.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (!CheckGL("creating the output framebuffer", error)) return false;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        if (error) {
            char buf[96];
            std::snprintf(buf, sizeof(buf), "output framebuffer incomplete (status 0x%04X)", status);
            *error = buf;
        }
        return false;
    }
    outWidth = width;
    outHeight = height;
    return true;
}

// Replaces an input between frames or adds the next one. For a plugin without inputs this succeeds
// and does nothing, so callers need not tell generators apart.
bool HostRenderer::SetInput(int slot, const Image& input, std::string* error, bool knownOpaque) {
    if (!instance) {
        if (error) *error = "renderer not created";
        return false;
    }
    if (maxPluginInputs == 0) return true;
    // Inputs fill in order: a gap would put a null texture into the frame record.
    if (slot > uploadedInputs) {
        if (error) *error = "input " + std::to_string(slot) + " given before input " + std::to_string(uploadedInputs);
        return false;
    }
    const bool added = slot == uploadedInputs;
    if (!UploadInput(slot, input, error, knownOpaque)) return false;
    // A new input counts up to the plugin's maximum, or up to a higher count already set through
    // SetInputCount. With a maximum of 1, a second picture is uploaded but the count stays 1; had
    // the count been raised to 2, a third picture would leave it at 2.
    if (added) inputCount = std::min(uploadedInputs, std::max(maxPluginInputs, inputCount));
    return true;
}

// Uses the caller's texture directly, without a copy. It is never deleted here, so the caller must
// keep it alive until the slot is replaced or the renderer is released. Having no pad, it gets
// equal picture and hardware sizes.
bool HostRenderer::SetInputTexture(int slot, GLuint texture, int width, int height, std::string* error) {
    if (!instance) {
        if (error) *error = "renderer not created";
        return false;
    }
    if (maxPluginInputs == 0) return true;
    if (!ValidSlot(slot) || slot > uploadedInputs) {
        if (error) *error = "input " + std::to_string(slot) + " given before input " + std::to_string(uploadedInputs);
        return false;
    }
    if (!texture || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        if (error) *error = "an input texture needs a name and a size between 1x1 and " + std::to_string(kMaxSide);
        return false;
    }
    InputSlot& in = inputs[static_cast<size_t>(slot)];
    // The slot's own texture would have no owner left once its name is overwritten; a borrowed one
    // is just dropped.
    if (in.texture && !in.borrowed) glDeleteTextures(1, &in.texture);
    in.texture = texture;
    in.borrowed = true;
    in.record.Width = in.record.HardwareWidth = static_cast<FFUInt32>(width);
    in.record.Height = in.record.HardwareHeight = static_cast<FFUInt32>(height);
    in.record.Handle = texture;
    const bool added = slot == uploadedInputs;
    uploadedInputs = std::max(uploadedInputs, slot + 1);
    if (added) inputCount = std::min(uploadedInputs, std::max(maxPluginInputs, inputCount));
    return true;
}

void HostRenderer::SetInputCount(int count) {
    // The upper bound keeps empty slots out of the frame record: with two inputs filled, 5 becomes
    // 2 and -1 becomes 0. The plugin's own maximum is not applied here.
    inputCount = std::clamp(count, 0, uploadedInputs);
}

bool HostRenderer::Resize(int width, int height, std::string* error) {
    if (!instance) {
        if (error) *error = "renderer not created";
        return false;
    }
    // The target is resized first, so that it has the new size when the plugin is told of it.
    if (!CreateOutput(width, height, error)) return false;
    FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width), static_cast<FFUInt32>(height)};
    if (!library->Resize(instance, viewport)) {
        if (error) *error = "the plugin refused the resize (code 23)";
        return false;
    }
    return true;
}

// Reaches the plugin in the next RenderFrame. Of several values set for one index before that, the
// last one counts.
void HostRenderer::SetParameter(FFUInt32 index, float value) {
    sent.pendingValues[index] = value;
}

void HostRenderer::SetParameterText(FFUInt32 index, const std::string& text) {
    sent.pendingTexts[index] = text;
}

void HostRenderer::SetBuffer(FFUInt32 index, std::vector<float> elements) {
    sent.pendingBuffers[index] = std::move(elements);
}

// A held button gets 1 once and stays down until the hold ends. Held before frame 5 and let go
// before frame 8, it gets 1 at frame 5 and 0 at frame 8.
void HostRenderer::SetEventHeld(FFUInt32 index, bool held) {
    if (held)
        sent.eventsHeld.insert(index);
    else
        sent.eventsHeld.erase(index);
}

void HostRenderer::Apply(const ParamAssignment& assignment) {
    if (assignment.isBuffer)
        SetBuffer(assignment.index, assignment.elements);
    else if (assignment.isText)
        SetParameterText(assignment.index, assignment.text);
    else
        SetParameter(assignment.index, assignment.value);
}

// Sends at once and records nothing; the callers note what the plugin accepted.
bool HostRenderer::SendValue(FFUInt32 index, float value, std::string* error) {
    if (library->SetParameter(instance, index, value)) return true;
    if (error) *error = "the plugin refused the value " + std::to_string(value) + " for parameter " +
                        std::to_string(index) + " (code 8)";
    return false;
}

// Turns requests for buttons into presses one frame long. A request of 1, 1, 0, 1 over four frames
// sends 1, then 0, then nothing, then 1 again. Releases go first, or a press made in this call
// would be taken back in the same call.
bool HostRenderer::SendEvents(std::string* error) {
    // A button pressed on the last frame comes up now unless it is held; a new press needs the
    // request to drop to 0 first, as a finger leaves the button.
    for (auto it = sent.eventsDown.begin(); it != sent.eventsDown.end();) {
        if (sent.eventsHeld.count(*it)) {
            ++it;
            continue;
        }
        if (!SendValue(*it, 0.0f, error)) return false;
        it = sent.eventsDown.erase(it);
    }
    // Event values are taken out of pendingValues here. Left in, they would meet the
    // unchanged-value test in SendParameters, and a second press, again 1, would be skipped.
    for (auto it = sent.pendingValues.begin(); it != sent.pendingValues.end();) {
        const ParamInfo* p = params.At(it->first);
        if (!p || !p->IsEvent()) {
            ++it;
            continue;
        }
        const bool pressed = it->second != 0.0f;
        const bool wasPressed = sent.eventRequested[it->first];
        sent.eventRequested[it->first] = pressed;
        // The last test covers a button that is already down through a hold: it needs no second 1.
        if (pressed && !wasPressed && !sent.eventsDown.count(it->first)) {
            if (!SendValue(it->first, 1.0f, error)) return false;
            sent.eventsDown.insert(it->first);
        }
        it = sent.pendingValues.erase(it);
    }
    for (FFUInt32 index : sent.eventsHeld) {
        if (sent.eventsDown.count(index)) continue;
        if (!SendValue(index, 1.0f, error)) return false;
        sent.eventsDown.insert(index);
    }
    return true;
}

// Sends what differs from the last accepted state, so setting the same value before each frame
// costs no plugin call. Buttons go first because that call removes them from pendingValues.
bool HostRenderer::SendParameters(std::string* error) {
    if (!SendEvents(error)) return false;
    for (const auto& [index, value] : sent.pendingValues) {
        const auto last = sent.sentValues.find(index);
        if (last != sent.sentValues.end() && last->second == value) continue;
        if (!SendValue(index, value, error)) return false;
        // A value that changes after the first frame is animated: the status line shows it.
        if (framesRendered > 0) sent.watched.insert(index);
        // Noted after the plugin accepts it. If a later value is refused, the pending ones stay,
        // and the next call skips those already noted here.
        sent.sentValues[index] = value;
    }
    sent.pendingValues.clear();
    for (const auto& [index, text] : sent.pendingTexts) {
        const auto last = sent.sentTexts.find(index);
        if (last != sent.sentTexts.end() && last->second == text) continue;
        if (!library->SetParameterText(instance, index, text)) {
            if (error) *error = "the plugin refused the text for parameter " + std::to_string(index) + " (code 8)";
            return false;
        }
        sent.sentTexts[index] = text;
    }
    sent.pendingTexts.clear();
    for (auto& [index, elements] : sent.pendingBuffers) {
        const ParamInfo* p = params.At(index);
        const FFUInt32 count = p ? p->elementCount : static_cast<FFUInt32>(elements.size());
        // Fits the data to the parameter before the comparison, as the stored copy has been fitted
        // too: for 8 elements, 5 given values get three zeros and 10 lose the last two.
        elements.resize(count, 0.0f);
        const auto last = sent.sentBuffers.find(index);
        if (last != sent.sentBuffers.end() && last->second == elements) continue;
        for (FFUInt32 e = 0; e < count; ++e) {
            if (!library->SetParameterElement(instance, index, e, elements[e])) {
                if (error) *error = "the plugin refused element " + std::to_string(e) + " of buffer parameter " +
                                    std::to_string(index) + " (code 37)";
                return false;
            }
        }
        sent.sentBuffers[index] = std::move(elements);
    }
    sent.pendingBuffers.clear();
    // A rate of 0 means none was set. The rate is noted even when the plugin refuses it, so it is
    // not offered again before each frame.
    if (pendingSampleRate != 0 && pendingSampleRate != sent.sentSampleRate) {
        // Only plugins that read audio care; a refusal is not worth failing the frame over.
        library->SetSampleRate(instance, pendingSampleRate);
        sent.sentSampleRate = pendingSampleRate;
    }
    return true;
}

ProcessOpenGLStruct& HostRenderer::FrameRecord() {
    // Rebuilt on every use: the record points into this object, which may have moved.
    for (int i = 0; i < kMaxInputs; ++i) inputList[static_cast<size_t>(i)] = &inputs[static_cast<size_t>(i)].record;
    // The list has an address for each slot, filled or not; this count tells the plugin how many
    // to use.
    frameRecord.numInputTextures = static_cast<FFUInt32>(inputCount);
    // A generator gets no list at all, as the contract says.
    frameRecord.inputTextures = inputCount ? inputList.data() : nullptr;
    // Tells the plugin which framebuffer is the host's, so it can return there after drawing into
    // its own.
    frameRecord.HostFBO = outputFramebuffer;
    return frameRecord;
}

// Run after a successful process call. Clearing first means a plugin that refuses leaves an empty
// list, not the last frame's events. A parameter whose table entry changed joins those StatusText
// shows.
void HostRenderer::ReadParameterEvents() {
    lastEvents.clear();
    // Plugins that predate code 46 refuse it; that simply means nothing changed.
    auto events = library->ParameterEvents(instance);
    if (!events) return;
    lastEvents = std::move(*events);
    for (const ParamEventStruct& e : lastEvents) {
        if (params.ApplyEvent(*library, instance, e.ParameterNumber, e.eventFlags).Any())
            sent.watched.insert(e.ParameterNumber);
    }
}

// Lists the watched parameters that are visible and not buffers, two spaces apart. "Speed" showing
// "0.50" and "Mix" showing nothing give "Speed 0.50  Mix"; with maxEntries 1 the result is "Speed
// 0.50  ...". The dots appear just when another such parameter is left over.
std::string HostRenderer::StatusText(size_t maxEntries) const {
    std::string out;
    size_t shown = 0;
    for (FFUInt32 index : sent.watched) {
        const ParamInfo* p = params.At(index);
        if (!p || !p->visible || p->IsBuffer()) continue;
        if (shown == maxEntries) {
            out += "  ...";
            break;
        }
        std::string text = library->ParameterDisplay(instance, index).value_or("");
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!out.empty()) out += "  ";
        out += p->displayName + (text.empty() ? "" : " " + text);
        ++shown;
    }
    return out;
}

// Everything the frame depends on is sent before the plugin draws, and a refusal there ends the
// call before drawing. framesRendered rises after success alone, so the number in the error text
// counts from 0.
bool HostRenderer::RenderFrame(const FrameClock& clock, std::string* error) {
    if (!instance) {
        if (error) *error = "renderer not created";
        return false;
    }
    if (!SendParameters(error)) return false;
    if (options.sendBeat && !library->SetBeatInfo(instance, clock.bpm, clock.barPhase)) {
        if (error) *error = "the plugin refused beat info (code 38)";
        return false;
    }
    // Time goes just to plugins that declared support in Create, since a refusal fails the frame.
    if (options.sendTime && wantsTime && !library->SetTime(instance, clock.time)) {
        if (error) *error = "the plugin refused the host time (code 20)";
        return false;
    }

    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
    glViewport(0, 0, outWidth, outHeight);
    // Without the clear, pixels the plugin leaves alone would still show the frame before.
    if (options.clearTarget) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    lastStateDiff.clear();
    GLStateSnapshot before;
    // Captured after the host's own bind, viewport and clear, so that the difference holds the
    // plugin's changes and not ours.
    if (options.checkState) before = GLStateSnapshot::Capture();
    const bool processed = library->ProcessOpenGL(instance, FrameRecord());
    if (options.checkState) lastStateDiff = before.Diff(GLStateSnapshot::Capture());
    if (!processed) {
        if (error) *error = "the plugin's process call (code 17) failed on frame " + std::to_string(framesRendered);
        return false;
    }
    ++framesRendered;
    ReadParameterEvents();
    return true;
}

// Copies the output as the plugin left it, bottom row first, and waits until GL has finished
// drawing. Before a successful Create the picture comes back without being read.
Image HostRenderer::ReadBack() const {
    Image out(outWidth, outHeight);
    if (!outputFramebuffer || out.Empty()) return out;
    GLint previousRead = 0, previousPack = 0, previousAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, outputFramebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // RGBA8 rows are multiples of 4 bytes, so they lie without gaps, as the picture expects. An
    // alignment of 8 left by the caller would stretch a row 3 pixels wide from 12 to 16 bytes and
    // write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // This setting belongs to the bound framebuffer, which is ours, so the caller's needs no
    // restoring.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, outWidth, outHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.Data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPack));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    return out;
}

Image HostRenderer::ReadBackUpright() const {
    Image out = ReadBack();
    out.FlipRows();
    return out;
}

// The instance goes first, while the textures and the framebuffer it was given still exist. Needs
// the context from Create to be current; ReleaseOrLeak is the way in when that is not certain.
void HostRenderer::Release() {
    if (instance) {
        library->DeinstantiateGL(instance);
        instance = nullptr;
    }
    DeleteGLObjects();
    glContext = nullptr;
}

// Also serves Create after a half-finished setup: names still 0 are skipped, and borrowed textures
// are left to their owner. Resetting the names makes a second call harmless.
void HostRenderer::DeleteGLObjects() {
    if (outputFramebuffer) glDeleteFramebuffers(1, &outputFramebuffer);
    outputFramebuffer = 0;
    if (outputTexture) glDeleteTextures(1, &outputTexture);
    outputTexture = 0;
    for (InputSlot& in : inputs) {
        if (in.texture && !in.borrowed) glDeleteTextures(1, &in.texture);
        in = InputSlot{};
    }
    uploadedInputs = 0;
    inputCount = 0;
}
