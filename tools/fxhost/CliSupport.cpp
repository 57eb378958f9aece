#include "CliSupport.h"

#include <filesystem>
#include <cmath>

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
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < 1 || v > maxSide) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

bool ParseSize(const std::string& text, int maxSide, int* width, int* height, std::string* error) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || !ParseSide(text.substr(0, x), maxSide, width) ||
        !ParseSide(text.substr(x + 1), maxSide, height)) {
        if (error) {
            *error = "bad --size '" + text + "': expected WIDTHxHEIGHT with each side a whole number from 1 to " +
                     std::to_string(maxSide) + ", e.g. 1280x720";
        }
        return false;
    }
    return true;
}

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
    std::string rest = text.back() == 's' ? text.substr(0, text.size() - 1) : text;
    double total = 0.0;
    int fields = 0;
    size_t start = 0;
    while (true) {
        const size_t colon = rest.find(':', start);
        const std::string part = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (part.empty()) return false;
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
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) {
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
