/*
 * Learns the empty background of a shot from sample frames, then marks the pixels of a frame that
 * stray too far from it. BuildCleanPlate makes the plate and measures its noise;
 * DifferenceTolerance turns that noise into the distance limit used for every matte. For a frame,
 * the gain from EstimateGain goes into DifferenceMatte, and the same gain with the finished matte
 * can go into UpdatePlate. Frames are read as four bytes per pixel with the fourth ignored, plates
 * as three floats per pixel. No state is kept between calls except in the plate the caller holds.
 */
#include "hostkit/CleanPlate.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// Below this noise level (8-bit levels per channel) a clip counts as clean: synthetic and
// lossless footage would otherwise key on a single level of dither.
constexpr float kNoiseFloor = 4.5f;
// Above this the spread is not noise but a background that moves (a pan, a crowd): it must not
// widen the tolerance until everything agrees with the plate.
constexpr float kNoiseCeiling = 8.0f;
// Ratios are only taken where the plate is bright enough for one level not to swing them, and
// where the frame is neither black nor clipped.
constexpr float kDarkestForGain = 16.0f;
// Enough pixels for a stable median, few enough to stay cheap on large frames.
constexpr int kGainPixels = 40000;

// Partly reorders the caller's vector, so its order is lost afterwards. An even count gives the
// upper of the two middle values, not their mean: {10, 200} yields 200. An empty vector yields 0.
float Median(std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    return values[mid];
}

// Grid spacing that visits roughly the wanted number of pixels. Rounding down gives slightly more
// rather than fewer: 1920x1080 with 40000 wanted is sqrt(51.84) = 7.2, so step 7 and about 42000
// pixels. Small frames get step 1, every pixel.
int SampleStep(int width, int height, int pixels) {
    const double step = std::sqrt(static_cast<double>(width) * height / pixels);
    return std::max(1, static_cast<int>(step));
}

float Luma(const float* p) {
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// Square minimum (erosion) or maximum (dilation) of the given radius, row pass then column pass.
void RankFilter(std::vector<std::uint8_t>* m, int w, int h, int r, bool dilate) {
    // The row pass needs its own buffer, because writing in place would feed already filtered
    // values to the neighbours on the right.
    std::vector<std::uint8_t> tmp(m->size());
    auto pick = [dilate](std::uint8_t a, std::uint8_t b) { return dilate ? std::max(a, b) : std::min(a, b); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = (*m)[static_cast<size_t>(y) * w + x];
            // The window is cut off at the frame edge, so what lies outside never counts and
            // erosion does not eat into a figure that is cut by the border.
            for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k) v = pick(v, (*m)[static_cast<size_t>(y) * w + k]);
            tmp[static_cast<size_t>(y) * w + x] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = tmp[static_cast<size_t>(y) * w + x];
            for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k) v = pick(v, tmp[static_cast<size_t>(k) * w + x]);
            (*m)[static_cast<size_t>(y) * w + x] = v;
        }
}

// Gives every 4-connected piece of pixels equal to `value` that is smaller than minArea (and, with
// interiorOnly, does not touch the border) the other value.
void RemovePieces(std::vector<std::uint8_t>* m, int w, int h, std::uint8_t value, int minArea, bool interiorOnly) {
    // Flood fill from each unvisited pixel in turn; the whole piece must be collected before its
    // area and its contact with the border are known.
    std::vector<std::uint8_t> seen(m->size(), 0);
    std::vector<size_t> piece;
    std::deque<size_t> queue;
    for (size_t start = 0; start < m->size(); ++start) {
        if (seen[start] || (*m)[start] != value) continue;
        piece.clear();
        queue.assign(1, start);
        seen[start] = 1;
        bool border = false;
        while (!queue.empty()) {
            const size_t i = queue.front();
            queue.pop_front();
            piece.push_back(i);
            const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            border = border || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const size_t j = static_cast<size_t>(ny[k]) * w + nx[k];
                if (seen[j] || (*m)[j] != value) continue;
                // Marked when queued, not when taken out, so a pixel reached from two neighbours
                // enters the piece once and the area stays exact.
                seen[j] = 1;
                queue.push_back(j);
            }
        }
        if (static_cast<int>(piece.size()) >= minArea || (interiorOnly && border)) continue;
        for (size_t i : piece) (*m)[i] = value ? 0 : 255;
    }
}

}  // namespace

// An empty plate or a frame of another size gives the neutral gain of 1. The tolerance is a
// distance over the three channels in 8-bit levels, and is applied only in the second pass.
PlateGain EstimateGain(const Image& frame, const CleanPlate& plate, float tolerance) {
    PlateGain gain;
    if (plate.Empty() || frame.Width() != plate.width || frame.Height() != plate.height) return gain;
    const int step = SampleStep(plate.width, plate.height, kGainPixels);
    std::vector<float> ratios[3];
    auto collect = [&](const PlateGain* first) {
        for (auto& r : ratios) r.clear();
        for (int y = step / 2; y < plate.height; y += step)
            for (int x = step / 2; x < plate.width; x += step) {
                const size_t i = static_cast<size_t>(y) * plate.width + x;
                const std::uint8_t* f = frame.Data() + i * 4;
                const float* p = plate.At(i);
                if (first) {
                    float d2 = 0.0f;
                    for (int c = 0; c < 3; ++c) {
                        const float d = f[c] - first->rgb[c] * p[c];
                        d2 += d * d;
                    }
                    if (d2 > tolerance * tolerance) continue;
                }
                // Each channel is judged alone, so the three lists can differ in length. A channel
                // clipped at 255 would give too low a ratio, since its true brightness is unknown.
                for (int c = 0; c < 3; ++c)
                    if (p[c] >= kDarkestForGain && f[c] > 0 && f[c] < 255) ratios[c].push_back(f[c] / p[c]);
            }
    };
    collect(nullptr);
    PlateGain rough;
    // The clamp keeps gains well away from zero, which matters because BuildCleanPlate and
    // UpdatePlate divide by them.
    for (int c = 0; c < 3; ++c)
        rough.rgb[c] = ratios[c].size() < 16 ? 1.0f : std::clamp(Median(ratios[c]), 0.2f, 5.0f);
    collect(&rough);
    // One percent of the grid, at least 16. At 1920x1080 with step 7 that is 274 * 154 / 100 = 421
    // ratios; a channel with fewer keeps its rough gain.
    const size_t enough = std::max<size_t>(16, static_cast<size_t>(plate.width / step) * (plate.height / step) / 100);
    for (int c = 0; c < 3; ++c)
        gain.rgb[c] = ratios[c].size() < enough ? rough.rgb[c] : std::clamp(Median(ratios[c]), 0.2f, 5.0f);
    return gain;
}

// The threshold is a squared distance, hence the root. With the default 16 the factor is 4, so the
// clamped noise gives a limit between 18 and 32 levels.
float DifferenceTolerance(const CleanPlate& plate, double threshold) {
    return static_cast<float>(std::sqrt(threshold)) * std::clamp(plate.noise, kNoiseFloor, kNoiseCeiling);
}

// On failure the plate is left untouched. Its fields are filled in order: the colours, then the
// noise measured against them, then the unsteady share, which needs a tolerance made from that
// noise.
bool BuildCleanPlate(const std::vector<Image>& samples, const DifferenceSettings& settings, CleanPlate* plate,
                     std::string* error) {
    if (samples.empty() || samples[0].Empty()) {
        if (error) *error = "no frames to learn the background from";
        return false;
    }
    const int w = samples[0].Width(), h = samples[0].Height();
    for (const Image& s : samples) {
        if (s.Width() != w || s.Height() != h) {
            if (error) *error = "the frames to learn the background from differ in size";
            return false;
        }
    }
    const size_t n = samples.size();
    const size_t pixels = static_cast<size_t>(w) * h;
    CleanPlate first;
    first.width = w;
    first.height = h;
    first.rgb.resize(pixels * 3);
    std::vector<float> values(n);
    for (size_t i = 0; i < pixels * 3; ++i) {
        // Maps a plate index to a frame byte, skipping the fourth byte of each pixel: i = 4 gives
        // 1 * 4 + 1 = 5, the second pixel's second channel.
        const size_t byte = i / 3 * 4 + i % 3;
        for (size_t s = 0; s < n; ++s) values[s] = samples[s].Data()[byte];
        first.rgb[i] = Median(values);
    }
    // A generous tolerance for the gains: the plate's noise is not known yet.
    std::vector<PlateGain> gains(n);
    for (size_t s = 0; s < n; ++s) gains[s] = EstimateGain(samples[s], first, 24.0f);
    *plate = first;
    for (size_t i = 0; i < pixels * 3; ++i) {
        const size_t byte = i / 3 * 4 + i % 3;
        // Brings the samples to a common exposure: 60 at gain 0.5 and 120 at gain 1 both count as
        // 120.
        for (size_t s = 0; s < n; ++s) values[s] = samples[s].Data()[byte] / gains[s].rgb[i % 3];
        // Dividing by a gain below 1 can exceed the 8-bit range, so the result is capped.
        plate->rgb[i] = std::min(255.0f, Median(values));
    }
    plate->samples = static_cast<int>(n);

    // Noise: the typical distance of a sample from the plate at a pixel, over the pixels; a robust
    // spread, so passers-by do not count.
    const int step = SampleStep(w, h, kGainPixels / 4);
    std::vector<float> spread, deviations(n);
    std::vector<size_t> probed;
    for (int y = step / 2; y < h; y += step)
        for (int x = step / 2; x < w; x += step) {
            const size_t i = static_cast<size_t>(y) * w + x;
            for (size_t s = 0; s < n; ++s) {
                const std::uint8_t* f = samples[s].Data() + i * 4;
                float d = 0.0f;
                for (int c = 0; c < 3; ++c) d += std::fabs(f[c] / gains[s].rgb[c] - plate->At(i)[c]);
                deviations[s] = d / 3.0f;
            }
            spread.push_back(Median(deviations));
            probed.push_back(i);
        }
    // The factor 1.4826 scales a median absolute deviation to the standard deviation of normally
    // distributed noise. Fewer than three samples give no useful spread, so the noise stays 0 and
    // DifferenceTolerance falls back to its floor.
    plate->noise = n < 3 ? 0.0f : 1.4826f * Median(spread);

    const float tolerance = DifferenceTolerance(*plate, settings.threshold);
    size_t unsteady = 0;
    if (n >= 3) {
        for (size_t i : probed) {
            size_t agree = 0;
            for (size_t s = 0; s < n; ++s) {
                const std::uint8_t* f = samples[s].Data() + i * 4;
                float d2 = 0.0f;
                for (int c = 0; c < 3; ++c) {
                    const float d = f[c] - gains[s].rgb[c] * plate->At(i)[c];
                    d2 += d * d;
                }
                agree += d2 <= tolerance * tolerance;
            }
            // Exactly half agreeing still counts as steady: of four samples, two are enough and
            // one is not.
            unsteady += 2 * agree < n;
        }
    }
    plate->unsteadyShare = probed.empty() ? 0.0 : static_cast<double>(unsteady) / probed.size();
    return true;
}

// The noise stays 0, so the tolerance comes from the noise floor.
CleanPlate PlateFromPicture(const Image& picture) {
    CleanPlate plate;
    plate.width = picture.Width();
    plate.height = picture.Height();
    plate.rgb.resize(static_cast<size_t>(plate.width) * plate.height * 3);
    for (size_t i = 0; i < plate.rgb.size(); ++i) plate.rgb[i] = picture.Data()[i / 3 * 4 + i % 3];
    plate.samples = 1;
    return plate;
}

void DifferenceMatte(const Image& frame, const CleanPlate& plate, const PlateGain& gain, const DifferenceSettings& s,
                     std::vector<std::uint8_t>* matte) {
    const size_t pixels = static_cast<size_t>(plate.width) * plate.height;
    // Cleared first, so a frame of the wrong size yields an all-background matte of the plate's
    // size.
    matte->assign(pixels, 0);
    if (frame.Width() != plate.width || frame.Height() != plate.height) return;
    const float tolerance = DifferenceTolerance(plate, s.threshold);
    for (size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* f = frame.Data() + i * 4;
        float bg[3], fg[3];
        float d2 = 0.0f;
        for (int c = 0; c < 3; ++c) {
            // The gain is applied to the plate rather than taken out of the frame, so the distance
            // is in the frame's own levels.
            bg[c] = gain.rgb[c] * plate.At(i)[c];
            fg[c] = f[c];
            const float d = fg[c] - bg[c];
            d2 += d * d;
        }
        if (d2 <= tolerance * tolerance) continue;
        if (s.dropShadows) {
            // A shadow darkens the background and keeps its colour: the brightness falls, the
            // chromaticity stays. Not below half the brightness, where dark clothes on a grey
            // ground would pass for one.
            const float lf = Luma(fg), lb = Luma(bg);
            const float sf = fg[0] + fg[1] + fg[2], sb = bg[0] + bg[1] + bg[2];
            // The lower limit on lb also keeps sb above zero for the division below. Over a
            // background of 100, 100, 100, a pixel of 60, 60, 60 has equal colour shares and is
            // dropped as shadow; 60, 50, 40 differs by 0.13 in all and stays.
            if (lb > 24.0f && lf > 0.45f * lb && lf < lb && sf > 0.0f) {
                float chroma = 0.0f;
                for (int c = 0; c < 3; ++c) chroma += std::fabs(fg[c] / sf - bg[c] / sb);
                if (chroma < 0.05f) continue;
            }
        }
        (*matte)[i] = 255;
    }
    CleanMatte(matte, plate.width, plate.height, s.clean);
}

int SmallestPiece(int width, int height, int radius) {
    if (radius <= 0) return 0;
    const int side = 2 * radius + 1;
    // For radius 1, a 1920x1080 frame gives max(27, 414) = 414, while a 100x100 frame gives 27.
    // The wide type keeps the product from overflowing.
    return std::max(3 * side * side, static_cast<int>(static_cast<long long>(width) * height / 5000));
}

void CleanMatte(std::vector<std::uint8_t>* matte, int width, int height, int radius) {
    if (radius <= 0 || matte->size() != static_cast<size_t>(width) * height) return;
    const int smallest = SmallestPiece(width, height, radius);
    RankFilter(matte, width, height, radius, false);
    RankFilter(matte, width, height, radius, true);
    // Must come before the closing, which could otherwise join leftover specks to each other or to
    // the figure. Pieces at the border are removed too.
    RemovePieces(matte, width, height, 255, smallest, false);
    RankFilter(matte, width, height, radius, true);
    RankFilter(matte, width, height, radius, false);
    // Background touching the border is never a hole, whatever its size; enclosed gaps of 4 *
    // smallest or more, such as between an arm and the body, stay open.
    RemovePieces(matte, width, height, 0, 4 * smallest, true);
}

void UpdatePlate(const Image& frame, const PlateGain& gain, const std::vector<std::uint8_t>& matte, float rate,
                 CleanPlate* plate) {
    const size_t pixels = static_cast<size_t>(plate->width) * plate->height;
    if (frame.Width() != plate->width || frame.Height() != plate->height || matte.size() != pixels) return;
    for (size_t i = 0; i < pixels; ++i) {
        // Pixels marked as the person are not learned, so someone standing still does not fade
        // into the plate.
        if (matte[i]) continue;
        for (int c = 0; c < 3; ++c) {
            float& p = plate->rgb[i * 3 + c];
            // Dividing by the gain keeps a change of exposure out of the plate. With rate 0.1,
            // gain 0.5 and a frame value of 60, a plate value of 100 moves towards 120 and becomes
            // 102.
            p += rate * (frame.Data()[i * 4 + c] / gain.rgb[c] - p);
        }
    }
}
