/*
 * Copies rendered frames out of the GPU through a ring of pixel-pack buffers, and converts
 * straight-alpha images into premultiplied, bottom-up texel rows. Queue issues the read into the
 * slot at next and fences it; Take counts pending back from next to find the oldest slot, waits on
 * its fence, maps the buffer and copies the rows out in reverse. Only a successful Queue advances
 * the ring, and a frame leaves it as soon as Take picks its slot. PremultiplyFlipInto is plain CPU
 * work and shares no state with the ring.
 */
#include "hostkit/AsyncReadback.h"

#include <cstring>

#include "hostkit/GLContextBase.h"

namespace {

// The caller's pack state comes back after our reads.
class ScopedPackState {
public:
    ScopedPackState() {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    }
    ~ScopedPackState() {
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
    ScopedPackState(const ScopedPackState&) = delete;
    ScopedPackState& operator=(const ScopedPackState&) = delete;

private:
    GLint read = 0;
    GLint pack = 0;
    GLint alignment = 4;
};

// Adding 127 before the division rounds to nearest: c = 1 gives 0 at a = 127 (254 / 255) and 1 at
// a = 128 (255 / 255).
inline std::uint8_t Premultiply(unsigned c, unsigned a) {
    return static_cast<std::uint8_t>((c * a + 127u) / 255u);
}

}  // namespace

bool AsyncReadback::Queue(GLuint framebuffer, int width, int height, std::string* error) {
    if (pending >= kDepth) {
        if (error) *error = "read-back ring is full";
        return false;
    }
    if (width < 1 || height < 1) {
        if (error) *error = "read-back of an empty frame";
        return false;
    }
    // Errors left by earlier GL calls are drained first, so the check after the read reports only
    // what happens here.
    while (glGetError() != GL_NO_ERROR) {
    }
    Slot& slot = slots[static_cast<size_t>(next)];
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Must be constructed before the first bind below, or it would save our bindings instead of
    // the caller's. It restores them on each return path.
    const ScopedPackState keep;
    if (!slot.buffer) glGenBuffers(1, &slot.buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    // Storage is replaced on any size change, also a smaller one, so capacity stays the exact
    // frame size that Take maps.
    if (slot.capacity != bytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
        slot.capacity = bytes;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // With a pack buffer bound, the last argument is an offset into that buffer: nullptr means its
    // first byte.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // A Queue that failed after this point leaves its fence in the slot, so it is deleted before
    // being overwritten.
    if (slot.fence) glDeleteSync(slot.fence);
    slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Starts the copy now instead of at the next flush.
    glFlush();
    if (!CheckGL("queueing the frame read-back", error)) {
        // Zero never equals a real frame size, so the next Queue allocates storage again. next and
        // pending stay as they were, and the same slot is retried.
        slot.capacity = 0;
        return false;
    }
    slot.width = width;
    slot.height = height;
    next = (next + 1) % kDepth;
    ++pending;
    return true;
}

bool AsyncReadback::Take(Image* out, std::string* error) {
    if (pending == 0) {
        if (error) *error = "no frame queued for read-back";
        return false;
    }
    // Adding kDepth keeps the left operand from going negative: next = 0 with one frame pending
    // gives (0 - 1 + 2) % 2 = slot 1.
    Slot& slot = slots[static_cast<size_t>((next - pending + kDepth) % kDepth)];
    // The frame counts as taken even if mapping fails below, so the following Take moves on to the
    // next one.
    --pending;
    if (slot.fence) {
        // Waits for this frame's copy only; a later frame may still be rendering.
        glClientWaitSync(slot.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
        glDeleteSync(slot.fence);
        slot.fence = nullptr;
    }
    if (out->Width() != slot.width || out->Height() != slot.height) *out = Image(slot.width, slot.height);
    const ScopedPackState keep;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    const size_t rowBytes = static_cast<size_t>(slot.width) * 4;
    const auto* mapped = static_cast<const std::uint8_t*>(
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(slot.capacity), GL_MAP_READ_BIT));
    if (!mapped) {
        if (CheckGL("mapping the read-back buffer", error) && error) *error = "mapping the read-back buffer failed";
        return false;
    }
    // Buffer row 0 is the bottom of the picture: with height 3, output row 0 comes from buffer row
    // 2.
    for (int y = 0; y < slot.height; ++y)
        std::memcpy(out->Data() + static_cast<size_t>(y) * rowBytes,
                    mapped + static_cast<size_t>(slot.height - 1 - y) * rowBytes, rowBytes);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    return CheckGL("reading the frame back", error);
}

void AsyncReadback::Release() {
    for (Slot& slot : slots) {
        if (slot.fence) glDeleteSync(slot.fence);
        if (slot.buffer) glDeleteBuffers(1, &slot.buffer);
        slot = Slot{};
    }
    next = 0;
    pending = 0;
}

void PremultiplyFlipInto(const Image& input, const std::uint8_t pad[4], std::uint8_t* dst, int hw, int hh) {
    const int w = input.Width();
    const int h = input.Height();
    // Packed so that on a little-endian CPU the bytes land in memory in the order pad[0] to
    // pad[3].
    const std::uint32_t padTexel = static_cast<std::uint32_t>(pad[0]) | static_cast<std::uint32_t>(pad[1]) << 8 |
                                   static_cast<std::uint32_t>(pad[2]) << 16 | static_cast<std::uint32_t>(pad[3]) << 24;
    auto fillPad = [&](std::uint8_t* p, int count) {
        for (int i = 0; i < count; ++i) std::memcpy(p + static_cast<size_t>(i) * 4, &padTexel, 4);
    };
    for (int y = 0; y < hh; ++y) {
        std::uint8_t* row = dst + static_cast<size_t>(y) * hw * 4;
        // Rows past the picture lie above its top edge, as dst runs bottom to top: with h = 2 and
        // hh = 4, rows 0 and 1 take input rows 1 and 0, and rows 2 and 3 are padding.
        if (y >= h) {
            fillPad(row, hw);
            continue;
        }
        const std::uint8_t* src = input.Pixel(0, h - 1 - y);
        // Opaque and fully transparent texels, the usual ones, need no arithmetic.
        for (int x = 0; x < w; ++x, src += 4, row += 4) {
            const unsigned a = src[3];
            if (a == 255u) {
                std::memcpy(row, src, 4);
            } else if (a == 0u) {
                std::memset(row, 0, 4);
            } else {
                row[0] = Premultiply(src[0], a);
                row[1] = Premultiply(src[1], a);
                row[2] = Premultiply(src[2], a);
                row[3] = static_cast<std::uint8_t>(a);
            }
        }
        // row has moved w texels along by now, so this fills just the rest of the line, or nothing
        // when hw equals w.
        fillPad(row, hw - w);
    }
}
