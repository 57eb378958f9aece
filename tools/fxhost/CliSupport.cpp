#include "CliSupport.h"

#include <sys/stat.h>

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
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ParentFolderExists(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
