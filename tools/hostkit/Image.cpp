#include "hostkit/Image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Image::Image(int w, int h) : width(w > 0 ? w : 0), height(h > 0 ? h : 0) {
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
}

bool Image::ReadPng(const std::string& path, Image* out, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error) *error = "cannot open image '" + path + "': " + std::strerror(errno);
        return false;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* data = stbi_load_from_file(file, &w, &h, &channels, 4);
    std::fclose(file);
    if (!data) {
        const char* why = stbi_failure_reason();
        if (error) *error = "cannot decode '" + path + "' as PNG: " + (why ? why : "unknown reason");
        return false;
    }
    Image img(w, h);
    std::memcpy(img.pixels.data(), data, img.pixels.size());
    stbi_image_free(data);
    *out = std::move(img);
    return true;
}

bool Image::WritePng(const std::string& path, std::string* error) const {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (Empty()) return fail("refusing to write an empty image to '" + path + "'");
    std::vector<unsigned char> encoded;
    if (!stbi_write_png_to_func(AppendBytes, &encoded, width, height, 4, pixels.data(), width * 4))
        return fail("could not encode PNG for '" + path + "'");

    // The temporary file lives in the target's folder so the rename cannot cross file systems.
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = dir + "." + base + ".tmp" + std::to_string(getpid());

    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return fail("cannot write '" + path + "': " + std::strerror(errno));
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(temp.c_str());
        return fail("cannot write '" + path + "': " + std::strerror(written ? errno : writeErrno));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameErrno = errno;
        std::remove(temp.c_str());
        return fail("cannot move the finished PNG to '" + path + "': " + std::strerror(renameErrno));
    }
    return true;
}

void Image::FlipRows() {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* top = pixels.data() + static_cast<size_t>(y) * rowBytes;
        std::uint8_t* bottom = pixels.data() + static_cast<size_t>(height - 1 - y) * rowBytes;
        std::memcpy(row.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row.data(), rowBytes);
    }
}

std::uint8_t Image::PremultiplyChannel(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(c) * a + 127u) / 255u);
}

std::uint8_t Image::UnpremultiplyChannel(std::uint8_t c, std::uint8_t a) {
    if (a == 0) return 0;
    const unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
}

void Image::Premultiply() {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        for (int c = 0; c < 3; ++c) pixels[i + c] = PremultiplyChannel(pixels[i + c], a);
    }
}

void Image::Unpremultiply() {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        for (int c = 0; c < 3; ++c) pixels[i + c] = UnpremultiplyChannel(pixels[i + c], a);
    }
}

Image Image::Premultiplied() const {
    Image copy = *this;
    copy.Premultiply();
    return copy;
}

Image Image::Unpremultiplied() const {
    Image copy = *this;
    copy.Unpremultiply();
    return copy;
}
