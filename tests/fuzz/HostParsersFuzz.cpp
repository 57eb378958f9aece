// The host tool's parsers under a fuzzer: preset JSON, parameter values (with spectrum signals),
// picture headers, ffprobe's output and buffer files. Each target takes one input of bytes, as a
// libFuzzer entry point would; the driver below mutates a small seed corpus with a fixed seed for a
// fixed number of inputs, so a run is bounded and repeatable. The sanitizer build runs it (ctest
// label "fuzz"): any memory fault, undefined behaviour or broken promise of a parser (a preset that
// does not read back, a picture above the size limit, more buffer elements than the buffer has) ends
// the run, with the input that caused it left in the working folder. A standard exception that
// leaves a parser is reported and counted, not a fault: fxhost catches those at its top level and
// exits with their message.
//
//   fx_fuzz_host_parsers [TARGET|all] [INPUTS PER TARGET]     or     fx_fuzz_host_parsers TARGET --replay FILE
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "hostkit/FftSignal.h"
#include "hostkit/Image.h"
#include "hostkit/ParamTable.h"
#include "hostkit/Preset.h"
#include "hostkit/VideoProbe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Text(const std::uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Files the targets hand to the parsers, in a folder of this run's own.
std::string WorkDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/fx_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

void WriteFile(const std::string& path, const std::uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Every kind of parameter a plugin can offer, built by hand as the host tool's tests do.
const ParamTable& Table() {
    static const ParamTable table = [] {
        std::vector<ParamInfo> params(7);
        const char* names[] = {"Size", "Mode", "Invert", "Flash", "Steps", "Caption", "Spectrum"};
        const ffgl::FFUInt32 types[] = {ffgl::FF_TYPE_STANDARD, ffgl::FF_TYPE_OPTION, ffgl::FF_TYPE_BOOLEAN,
                                        ffgl::FF_TYPE_EVENT,    ffgl::FF_TYPE_INTEGER, ffgl::FF_TYPE_TEXT,
                                        ffgl::FF_TYPE_BUFFER};
        for (size_t i = 0; i < params.size(); ++i) {
            params[i].index = static_cast<ffgl::FFUInt32>(i);
            params[i].name = names[i];
            params[i].displayName = std::string(names[i]) + " Shown";
            params[i].type = types[i];
        }
        params[0].min = 1.0f;
        params[0].max = 40.0f;
        params[1].labels = {"Hex Color", "Line Screen", "Crackle"};
        params[1].elementValues = {0.0f, 1.0f, 2.0f};
        params[1].max = 2.0f;
        params[4].min = -3.0f;
        params[4].max = 12.0f;
        params[6].elementCount = 8;
        params[6].usage = ffgl::FF_USAGE_FFT;
        return ParamTable(params);
    }();
    return table;
}

void FuzzPreset(const std::uint8_t* data, size_t size) {
    Preset preset;
    std::string error;
    if (!Preset::Parse(Text(data, size), Table(), &preset, &error)) return;
    // What parsed must answer for any frame and write itself back as a preset that parses again.
    for (std::int64_t frame : {std::int64_t(-1), std::int64_t(0), preset.LastKeyframe(), preset.LastKeyframe() + 1})
        preset.At(frame);
    Preset again;
    if (!Preset::Parse(preset.ToJson(Table()), Table(), &again, &error)) {
        std::cerr << "a parsed preset does not read back: " << error << "\n";
        std::abort();
    }
}

void FuzzValues(const std::uint8_t* data, size_t size) {
    const std::string text = Text(data, size);
    ParamAssignment assignment;
    std::string error;
    Table().ParseAssignment(text, &assignment, &error);
    for (const ParamInfo& param : Table().Params()) {
        if (!param.IsBuffer()) Table().ParseValue(param, text, &assignment, &error);
    }
    FftSignal signal;
    if (FftSignal::Parse(text, &signal, &error)) signal.Spectrum(64, 48000);
}

// The decoder tells PNG, JPEG and BMP apart by content; the name only has to be a picture's.
void FuzzPicture(const std::uint8_t* data, size_t size) {
    const std::string path = WorkDir() + "/picture.png";
    WriteFile(path, data, size);
    Image image;
    std::string error;
    if (Image::Read(path, &image, &error) &&
        static_cast<long long>(image.Width()) * image.Height() > Image::kMaxDecodedPixels) {
        std::cerr << "a picture above the decoding limit was decoded\n";
        std::abort();
    }
}

// A buffer parameter's file of raw floats, of any length and content.
void FuzzBufferFile(const std::uint8_t* data, size_t size) {
    const std::string path = WorkDir() + "/buffer.raw";
    WriteFile(path, data, size);
    ParamAssignment assignment;
    std::string error;
    if (Table().ParseAssignment("Spectrum=" + path, &assignment, &error) && assignment.elements.size() > 8) {
        std::cerr << "a buffer file gave more elements than the buffer has\n";
        std::abort();
    }
}

// ffprobe's answer comes from a stand-in program (FXHOST_FFPROBE) that prints the input: the JSON
// of the one query for streams, container and packet times.
void FuzzFfprobe(const std::uint8_t* data, size_t size) {
    static const std::string program = [] {
        const std::string path = WorkDir() + "/ffprobe";
        std::ofstream script(path);
        script << "#!/bin/sh\nexec cat '" << WorkDir() << "/json'\n";
        script.close();
        chmod(path.c_str(), 0755);
        setenv("FXHOST_FFPROBE", path.c_str(), 1);
        return path;
    }();
    WriteFile(WorkDir() + "/json", data, size);
    VideoProbe probe;
    std::string error;
    if (ProbeVideo(WorkDir() + "/clip.mp4", &probe, &error) && (probe.width <= 0 || probe.height <= 0)) {
        std::cerr << "a probe without a picture size was accepted\n";
        std::abort();
    }
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes PngSeed() {
    Image image = Image::Filled(3, 2, 200, 100, 50, 128);
    const std::string path = WorkDir() + "/seed.png";
    std::string error;
    image.WritePng(path, &error);
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 2 x 1 BMP, 24 bits per pixel.
Bytes BmpSeed() {
    Bytes b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
               0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes row = {255, 0, 0, 0, 255, 0, 0, 0};
    b.insert(b.end(), row.begin(), row.end());
    return b;
}

// The smallest baseline JPEG header up to its first marker segments; the fuzzer finds the rest.
Bytes JpegSeed() {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
            0x01, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x02, 0x01, 0x01, 0x11, 0x00,
            0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xD2, 0xCF, 0x20, 0xFF, 0xD9};
}

Bytes FloatsSeed(std::vector<float> values) {
    Bytes b(values.size() * sizeof(float));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

struct Target {
    const char* name;
    std::function<void(const std::uint8_t*, size_t)> run;
    std::vector<Bytes> seeds;
    std::vector<std::string> dictionary;  // tokens the mutator splices in
    int inputs;                           // per run, by default
};

std::vector<Target> Targets() {
    const std::vector<std::string> jsonWords = {"{", "}", "[", "]", ",", ":", "\"", "\"values\"", "\"keyframes\"",
                                                "\"frame\"", "\"description\"", "null", "true", "false", "-1",
                                                "1e309", "-0", "9223372036854775807", "\"\\u0000\"", "0.5"};
    std::vector<std::string> presetWords = jsonWords;
    presetWords.insert(presetWords.end(), {"\"Size\"", "\"Mode\"", "\"Mode Shown\"", "\"Flash\"", "\"Steps\"",
                                           "\"Caption\"", "\"Spectrum\"", "\"Crackle\"", "\"invert\""});
    std::vector<std::string> probeWords = jsonWords;
    probeWords.insert(probeWords.end(), {"\"streams\"", "\"codec_type\"", "\"video\"", "\"audio\"", "\"width\"",
                                         "\"height\"", "\"r_frame_rate\"", "\"avg_frame_rate\"", "\"0/0\"",
                                         "\"30000/1001\"", "\"time_base\"", "\"1/0\"", "\"nb_frames\"",
                                         "\"side_data_list\"", "\"rotation\"", "\"sample_aspect_ratio\"", "\"0:1\"",
                                         "\"pix_fmt\"", "\"bits_per_raw_sample\"", "\"format\"", "\"duration\"",
                                         "\"packets\"", "\"stream_index\"", "\"pts\"", "\"index\"",
                                         "-9223372036854775808", "\"N/A\""});
    return {
        {"preset", FuzzPreset,
         {FromText(R"({"description": "d", "values": {"Mode": "Line Screen", "Size Shown": 3, "Invert": true},
                       "keyframes": [{"frame": 0, "Size": 5, "Steps": 2}, {"frame": 60, "Size": 30, "Mode": 2,
                       "Flash": 1, "Caption": "hi"}]})"),
          FromText(R"({"keyframes": [{"frame": 10, "mode": "crackle"}, {"frame": 3, "Steps": 11.6}]})")},
         presetWords, 5000},
        {"values", FuzzValues,
         {FromText("Size=12.5"), FromText("Mode=Crackle"), FromText("mode shown=1"), FromText("Invert=off"),
          FromText("Steps=-3"), FromText("Caption=a=b"), FromText("sine:440,1000")},
         {"=", "Size", "Mode", "Invert", "Steps", "Caption", "Spectrum", "sine:", ",", "nan", "inf", "-", "1e38",
          "0x10", " ", "on", "true"},
         3000},
        {"picture", FuzzPicture, {PngSeed(), BmpSeed(), JpegSeed()},
         {"IHDR", "IDAT", "IEND", "PLTE", "tRNS", std::string("\xFF\xFF\xFF\x7F", 4), std::string("\0\0\0\0", 4),
          std::string("\xFF\xC0", 2), std::string("\xFF\xC4", 2), std::string("\xFF\xDA", 2)},
         2000},
        {"buffer", FuzzBufferFile, {FloatsSeed({0.0f, 1.0f, -2.5f}), FloatsSeed({1, 2, 3, 4, 5, 6, 7, 8}), Bytes()},
         {std::string("\0\0\xC0\x7F", 4), std::string("\0\0\x80\x7F", 4), std::string("\xFF\xFF\xFF\xFF", 4)},
         1000},
        {"ffprobe", FuzzFfprobe,
         {FromText(R"({"packets": [{"stream_index": 0, "pts": 0}, {"stream_index": 1, "pts": 7},
                       {"stream_index": 0, "pts": 2002}, {"stream_index": 0, "pts": 1001}, {"stream_index": 0, "pts": 5005}],
                       "streams": [{"index": 0, "codec_type": "video", "width": 64, "height": 36, "r_frame_rate": "30000/1001",
                       "avg_frame_rate": "0/0", "time_base": "1/30000", "nb_frames": "12", "pix_fmt": "yuv420p10le",
                       "sample_aspect_ratio": "4:3", "side_data_list": [{"rotation": -90}]},
                       {"index": 1, "codec_type": "audio", "codec_name": "aac"}], "format": {"duration": "0.4"}})"),
          FromText(R"({"streams": [{"codec_type": "video", "width": 8, "height": 8, "color_transfer": "smpte2084"}]})")},
         probeWords, 150},
    };
}

// One input from the corpus, changed in one to eight places.
Bytes Mutate(const Target& target, const std::vector<Bytes>& corpus, std::mt19937& random) {
    Bytes b = corpus[random() % corpus.size()];
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int c = 0; c < changes; ++c) {
        const size_t at = b.empty() ? 0 : random() % (b.size() + 1);
        switch (random() % 7) {
            case 0:  // flip a bit
                if (!b.empty()) b[at % b.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1:  // a byte of any value
                if (!b.empty()) b[at % b.size()] = static_cast<std::uint8_t>(random());
                break;
            case 2:  // insert a byte
                b.insert(b.begin() + static_cast<long>(at), static_cast<std::uint8_t>(random()));
                break;
            case 3: {  // cut a run
                const size_t n = std::min<size_t>(1 + random() % 16, b.size() - std::min(at, b.size()));
                b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                break;
            }
            case 4: {  // splice a token
                if (target.dictionary.empty()) break;
                const std::string& word = target.dictionary[random() % target.dictionary.size()];
                b.insert(b.begin() + static_cast<long>(at), word.begin(), word.end());
                break;
            }
            case 5: {  // repeat a run
                if (b.empty()) break;
                const size_t from = random() % b.size();
                const size_t n = std::min<size_t>(1 + random() % 32, b.size() - from);
                const Bytes run(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
                b.insert(b.begin() + static_cast<long>(at), run.begin(), run.end());
                break;
            }
            default: {  // cross over with another input
                const Bytes& other = corpus[random() % corpus.size()];
                if (other.empty()) break;
                const size_t from = random() % other.size();
                b.resize(std::min(at, b.size()));
                b.insert(b.end(), other.begin() + static_cast<long>(from), other.end());
                break;
            }
        }
    }
    if (b.size() > 4096) b.resize(4096);
    return b;
}

// Runs one input; counts the standard exceptions that leave the parser, and shows the first.
void RunOne(const Target& target, const Bytes& input, int* escaped) {
    try {
        target.run(input.data(), input.size());
    } catch (const std::exception& e) {
        if ((*escaped)++ == 0) std::cout << target.name << ": an exception left the parser: " << e.what() << "\n";
    }
}

int Fuzz(const Target& target, int inputs) {
    std::mt19937 random(20261214u);
    std::vector<Bytes> corpus = target.seeds;
    const std::string crashPath = std::string("fuzz-") + target.name + "-input.bin";
    int escaped = 0;
    for (int i = 0; i < inputs; ++i) {
        const Bytes input = i < static_cast<int>(target.seeds.size()) ? target.seeds[static_cast<size_t>(i)]
                                                                     : Mutate(target, corpus, random);
        // Kept before the run: after a crash it is the input that caused it.
        WriteFile(crashPath, input.data(), input.size());
        RunOne(target, input, &escaped);
        // Every 16th input joins the corpus, so mutations build on mutations.
        if (i % 16 == 15 && corpus.size() < 256) corpus.push_back(input);
    }
    std::remove(crashPath.c_str());
    std::cout << target.name << ": " << inputs << " inputs, no fault; " << escaped << " ended in an exception\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    const std::vector<Target> targets = Targets();
    int status = 2;
    for (const Target& target : targets) {
        if (which != "all" && which != target.name) continue;
        if (argc > 3 && std::string(argv[2]) == "--replay") {
            std::ifstream in(argv[3], std::ios::binary);
            int escaped = 0;
            RunOne(target, Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), &escaped);
            std::cout << target.name << ": " << argv[3] << " ran without a fault\n";
            return 0;
        }
        const int inputs = argc > 2 ? std::atoi(argv[2]) : target.inputs;
        status = Fuzz(target, inputs);
    }
    if (status == 2) std::cerr << "no target named '" << which << "'\n";
    const std::string dir = WorkDir();
    if (dir != "/tmp") std::system(("rm -rf '" + dir + "'").c_str());
    return status;
}
