/*
 * Splits a pattern such as frames/%04d.png into folder, prefix, digit count and suffix, then
 * converts both ways between numbers and file names. Parse has to succeed first, since it fills
 * the parts the rest reads. A name read back is rebuilt from its number and compared, so both
 * directions share one spelling rule, and the folder scan relies on that same check.
 */
#include "hostkit/FramePattern.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The folder part keeps its trailing separator, so joining it to a name is plain concatenation.
size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

bool FramePattern::Parse(const std::string& pattern, FramePattern* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "bad frame pattern '" + pattern + "': " + why;
        return false;
    };
    // Filled locally and copied out on success, so a failed parse leaves *out untouched.
    FramePattern p;
    p.folder = pattern.substr(0, NameStart(pattern));
    const std::string name = pattern.substr(NameStart(pattern));
    if (p.folder.find('%') != std::string::npos) return fail("the counter must be in the file name, not the folder");
    bool found = false;
    // Literal text goes to the prefix until the counter is met, then to the suffix: a%%b%03d.png
    // gives prefix a%b, 3 digits and suffix .png.
    std::string* part = &p.prefix;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            *part += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::string width;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) width += name[j++];
        if (j >= name.size() || name[j] != 'd') return fail("only %d or %0Nd counters are understood, e.g. frames/%04d.png");
        if (found) return fail("it has more than one counter");
        // The length test comes first, so atoi sees two digits at most.
        if (width.size() > 2 || (!width.empty() && std::atoi(width.c_str()) > 12))
            return fail("counter width must be at most 12 digits");
        p.digits = width.empty() ? 0 : std::atoi(width.c_str());
        found = true;
        part = &p.suffix;
        i = j;
    }
    if (!found) return fail("it has no %d counter");
    *out = p;
    return true;
}

std::string FramePattern::FileAt(std::int64_t number) const {
    std::string digitsText = std::to_string(number < 0 ? -number : number);
    // With digits 4, 42 becomes 0042, 12345 stays whole and -42 becomes -0042.
    if (static_cast<int>(digitsText.size()) < digits) digitsText.insert(0, digits - digitsText.size(), '0');
    return prefix + (number < 0 ? "-" : "") + digitsText + suffix;
}

std::string FramePattern::At(std::int64_t number) const {
    return folder + FileAt(number);
}

bool FramePattern::NumberOf(const std::string& fileName, std::int64_t* number) const {
    // At least one character must be left for the number, which also keeps prefix and suffix from
    // overlapping.
    if (fileName.size() <= prefix.size() + suffix.size()) return false;
    if (fileName.compare(0, prefix.size(), prefix) != 0) return false;
    if (fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string middle = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    // Eighteen digits fit a signed 64-bit integer, so strtoll cannot saturate.
    if (middle.size() > 18) return false;
    for (char c : middle)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const std::int64_t value = std::strtoll(middle.c_str(), nullptr, 10);
    // "%04d" writes 0042, "%d" writes 42: only the spelling this pattern makes counts.
    if (FileAt(value) != fileName) return false;
    *number = value;
    return true;
}

bool FramePattern::FirstExisting(std::int64_t* number) const {
    std::error_code ec;
    const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    bool found = false;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::int64_t n = 0;
        if (!NumberOf(it->path().filename().string(), &n)) continue;
        if (!found || n < *number) *number = n;
        found = true;
    }
    return found;
}
