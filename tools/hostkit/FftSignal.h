#pragma once

#include <string>
#include <vector>

// A generated test signal for buffer parameters that hold an audio spectrum: "sine:440" or
// "sine:440,1000" gives pure tones. The spectrum has the buffer's element count of linear bins
// from 0 Hz to half the sample rate; each tone puts magnitude 1 into the bin that holds its
// frequency (bin = floor(f / (rate / 2) * bins)) and every other bin is 0.
struct FftSignal {
    std::vector<double> tones;  // Hz

    static bool Parse(const std::string& text, FftSignal* out, std::string* error);
    std::vector<float> Spectrum(unsigned bins, unsigned sampleRate) const;
};
