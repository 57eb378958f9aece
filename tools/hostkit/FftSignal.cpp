/*
 * Turns a text such as sine:440,1000 into a list of tones, and that list into a spectrum with 1.0
 * in each tone's bin and 0 elsewhere.
 */
#include "hostkit/FftSignal.h"

#include <cmath>
#include <cstdlib>

bool FftSignal::Parse(const std::string& text, FftSignal* out, std::string* error) {
    auto fail = [&]() {
        if (error) *error = "bad --fft '" + text + "': expected sine:FREQ[,FREQ...] with frequencies in Hz, e.g. sine:440";
        return false;
    };
    const std::string prefix = "sine:";
    if (text.rfind(prefix, 0) != 0) return fail();
    FftSignal signal;
    size_t pos = prefix.size();
    // The <= lets the empty item after a trailing comma, or after a bare "sine:", reach the check
    // below and be rejected.
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char* end = nullptr;
        const double hz = std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size() || !std::isfinite(hz) || hz < 0.0) return fail();
        signal.tones.push_back(hz);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    *out = signal;
    return true;
}

std::vector<float> FftSignal::Spectrum(unsigned bins, unsigned sampleRate) const {
    std::vector<float> out(bins, 0.0f);
    if (bins == 0 || sampleRate == 0) return out;
    const double nyquist = sampleRate / 2.0;
    for (double hz : tones) {
        // Tones at or above the Nyquist frequency cannot be sampled and leave no trace.
        if (hz >= nyquist) continue;
        // 440 Hz at a 48000 Hz rate with 1024 bins: 440 / 24000 * 1024 = 18.77, so bin 18. Tones
        // sharing a bin still give 1.
        const auto bin = static_cast<unsigned>(std::floor(hz / nyquist * bins));
        out[bin < bins ? bin : bins - 1] = 1.0f;
    }
    return out;
}
