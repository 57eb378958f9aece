// What fxhost leaves on disk: for every way a job can meet the user's files (an existing sequence,
// a folder in the way, outputs that are inputs under another name, links planted where temporary
// files go, signals at every phase), the folder is compared before and after, file by file.
#include "hostkit/ChildProcess.h"
#include "hostkit/VideoIO.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Compares a folder before and after a run of fxhost to show that a job either leaves existing
// files alone or replaces them whole. The usual path is to fill a temporary folder, take a
// Snapshot, run the tool, take a second Snapshot and give both to ExpectDisk with the names that
// may be new or gone. The first Snapshot must come after the setup and before the run, or planted
// files would look like leftovers. The situations are links and folders in the way, signals
// requested through FXHOST_TEST_SIGNAL, and a disk that is too small; the nohup test only asks
// whether the output exists.
bool HaveFfmpeg() {
    return ChildProcess::Available(FfmpegProgram()) && ChildProcess::Available(FfprobeProgram());
}

// Goes by the message and not by the exit code, so that a render failing for another reason is
// still reported as a failure and not skipped.
bool NoGL(const ProcessResult& r) {
    return Contains(r.err, "no GL context");
}

// A file that cannot be opened gives an empty string, the same as an empty file; there is no error
// to check.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every entry under root, by its path relative to root, as what it is: "dir", "link:TARGET",
// "file:CONTENT" or "other". Links are not followed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    // The error_code forms keep the walk from throwing. On an error it ends and the entries
    // gathered so far are returned, so a missing root gives an empty map.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Written with forward slashes and without the root, as in "seq/f003.png", which is the
        // form the fresh and gone lists use.
        const std::string name = it->path().lexically_relative(root).generic_string();
        // Describes the entry itself. Following a link here would make a planted link look like
        // the file it points to.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            entries[name] = "dir";
        else if (fs::is_regular_file(status))
            entries[name] = "file:" + ReadBytes(it->path().string());
        else
            entries[name] = "other";  // a pipe or a device: never opened
    }
    return entries;
}

// The folder after a job: exactly what was there before, less `gone`, with `fresh` written anew as
// regular files (never links) whose content changed.
void ExpectDisk(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                const std::vector<std::string>& fresh, const std::vector<std::string>& gone, const std::string& what) {
    std::set<std::string> expected;
    for (const auto& [name, kind] : before) expected.insert(name);
    // Removal comes before the insertion of the fresh names, so a name in both lists is expected
    // to exist.
    for (const std::string& name : gone) expected.erase(name);
    for (const std::string& name : fresh) expected.insert(name);
    std::set<std::string> found;
    for (const auto& [name, kind] : after) found.insert(name);
    // The two loops look in opposite directions: this one finds extra entries such as temporary
    // files, the next one finds entries that were lost.
    for (const std::string& name : found)
        EXPECT_TRUE(expected.count(name)) << what << ": left behind '" << name << "'";
    for (const std::string& name : expected)
        EXPECT_TRUE(found.count(name)) << what << ": '" << name << "' is missing";
    for (const auto& [name, kind] : after) {
        // A fresh name is judged by different rules from the rest: it must have changed, while an
        // old entry outside the list must not.
        const bool isFresh = std::find(fresh.begin(), fresh.end(), name) != fresh.end();
        const auto old = before.find(name);
        if (isFresh) {
            // An output still recorded as "link:victim.txt" fails here, so writing through a link
            // is not accepted as writing the output.
            EXPECT_EQ(kind.rfind("file:", 0), 0u) << what << ": '" << name << "' is not a regular file";
            // A fresh file that existed before has to differ from its old content. Setups
            // therefore need old content that the job could not produce itself, such as the words
            // "old frame" under the name of a picture.
            EXPECT_TRUE(old == before.end() || old->second != kind) << what << ": '" << name << "' was not written";
        } else if (old != before.end()) {
            // Type and content are compared as one string, so a single changed byte fails, and so
            // does a file turned into a folder. A new name outside fresh has already been reported
            // above.
            EXPECT_EQ(kind, old->second) << what << ": '" << name << "' changed";
        }
    }
}

// Replaces the first "{dir}" wherever it stands in an argument, once for each argument. The vector
// is taken by value, so the row in the table keeps its placeholders.
std::vector<std::string> Expand(std::vector<std::string> args, const TempDir& dir) {
    for (std::string& a : args) {
        const size_t at = a.find("{dir}");
        if (at != std::string::npos) a.replace(at, 5, dir.Path());
    }
    return args;
}

// The two zeros in the name are fixed, so the names fit the pattern f%03d.png only for up to ten
// frames: 9 gives f009.png, but 10 would give f0010.png.
void WriteOldSequence(const TempDir& dir, int frames) {
    fs::create_directory(dir.File("seq"));
    for (int i = 0; i < frames; ++i) WriteTextFile(dir.File("seq/f00" + std::to_string(i) + ".png"), "old frame");
}

// The next process numbers the system will hand out, where it says.
std::vector<long> NextPids(int count) {
    // On Linux this file holds the last process number handed out in the current namespace. With
    // 500 in it and a count of 3 the result is 501, 502 and 503.
    std::ifstream in("/proc/sys/kernel/ns_last_pid");
    long last = 0;
    std::vector<long> pids;
    // Where the file is missing or unreadable the list stays empty, and the link cases then plant
    // only the link at the output's own name.
    if (!(in >> last)) return pids;
    for (int i = 1; i <= count; ++i) pids.push_back(last + i);
    return pids;
}

// One situation and its expected end. When fresh and gone are both empty the folder must be the
// same afterwards, whatever the exit code.
struct DiskCase {
    const char* what;
    // May be null for a row that needs nothing beyond the files the loop writes for each case.
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;  // after "render PLUGIN --size 64x36 -q"; "{dir}" is replaced
    int exitCode;
    // Looked for in standard output and standard error joined.
    const char* message;
    // Names relative to the folder that must be regular files with new content after the job.
    std::vector<std::string> fresh;
    // Names that existed before and must have been removed by the job.
    std::vector<std::string> gone;
    bool needsFfmpeg = false;
};

}  // namespace

TEST(HostGLFxhostFiles, EveryJobLeavesTheUsersFilesAsTheyWereOrWritesWholeNewOnes) {
    const auto linkTo = [](const char* target, const char* name) {
        // Captured by value, because the returned function runs in the loop below, after the
        // parameters are gone. The target is stored as written, so it is resolved from the folder
        // the link lies in.
        return [=](const TempDir& dir) { fs::create_symlink(target, dir.File(name)); };
    };
    const auto hardLink = [](const char* target, const char* name) {
        // A hard link takes a real path to an existing file, hence dir.File for both names.
        // Nothing in such a name tells that it is the input; only the identity of the file does.
        return [=](const TempDir& dir) { fs::create_hard_link(dir.File(target), dir.File(name)); };
    };
    // Links from the names the tool once used for its temporary files (NAME.tmpPID, STEM.partPID.EXT)
    // to a file of someone else's, and the output itself a link to it.
    const auto plant = [](const char* prefix, const char* suffix, const char* output) {
        return [=](const TempDir& dir) {
            // Four hundred numbers leave room for other processes started before the tool gets its
            // own. If the last number was 1000, the links run from 1001 to 1400.
            for (long pid : NextPids(400))
                fs::create_symlink("victim.txt", dir.File(prefix + std::to_string(pid) + suffix));
            // With -y the link itself must give way to a regular file; victim.txt, which it points
            // to, must keep its content.
            fs::create_symlink("victim.txt", dir.File(output));
        };
    };
    // In the row where a longer sequence is replaced, seven old frames f000 to f006 meet five new
    // ones, so f005 and f006 are the "2 later frames" and stand in the gone list. Removing them
    // keeps old pictures from trailing the new sequence.
    const std::vector<DiskCase> cases = {
        {"a folder where a frame goes",
         [](const TempDir& dir) {
             // Frames 0 to 2 come before the folder at f003.png, so a job that replaced files as
             // it went would already have lost them when it met the obstacle. They must still hold
             // the old text.
             WriteOldSequence(dir, 5);
             fs::remove(dir.File("seq/f003.png"));
             fs::create_directory(dir.File("seq/f003.png"));
         },
         {"--in", "demo:still", "--frames", "5", "--out", "{dir}/seq/f%03d.png", "-y"}, 1, "it is a folder", {}, {}},
        {"an existing sequence without -y", [](const TempDir& dir) { WriteOldSequence(dir, 3); },
         {"--in", "demo:still", "--frames", "5", "--out", "{dir}/seq/f%03d.png"}, 2, "use -y", {}, {}},
        {"an old frame just after the new ones, without -y",
         [](const TempDir& dir) {
             // The job writes f000 and f001, and the old f002 would follow them directly, so a
             // reader of the pattern would take all three as one sequence.
             fs::create_directory(dir.File("seq"));
             WriteTextFile(dir.File("seq/f002.png"), "old frame");
         },
         {"--in", "demo:still", "--frames", "2", "--out", "{dir}/seq/f%03d.png"}, 1, "part of the sequence", {}, {}},
        {"a longer sequence replaced with -y", [](const TempDir& dir) { WriteOldSequence(dir, 7); },
         {"--in", "demo:still", "--frames", "5", "--out", "{dir}/seq/f%03d.png", "-y"}, 0, "2 later frames",
         {"seq/f000.png", "seq/f001.png", "seq/f002.png", "seq/f003.png", "seq/f004.png"},
         {"seq/f005.png", "seq/f006.png"}},
        {"--out a pipe, with -y", [](const TempDir& dir) { mkfifo(dir.File("o.png").c_str(), 0600); },
         {"--in", "{dir}/in.png", "--out", "{dir}/o.png", "-y"}, 2, "not a regular file", {}, {}},
        {"--out a symbolic link to --in", linkTo("in.png", "l.png"), {"--in", "{dir}/in.png", "--out", "{dir}/l.png", "-y"}, 2,
         "is the input file", {}, {}},
        {"--out a hard link of --in", hardLink("in.png", "h.png"), {"--in", "{dir}/in.png", "--out", "{dir}/h.png", "-y"}, 2,
         "is the input file", {}, {}},
        {"--out a symbolic link to --in2", linkTo("m.png", "l.png"),
         {"--in", "{dir}/in.png", "--in2", "{dir}/m.png", "--out", "{dir}/l.png", "-y"}, 2, "--in2", {}, {}},
        {"--out a hard link of --matte", hardLink("m.png", "h.png"),
         {"--in", "{dir}/in.png", "--matte", "{dir}/m.png", "--out", "{dir}/h.png", "-y"}, 2, "--matte", {}, {}},
        {"--out a symbolic link to --preset", linkTo("p.json", "l.png"),
         {"--in", "{dir}/in.png", "--preset", "{dir}/p.json", "--out", "{dir}/l.png", "-y"}, 2, "--preset", {}, {}},
        {"--save-preset the input", nullptr,
         {"--in", "{dir}/in.png", "--out", "{dir}/o.png", "--save-preset", "{dir}/in.png", "-y"}, 2, "--in", {}, {}},
        {"--save-preset a symbolic link to --matte", linkTo("m.png", "l.json"),
         {"--in", "{dir}/in.png", "--matte", "{dir}/m.png", "--out", "{dir}/o.png", "--save-preset", "{dir}/l.json", "-y"}, 2,
         "--matte", {}, {}},
        {"--save-preset a hard link of --preset", hardLink("p.json", "h.json"),
         {"--in", "{dir}/in.png", "--preset", "{dir}/p.json", "--out", "{dir}/o.png", "--save-preset", "{dir}/h.json", "-y"},
         2, "--preset", {}, {}},
        {"--save-preset the same new file as --out", nullptr,
         {"--in", "{dir}/in.png", "--out", "{dir}/o.png", "--save-preset", "{dir}/./o.png"}, 2, "each output", {}, {}},
        {"--out frames of the input sequence", [](const TempDir& dir) { WriteOldSequence(dir, 3); },
         {"--in", "{dir}/seq/f%03d.png", "--out", "{dir}/seq/f001.png", "-y"}, 2, "names the input's files", {}, {}},
        {"links planted at old temporary names of a picture", plant(".o.png.tmp", "", "o.png"),
         {"--in", "{dir}/in.png", "--out", "{dir}/o.png", "-y"}, 0, "wrote", {"o.png"}, {}},
        {"links planted at old temporary names of a video", plant(".o.part", ".mp4", "o.mp4"),
         {"--in", "{dir}/in.png", "--frames", "2", "--out", "{dir}/o.mp4", "-y"}, 0, "wrote", {"o.mp4"}, {}, true},
        {"the preset saved after the render", nullptr,
         {"--in", "{dir}/in.png", "--set", "Size=7", "--out", "{dir}/o.png", "--save-preset", "{dir}/p.json", "-y"}, 0,
         "wrote", {"o.png", "p.json"}, {}},
    };
    for (const DiskCase& c : cases) {
        // Passes over this row alone; a skip would end the whole test and lose the rows that need
        // no ffmpeg.
        if (c.needsFfmpeg && !HaveFfmpeg()) continue;
        TempDir dir;
        // These four files exist in each case, so a row can link to, overwrite or read any of them
        // without a setup of its own. Their presence in both snapshots also shows that the job
        // left them alone.
        WriteRampPng(dir, 64, 36, 3, 5, 90, "in.png");
        WriteRampPng(dir, 64, 36, 4, 0, 0, "m.png");
        WriteTextFile(dir.File("p.json"), "{\"values\": {}}\n");
        WriteTextFile(dir.File("victim.txt"), "someone else's file");
        // Runs after the common files, since a hard link needs an existing target, and before the
        // snapshot, so that what it plants counts as the user's own.
        if (c.setup) c.setup(dir);
        const auto before = Snapshot(dir.Path());
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--size", "64x36", "-q"};
        for (const std::string& a : Expand(c.args, dir)) args.push_back(a);
        const ProcessResult r = RunProcess(FXHOST_PATH, args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.out << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, c.message)) << c.what << ": " << r.out << r.err;
        ExpectDisk(before, Snapshot(dir.Path()), c.fresh, c.gone, c.what);
    }
}

// FXHOST_TEST_SIGNAL makes the tool signal itself on reaching a phase; a second signal is the user
// who will not wait. At no phase may the old output or the old preset be lost, nor a temporary
// file (the encoder's included) be left.
TEST(HostGLFxhostFiles, ASignalAtAnyPhaseLeavesTheOldFilesOrTheWholeNewOnes) {
    // The outcome turns on phase and count. One signal up to "frame" stops the job with 130 and
    // the old files; one polite signal at "finish" comes too late and the new files are completed
    // with exit code 0; a second signal ends the tool even there, with the old files still in
    // place. SIGQUIT sent twice is expected as 128 + 3 = 131, an exit code and not a death by
    // signal.
    const struct {
        const char* phase;
        int signal;
        int count;
        int exitCode;  // -1: ended by the signal
        // True when the new output and the new preset must both be there; false when both old ones
        // must be unchanged. A mix of old and new fails either way.
        bool completes;
        bool sequence = false;  // numbered PNGs instead of a video
    } cases[] = {
        {"checked", SIGTERM, 1, 130, false}, {"opened", SIGQUIT, 1, 130, false}, {"opened", SIGUSR1, 1, 130, false},
        {"frame", SIGINT, 1, 130, false},    {"frame", SIGHUP, 1, 130, false},   {"frame", SIGUSR2, 1, 130, false},
        {"frame", SIGPIPE, 1, 130, false},   {"frame", SIGALRM, 1, 130, false},  {"frame", SIGXCPU, 1, 130, false},
        {"finish", SIGTERM, 1, 0, true},     {"opened", SIGTERM, 2, -1, false},  {"frame", SIGHUP, 2, -1, false},
        {"frame", SIGQUIT, 2, 128 + SIGQUIT, false}, {"finish", SIGUSR1, 2, -1, false},
        {"frame", SIGTERM, 1, 130, false, true},     {"finish", SIGINT, 1, 0, true, true},
        {"finish", SIGTERM, 2, -1, false, true},     {"frame", SIGRTMIN + 3, 1, 130, false},
        // A fault's signal sent from outside: the files go at once and the signal ends the tool.
        {"frame", SIGSEGV, 1, -1, false},            {"finish", SIGABRT, 1, -1, false, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.phase) + " signal " + std::to_string(c.signal) + " x" +
                                 std::to_string(c.count) + (c.sequence ? " (sequence)" : "");
        TempDir dir;
        std::vector<std::string> outputs = {"o.mp4"};
        // Four frames through s%d.png give s0 to s3. All four names are filled beforehand, so a
        // stop halfway would show as a mix of old and new frames.
        if (c.sequence) outputs = {"s0.png", "s1.png", "s2.png", "s3.png"};
        for (const std::string& name : outputs) WriteTextFile(dir.File(name), "the old output");
        WriteTextFile(dir.File("p.json"), "{\"values\": {}}\n");
        const auto before = Snapshot(dir.Path());
        // The form is PHASE:SIGNAL:COUNT, so one SIGTERM at the frame phase reads frame:15:1 on
        // Linux.
        const std::string request = std::string(c.phase) + ":" + std::to_string(c.signal) + ":" + std::to_string(c.count);
        // Through a shell that turns core files off: SIGQUIT, SIGSEGV and SIGABRT would leave one.
        const ProcessResult r = RunProcess("sh",
                                           {"-c", "ulimit -c 0; exec \"$@\"", "sh", FXHOST_PATH, "render", DOTWEAVER_PATH,
                                            "--in", "demo:still", "--size", "64x36", "--frames", "4", "--set", "Size=7",
                                            "--out", dir.File(c.sequence ? "s%d.png" : "o.mp4"), "--save-preset",
                                            dir.File("p.json"), "-y", "-q"},
                                           {"FXHOST_TEST_SIGNAL=" + request});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        if (!c.sequence && !HaveFfmpeg()) continue;
        // The shell replaces itself by exec, so this is the tool's own status. Without exec, a
        // death by signal could arrive as the shell's exit code and not as -1.
        EXPECT_EQ(r.exitCode, c.exitCode) << what << ": " << r.err;
        // Only an orderly stop promises the message; a tool ended by a signal has no chance to
        // print it.
        if (c.exitCode == 130) {
            EXPECT_TRUE(Contains(r.err, "interrupted; nothing was written")) << what << ": " << r.err;
        }
        std::vector<std::string> fresh;
        // An empty list makes ExpectDisk demand the old output and the old preset unchanged. For
        // completed jobs, Size=7 in the command gives the saved preset content that differs from
        // the empty values it replaces.
        if (c.completes) {
            fresh = outputs;
            fresh.push_back("p.json");
        }
        ExpectDisk(before, Snapshot(dir.Path()), fresh, {}, what);
    }
}

// A hang-up the tool was started to ignore (nohup) stays ignored; one it was not is a stop.
TEST(HostGLFxhostFiles, AnInheritedIgnoreOfTheHangUpIsKept) {
    if (!ChildProcess::Available("nohup")) GTEST_SKIP() << "no nohup";
    // The same SIGHUP is raised in both runs and only the inherited disposition differs. An
    // ignored signal stays ignored across exec, which is how nohup passes it on to the tool.
    const struct {
        bool nohup;
        int exitCode;
    } cases[] = {{false, 130}, {true, 0}};
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", "demo:still", "--size", "64x36",
                                         "--frames", "3", "--out", dir.File("o.png"), "-q"};
        std::string program = FXHOST_PATH;
        if (c.nohup) {
            // nohup expects the program as its first argument, so the tool's path moves to the
            // front of the list and nohup is started in its place.
            args.insert(args.begin(), program);
            program = "nohup";
        }
        const ProcessResult r = RunProcess(program, args, {"FXHOST_TEST_SIGNAL=frame:" + std::to_string(SIGHUP)});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << (c.nohup ? "nohup: " : "") << r.err;
        // The picture must exist exactly when the job succeeded: present after exit code 0, absent
        // after 130.
        EXPECT_EQ(PathExists(dir.File("o.png")), c.exitCode == 0) << r.err;
    }
}

// A disk that fills up under the new files leaves the old output and the old preset as they were.
TEST(HostGLFxhostFiles, AFullDiskLeavesTheOldFilesAsTheyWere) {
    TempDir dir;
    fs::create_directory(dir.File("disk"));
    // The mount point has to exist first. Being declared after dir, the disk is also destroyed
    // before it, so the mount is dealt with before the temporary folder goes.
    SmallDisk disk(dir.File("disk"), "40k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // In each row, old lists the files to create before the job and extra holds the arguments
    // added to the common ones. The pattern row has only two old frames for six new ones, so
    // s2.png and later must not appear at all.
    const struct {
        const char* out;
        std::vector<std::string> old;
        std::vector<std::string> extra;
        bool needsFfmpeg;
    } cases[] = {{"s%d.png", {"s0.png", "s1.png"}, {"--frames", "6"}, false},
                 {"one.tif", {"one.tif"}, {}, false},
                 {"v.mov", {"v.mov"}, {"--codec", "png", "--frames", "6"}, true}};
    for (const auto& c : cases) {
        if (c.needsFfmpeg && !HaveFfmpeg()) continue;
        // The cases share one small disk, so what an earlier case put there would take space from
        // the next and show up in its snapshot.
        for (const auto& e : fs::directory_iterator(dir.File("disk"))) fs::remove_all(e.path());
        for (const std::string& name : c.old) WriteTextFile(dir.File("disk/" + name), "the old output");
        WriteTextFile(dir.File("disk/p.json"), "{\"values\": {}}\n");
        const auto before = Snapshot(dir.File("disk"));
        // At 256x144 a frame has 36864 pixels, or 110592 bytes at three bytes a pixel before
        // compression, against a disk of 40k.
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", "demo:still", "--size", "256x144",
                                         "--out", dir.File(std::string("disk/") + c.out), "--save-preset",
                                         dir.File("disk/p.json"), "-y", "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = RunProcess(FXHOST_PATH, args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        // The shortage shows only while writing, so this is a failed job (1) and not a refused
        // command line (2).
        EXPECT_EQ(r.exitCode, 1) << c.out << ": " << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, "No space left on device")) << c.out << ": " << r.err;
        // Nothing may be fresh or gone: frames that still fitted before the disk filled up must
        // have been taken away again.
        ExpectDisk(before, Snapshot(dir.File("disk")), {}, {}, c.out);
    }
}
