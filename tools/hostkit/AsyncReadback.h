#pragma once

#include "hostkit/Image.h"

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <string>

// Read-back of rendered frames through a ring of two pixel-pack buffers: Queue() starts copying the
// frame just rendered into a buffer and returns at once; Take() hands out the oldest queued frame,
// waiting only for its own copy. A render loop that queues frame N and takes frame N-1 lets the GPU
// copy one frame while the next renders (one frame of latency). The row flip from GL's bottom-up
// order happens in the copy out of the mapped buffer, which is needed anyway.
// Create, use and Release with the same GL context current; the destructor releases only GL-free state.
class AsyncReadback {
public:
    AsyncReadback() = default;
    ~AsyncReadback() = default;
    AsyncReadback(const AsyncReadback&) = delete;
    AsyncReadback& operator=(const AsyncReadback&) = delete;

    // Starts reading colour attachment 0 of framebuffer (width x height); false with a reason if the
    // ring is full (take a frame first) or GL fails. The caller's GL bindings are kept.
    bool Queue(GLuint framebuffer, int width, int height, std::string* error);
    // The oldest queued frame, premultiplied, rows top to bottom; out is reused when its size fits.
    bool Take(Image* out, std::string* error);
    int Pending() const { return pending; }
    static constexpr int kDepth = 2;

    // Deletes the buffers and fences; call with the creating context current.
    void Release();

private:
    struct Slot {
        GLuint buffer = 0;
        size_t capacity = 0;
        GLsync fence = nullptr;
        int width = 0;
        int height = 0;
    };
    std::array<Slot, kDepth> slots{};
    int next = 0;     // slot the next Queue() fills
    int pending = 0;  // queued and not yet taken
};

// The input conversion of the host: straight RGBA rows top to bottom become premultiplied rows bottom
// to top in a hw x hh buffer (hw >= width, hh >= height) whose texels outside the picture get pad
// (already premultiplied). One pass, no per-pixel calls; round(c * a / 255) exactly as
// Image::PremultiplyChannel.
void PremultiplyFlipInto(const Image& input, const std::uint8_t pad[4], std::uint8_t* dst, int hw, int hh);
