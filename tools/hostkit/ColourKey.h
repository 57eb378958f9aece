#pragma once

#include "hostkit/Image.h"

#include <cstdint>
#include <vector>

// A key of our own rather than ffmpeg's chromakey or colorkey: those measure a fixed distance
// from one colour, so the darker and paler parts of a real, unevenly lit screen stay as a haze,
// and a sampled screen colour can lie close enough to skin to cut it away.
//
// For a key colour with a dominant channel (green, blue, a sampled screen) this is a colour
// difference: how far a pixel's key channel stands above the larger of the other two, relative to
// its brightness, against the same measure of the screen. That measure stays with the screen in
// its shadows and highlights, and is below zero for skin, hair and most clothes. A named colour
// (key:green) is measured against the screen the frame shows itself: the median of its pixels of
// that hue. Colours without a dominant channel fall back to a distance in chroma, as chromakey
// measures it. Despill then takes the key channel down to the larger of the others, so the
// screen's light on the person's edges does not stay as a fringe.
struct ColourKeySettings {
    std::uint8_t colour[3] = {0, 255, 0};
    bool measureScreen = false;  // measure the screen in each frame (a named colour)
    double similarity = 0.25;    // how far from the screen still keys out fully
    double blend = 0.05;         // the soft edge beyond it
};

class ColourKey {
public:
    explicit ColourKey(const ColourKeySettings& settings);

    // 0 on the screen, 255 on the person, soft between.
    void Matte(const Image& frame, std::vector<std::uint8_t>* matte) const;
    // Limits the key channel to the larger of the other two, where there is a dominant channel.
    void Despill(Image* frame) const;
    bool ByDifference() const { return dominant >= 0; }

private:
    float Screenness(const std::uint8_t* p) const;

    ColourKeySettings settings;
    int dominant = -1;  // the key colour's dominant channel, or -1 for the chroma distance
    float keyScreenness = 0.0f;
};
