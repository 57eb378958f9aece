#pragma once

#include "hostkit/Image.h"

#include <cstdint>
#include <string>
#include <vector>

// The empty background of a fixed camera, and where a frame differs from it: the person.
// The plate is a per-pixel median of frames sampled across the clip; each frame is compared with
// it after a global gain (exposure, a light cue) has been taken out.
struct CleanPlate {
    int width = 0, height = 0;
    std::vector<float> rgb;  // width * height * 3, in 8-bit levels
    float noise = 0.0f;      // how far a background pixel strays from the plate in a typical frame
    // Share of the pixels where fewer than half the samples agree with the plate: the background
    // there was never still (a moving camera, a crowd that never leaves).
    double unsteadyShare = 0.0;
    int samples = 0;

    bool Empty() const { return rgb.empty(); }
    const float* At(size_t pixel) const { return rgb.data() + pixel * 3; }
};

// A gain per channel: frame ~ gain * plate on the background.
struct PlateGain {
    float rgb[3] = {1.0f, 1.0f, 1.0f};
};

struct DifferenceSettings {
    double threshold = 16.0;  // squared distance, in units of the plate's noise, that counts as the person
    bool dropShadows = true;
    int clean = 1;            // radius of the clean-up; 0 leaves the raw difference
};

// The median of equally sized samples (at least one). Each sample is divided by its gain against
// a first median before the second, so that samples taken before and after an exposure change
// agree with each other.
bool BuildCleanPlate(const std::vector<Image>& samples, const DifferenceSettings& settings, CleanPlate* plate,
                     std::string* error);
// A picture of the empty background as the plate.
CleanPlate PlateFromPicture(const Image& picture);

// The frame's gain against the plate: a median of the ratios, taken again on the pixels that
// agree with the first estimate, so that a person covering part of the frame does not move it.
PlateGain EstimateGain(const Image& frame, const CleanPlate& plate, float tolerance);

// The distance a pixel must stray from the gained plate to count as the person.
float DifferenceTolerance(const CleanPlate& plate, double threshold);

// 255 where frame shows the person, 0 elsewhere.
void DifferenceMatte(const Image& frame, const CleanPlate& plate, const PlateGain& gain, const DifferenceSettings& s,
                     std::vector<std::uint8_t>* matte);

// Removes specks and fills holes in a 0/255 matte: an opening of the radius, then every piece
// smaller than the smallest person-sized piece goes, then a closing, then small holes are filled.
void CleanMatte(std::vector<std::uint8_t>* matte, int width, int height, int radius);
// The smallest piece the clean-up keeps, in pixels.
int SmallestPiece(int width, int height, int radius);

// Moves the plate towards the frame (seen through its gain) where the matte is background; rate is
// the share of the way taken, from 0 to 1.
void UpdatePlate(const Image& frame, const PlateGain& gain, const std::vector<std::uint8_t>& matte, float rate,
                 CleanPlate* plate);
