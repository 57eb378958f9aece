/*
 * Reads sizes, times and argument lists from command-line text, and prints the tool's messages to
 * standard error. The parsers report bad text by returning false, and ParseSize and SplitArguments
 * also fill an error text if the caller passes one. A size can take two steps: ParseSize may leave
 * one side as a negative marker, which FitSize must replace once the input's size is known, before
 * the size serves as pixels. The path checks use the error_code forms, so a path that cannot be
 * examined gives an answer, not an exception.
 */
#include "CliSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <cctype>
#include <cstdio>
#include <cstdlib>

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "fxhost: error: %s\n", message.c_str());
    return code;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "fxhost: warning: %s\n", message.c_str());
}

void Note(const std::string& message) {
    std::fprintf(stderr, "fxhost: %s\n", message.c_str());
}

namespace {

bool ParseSide(const std::string& text, int maxSide, int* out) {
    // Six digits at most keep strtol from overflowing and the result within an int. Leading zeros
    // count towards the six.
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < 1 || v > maxSide) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

bool ParseSize(const std::string& text, int maxSide, int* width, int* height, std::string* error, bool fitSide) {
    // "WxH", or ffmpeg's scale form "W:H", where -1 (or -2, an even side) follows the input's aspect.
    const size_t x = text.find_first_of("xX:");
    // The markers must be matched here as whole strings, because ParseSide refuses a minus sign.
    auto side = [&](const std::string& part, int* out) {
        if (fitSide && (part == "-1" || part == "-2")) {
            *out = part == "-1" ? kFitSide : kFitEvenSide;
            return true;
        }
        return ParseSide(part, maxSide, out);
    };
    // The missing separator is tested first, since x + 1 would wrap round to 0 on npos. Two
    // markers are refused because there would be no fixed side to work from. The width may already
    // be written when the height fails.
    if (x == std::string::npos || !side(text.substr(0, x), width) || !side(text.substr(x + 1), height) ||
        (*width < 0 && *height < 0)) {
        if (error) {
            *error = "bad --size '" + text + "': expected WIDTHxHEIGHT with each side a whole number from 1 to " +
                     std::to_string(maxSide) + ", e.g. 1280x720" +
                     (fitSide ? std::string(", or one side -1 to keep the input's aspect (640:-1; -2 for an even side)") : "");
        }
        return false;
    }
    return true;
}

// With an unknown input size the markers stay as they are, so a caller may still see a negative
// side.
void FitSize(int inWidth, int inHeight, int* width, int* height) {
    if (inWidth <= 0 || inHeight <= 0) return;
    auto fit = [](int fixed, int fixedIn, int otherIn, int how) {
        // For a 1920x1080 input and a width of 500, exact is 281.25: -1 gives 281, while -2 rounds
        // 140.625 to 141 and gives 282. Working in double avoids int overflow in the product.
        const double exact = static_cast<double>(fixed) * otherIn / fixedIn;
        const long side = how == kFitEvenSide ? 2 * std::lround(exact / 2.0) : std::lround(exact);
        // A very long or narrow input could round to 0; the floor is 1, or 2 for an even side.
        return static_cast<int>(std::max<long>(how == kFitEvenSide ? 2 : 1, side));
    };
    if (*width < 0) *width = fit(*height, inHeight, inWidth, *width);
    if (*height < 0) *height = fit(*width, inWidth, inHeight, *height);
}

std::string StretchNote(int inWidth, int inHeight, int width, int height) {
    if (inWidth <= 0 || inHeight <= 0 || width <= 0 || height <= 0) return "";
    // From 1920x1080, 640x361 differs by about 0.3 % and gives no note, while 640x480 has a ratio
    // of 0.75 and does.
    const double in = static_cast<double>(inWidth) / inHeight, out = static_cast<double>(width) / height;
    // Within 1 %: the rounding of a side, not a change of shape.
    if (std::fabs(out / in - 1.0) <= 0.01) return "";
    return "--size " + std::to_string(width) + "x" + std::to_string(height) + " stretches the " +
           std::to_string(inWidth) + "x" + std::to_string(inHeight) + " input to another aspect; give -1 for one side " +
           "(" + std::to_string(width) + ":-1) to keep it";
}

// Only folders are excluded, so a device or a FIFO counts as a file here.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool ParentFolderExists(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, meaning the current folder, and is accepted.
    return parent.empty() || IsFolder(parent.string());
}

bool ParseTimeOrFrames(const std::string& text, TimeOrFrames* out) {
    if (text.empty() || text.size() > 40) return false;
    TimeOrFrames t;
    if (text.back() == 'f') {
        const std::string digits = text.substr(0, text.size() - 1);
        if (digits.empty() || digits.size() > 12) return false;
        for (char c : digits)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        t.frames = std::strtoll(digits.c_str(), nullptr, 10);
        *out = t;
        return true;
    }
    // The fields are folded from the left, each step worth 60: "1:02.5" gives 1, then 1 * 60 + 2.5
    // = 62.5. Fields above 59 are accepted, so "0:90" is 90 seconds.
    std::string rest = text.back() == 's' ? text.substr(0, text.size() - 1) : text;
    double total = 0.0;
    int fields = 0;
    size_t start = 0;
    while (true) {
        const size_t colon = rest.find(':', start);
        const std::string part = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (part.empty()) return false;
        // This keeps out signs, exponents, hex and "inf", which strtod would otherwise take. Its
        // end pointer then catches "1.2.3" and a lone dot.
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (*end != '\0' || !std::isfinite(v)) return false;
        total = total * 60.0 + v;
        if (++fields > 3) return false;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    t.seconds = total;
    *out = t;
    return true;
}

bool SplitArguments(const std::string& text, std::vector<std::string>* out, std::string* error) {
    out->clear();
    std::string current;
    // Tells an empty quoted argument, which is kept, from a run of blanks, which adds nothing.
    // Quotes may also join a word: a'b c'd becomes one argument, "ab cd".
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) {
                // Closing a quote does not end the word; only a blank or the end of the text does.
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
                current += text[++i];
            } else {
                current += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            // A backslash at the very end has nothing to protect, so it falls through and is kept
            // as an ordinary character.
            current += text[++i];
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) out->push_back(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (quote) {
        if (error) *error = std::string("--ffmpeg-args has an unclosed ") + quote;
        return false;
    }
    if (inWord) out->push_back(current);
    return true;
}
