/*
 * Converts a source to a constant frame rate by pulling input frames forward until the next one
 * belongs to a later output frame. The picture being shown sits in held, and one picture read too
 * early waits in ahead. The counter next numbers output frames while shown numbers input frames,
 * and SkipTo() must reset both together with the look-ahead state.
 */
#include "hostkit/ResampledSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

ResampledSource::ResampledSource(std::unique_ptr<FrameSource> source, double rate)
    : inner(std::move(source)), fps(rate) {
    const SourceInfo& in = inner->Info();
    info.width = in.width;
    info.height = in.height;
    info.fps = fps;
    info.endless = in.endless;
    // A known length stays at least one output frame, so a very short clip does not vanish at a
    // low rate.
    if (in.frameCount > 0) info.frameCount = std::max<std::int64_t>(1, std::llround(in.EndSeconds() * fps));
    char rateText[32];
    std::snprintf(rateText, sizeof(rateText), "%.10g", fps);
    info.description = in.description + ", resampled to " + rateText + " fps";
}

std::int64_t ResampledSource::RoundedFrame(const SourceInfo& in, double fps, std::int64_t inputFrame) {
    // Integer products first, so that an exact half (0.1 s at 5 fps) stays exact before rounding.
    double units;
    if (!in.timestamps.empty() && inputFrame < static_cast<std::int64_t>(in.timestamps.size())) {
        units = static_cast<double>(in.timestamps[static_cast<size_t>(inputFrame)]) * in.timeBaseNum * fps /
                in.timeBaseDen;
    } else {
        // Frames beyond the timestamp table are placed by the constant rate, 30 when none is
        // known. Input frame 3 at 30 fps going to 5 fps gives 3 * 5 / 30 = 0.5, which rounds to
        // output frame 1.
        units = static_cast<double>(inputFrame) * fps / (in.fps > 0.0 ? in.fps : 30.0);
    }
    return static_cast<std::int64_t>(std::llround(units));
}

// Walks up from input frame 0 and stops at the first frame that rounds past n, so it relies on
// times that do not go backwards. From 30 to 15 fps, inputs 1 and 2 both round to output 1, and
// output 1 shows input 2.
std::int64_t ResampledSource::InputFrameAt(const SourceInfo& in, double fps, std::int64_t n) {
    std::int64_t k = 0;
    while ((in.frameCount < 0 || k + 1 < in.frameCount) && RoundedFrame(in, fps, k + 1) <= n) ++k;
    return k;
}

bool ResampledSource::SkipTo(std::int64_t frame, std::string* error) {
    const std::int64_t first = frame > 0 ? InputFrameAt(inner->Info(), fps, frame) : 0;
    next = frame > 0 ? frame : 0;
    // held does not contain frame first yet, so shown stays one behind and the following Next()
    // has to read it.
    shown = first - 1;
    haveAhead = false;
    innerEnded = false;
    return inner->SkipTo(first, error);
}

bool ResampledSource::ReadAhead(std::string* error) {
    if (haveAhead || innerEnded) return true;
    std::string why;
    if (inner->Next(&ahead, &why)) {
        haveAhead = true;
        return true;
    }
    innerEnded = true;
    // An empty message means the input simply ended; only a message makes it a failure.
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    return true;
}

bool ResampledSource::Next(Image* out, std::string* error) {
    if (info.frameCount >= 0 && next >= info.frameCount) return false;
    const std::int64_t n = next;
    // Take every input frame that belongs to this output frame or an earlier one; the last wins.
    for (;;) {
        if (!ReadAhead(error)) return false;
        // ahead holds input frame shown + 1. If it is not due yet it stays there for a later call,
        // and held is repeated. The first picture is taken whatever its time, since there is
        // nothing else to show.
        if (!haveAhead || (shown >= 0 && RoundedFrame(inner->Info(), fps, shown + 1) > n)) break;
        std::swap(held, ahead);
        haveAhead = false;
        ++shown;
    }
    if (shown < 0) return false;  // the input had no frame at all
    *out = held;
    ++next;
    return true;
}
