/*
 * Supplies a second picture stream at whatever size the caller asks for, and goes on supplying
 * pictures after that stream has run out. InputFeed::Next pulls one frame from its source, passes
 * it through ScaleImage and keeps the result in last, which is what the caller receives. Once
 * ended is set the source is left alone and last is handed out again, until SkipTo clears both.
 */
#include "hostkit/InputFeed.h"

#include <algorithm>
#include <cmath>

Image ScaleImage(const Image& in, int width, int height) {
    if (in.Empty() || width < 1 || height < 1) return Image();
    if (in.Width() == width && in.Height() == height) return in;
    Image out(width, height);
    const double sx = static_cast<double>(in.Width()) / width;
    const double sy = static_cast<double>(in.Height()) / height;
    for (int y = 0; y < height; ++y) {
        // Pixel centres map to pixel centres: from 4 rows to 2, sy is 2 and row 0 gives 0.5 * 2 -
        // 0.5 = 0.5, halfway between source rows 0 and 1. The clamp keeps enlargements inside the
        // picture.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(in.Height() - 1));
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, in.Height() - 1);
        const double ty = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(in.Width() - 1));
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, in.Width() - 1);
            const double tx = fx - x0;
            const std::uint8_t* p[4] = {in.Pixel(x0, y0), in.Pixel(x1, y0), in.Pixel(x0, y1), in.Pixel(x1, y1)};
            const double w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
            double alpha = 0.0, rgb[3] = {0.0, 0.0, 0.0};
            for (int i = 0; i < 4; ++i) {
                // Opaque red beside transparent black at equal weights sums to alpha 127.5 and red
                // 255 * 127.5; the division below restores red 255, with alpha 128.
                const double a = p[i][3] * w[i];
                alpha += a;
                for (int c = 0; c < 3; ++c) rgb[c] += p[i][c] * a;
            }
            std::uint8_t* o = out.Pixel(x, y);
            for (int c = 0; c < 3; ++c)
                o[c] = alpha > 0.0 ? static_cast<std::uint8_t>(std::clamp(std::lround(rgb[c] / alpha), 0L, 255L)) : 0;
            o[3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
        }
    }
    return out;
}

BlankSource::BlankSource(int width, int height) {
    info.width = width;
    info.height = height;
    info.endless = true;
    info.description = "no input";
}

bool BlankSource::Next(Image* out, std::string*) {
    *out = Image(info.width, info.height);
    return true;
}

bool InputFeed::SkipTo(std::int64_t frame, std::string* error) {
    ended = false;
    last = Image();
    const SourceInfo& info = source->Info();
    if (!info.endless && info.frameCount > 0 && frame >= info.frameCount) frame = info.frameCount - 1;
    return source->SkipTo(frame, error);
}

bool InputFeed::Next(int width, int height, Image* out, std::string* error) {
    if (!ended) {
        Image frame;
        std::string why;
        if (source->Next(&frame, &why)) {
            last = ScaleImage(frame, width, height);
        } else if (!why.empty()) {
            if (error) *error = why;
            return false;
        } else {
            // A failed read with no message means the end, not an error.
            ended = true;
        }
    }
    if (last.Empty()) {
        if (error) *error = what + " has no frames";
        return false;
    }
    // Once scaled, the held frame already has the size; a resize of the output rescales it.
    if (last.Width() != width || last.Height() != height) last = ScaleImage(last, width, height);
    *out = last;
    return true;
}
