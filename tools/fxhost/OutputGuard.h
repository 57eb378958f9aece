#pragma once

#include <string>
#include <vector>

// A file a command names, by the option that names it ("--in", "--save-preset").
struct NamedFile {
    std::string option;
    std::string path;  // a file, a numbered pattern (frames/%04d.png), or "" for none
};

// Refuses (exit 2, message printed) before anything runs when a file the command writes is one it
// reads, or another one it writes: the same name, another name of the same file (a symbolic or a
// hard link), or for numbered patterns any frame of one that is the other or one of its frames.
// Files that do not exist yet are compared by their resolved folder and name. kExitOk otherwise.
int CheckWritesSpareReads(const std::vector<NamedFile>& reads, const std::vector<NamedFile>& writes);
