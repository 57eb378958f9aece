/*
 * Refuses a command line on which an output would overwrite an input or another output.
 * CheckWritesSpareReads takes a Footprint of each named path and compares them in pairs with
 * Overlap, by file identity, by resolved name and by frame pattern. It works on what the disk
 * holds at the time of the call, so it has to run before the outputs are created. Nothing is
 * written here; the first clash ends in a usage error.
 */
#include "OutputGuard.h"

#include "CliSupport.h"
#include "hostkit/FramePattern.h"

#include <filesystem>
#include <utility>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// What a named file stands for on the disk: the files behind it (device and inode, through
// links), the names it takes (folder resolved), and for a pattern the pattern itself.
struct Footprint {
    // Device and inode together identify a file, so two hard links or a link and its target
    // compare equal although their names differ.
    std::vector<std::pair<unsigned long long, unsigned long long>> files;
    std::vector<std::string> names;
    bool isPattern = false;
    FramePattern pattern;
    std::string folder;  // resolved, for a pattern
};

std::string ResolvedFolder(const std::string& folder) {
    std::error_code ec;
    // weakly_canonical also accepts a folder that does not exist yet: it resolves the part that
    // does and tidies the rest. On an error the folder is compared as it was typed.
    const fs::path resolved = fs::weakly_canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    return ec ? folder : resolved.string();
}

std::string ResolvedName(const std::string& path) {
    const fs::path p(path);
    // The last part is left unresolved, so a link keeps its own name here; the file it leads to is
    // covered by AddFile.
    return (fs::path(ResolvedFolder(p.parent_path().string())) / p.filename()).string();
}

void AddFile(const std::string& path, Footprint* out) {
    struct stat st {};
    // Where inodes are not numbered (Windows), names alone are compared.
    if (stat(path.c_str(), &st) == 0 && st.st_ino != 0)
        out->files.emplace_back(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

Footprint Measure(const std::string& path) {
    Footprint f;
    // A path that looks like a pattern but does not parse is measured as a plain file.
    if (FramePattern::Looks(path) && FramePattern::Parse(path, &f.pattern, nullptr)) {
        f.isPattern = true;
        f.folder = ResolvedFolder(f.pattern.Folder());
        std::error_code ec;
        // Collects the files the pattern already matches. If the folder cannot be listed the list
        // stays empty, but the pattern itself can still clash.
        for (fs::directory_iterator it(f.pattern.Folder().empty() ? "." : f.pattern.Folder(), ec), end; !ec && it != end;
             it.increment(ec)) {
            std::int64_t number = 0;
            const std::string name = it->path().filename().string();
            if (!f.pattern.NumberOf(name, &number)) continue;
            AddFile(f.pattern.Folder() + name, &f);
            f.names.push_back((fs::path(f.folder) / name).string());
        }
        return f;
    }
    AddFile(path, &f);
    f.names.push_back(ResolvedName(path));
    return f;
}

// A name that falls under a pattern: same folder, and the pattern gives it a number.
bool PatternTakes(const Footprint& pattern, const std::string& resolvedName) {
    const fs::path p(resolvedName);
    std::int64_t number = 0;
    return p.parent_path().string() == pattern.folder && pattern.pattern.NumberOf(p.filename().string(), &number);
}

bool Overlap(const Footprint& a, const Footprint& b) {
    // Identity is tried first, then names. The pattern tests below catch files that are not there
    // yet: a pattern that would produce frame-0007.png clashes with an output of that name before
    // either exists.
    for (const auto& fa : a.files)
        for (const auto& fb : b.files)
            if (fa == fb) return true;
    for (const std::string& na : a.names)
        for (const std::string& nb : b.names)
            if (na == nb) return true;
    if (a.isPattern && b.isPattern) return a.folder == b.folder && a.pattern.SameNamesAs(b.pattern);
    if (a.isPattern) return !b.names.empty() && PatternTakes(a, b.names[0]);
    if (b.isPattern) return !a.names.empty() && PatternTakes(b, a.names[0]);
    return false;
}

}  // namespace

int CheckWritesSpareReads(const std::vector<NamedFile>& reads, const std::vector<NamedFile>& writes) {
    // The pointers lead into the caller's vectors, which outlive this call. Measuring once up
    // front saves listing a pattern's folder again for each pair. Empty paths, from options not
    // given, are left out.
    std::vector<std::pair<const NamedFile*, Footprint>> read, written;
    for (const NamedFile& r : reads)
        if (!r.path.empty()) read.emplace_back(&r, Measure(r.path));
    for (const NamedFile& w : writes)
        if (!w.path.empty()) written.emplace_back(&w, Measure(w.path));
    for (size_t i = 0; i < written.size(); ++i) {
        const NamedFile& w = *written[i].first;
        for (const auto& [r, footprint] : read) {
            if (!Overlap(written[i].second, footprint)) continue;
            // The message the tool has always given for the commonest case.
            if (w.option == "--out" && r->option == "--in")
                return Fail(kExitUsage, "--out '" + w.path + "' " +
                                            (written[i].second.isPattern || footprint.isPattern ? "names the input's files"
                                                                                                 : "is the input file") +
                                            "; choose another name");
            const bool frames = written[i].second.isPattern || footprint.isPattern;
            return Fail(kExitUsage, w.option + " '" + w.path + "' " + (frames ? "names the files of " : "is the file of ") +
                                        r->option + " '" + r->path + "'; choose another name");
        }
        // Compares with earlier outputs alone, so a pair is tested once and an output is not held
        // against itself.
        for (size_t j = 0; j < i; ++j) {
            if (!Overlap(written[i].second, written[j].second)) continue;
            const NamedFile& other = *written[j].first;
            return Fail(kExitUsage, w.option + " '" + w.path + "' is also " + other.option + " '" + other.path +
                                        "'; each output needs a file of its own");
        }
    }
    return kExitOk;
}
