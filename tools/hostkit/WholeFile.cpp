/*
 * Writes and reads whole files, reporting failure as false plus a readable reason. The writer
 * opens, writes, flushes, syncs, closes and renames in that order, and removes its temporary file
 * if a step after the opening fails. The reader checks type and size first, then applies the size
 * limit again to the bytes it really got, and leaves *out alone unless it succeeds.
 */
#include "hostkit/WholeFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

bool WriteWholeFile(const void* data, size_t size, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // The temporary file lives in the target's folder so the rename cannot cross file systems.
    const size_t slash = path.find_last_of("/\\");
    // For "out/a.png" in process 42 the temporary name is "out/.a.png.tmp42". A bare file name
    // gives an empty dir, so the file lands in the working directory. The process id keeps two
    // processes that write the same target apart.
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = dir + "." + base + ".tmp" + std::to_string(getpid());

    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return fail("cannot write '" + path + "': " + std::strerror(errno));
    // A size of 0 passes, since fwrite then returns 0, and gives an empty file. errno is saved at
    // once because the calls that follow may change it.
    const bool written = std::fwrite(data, 1, size, file) == size;
    const int writeErrno = errno;
    // fflush and fsync surface a full disk here rather than after the rename.
    const bool flushed = std::fflush(file) == 0;
    const int flushErrno = errno;
#ifndef _WIN32
    // fflush hands stdio's buffer to the system and fsync pushes it on to the disk, so the order
    // matters.
    const bool synced = fsync(fileno(file)) == 0;
#else
    const bool synced = true;
#endif
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !synced || !closed) {
        const int why = !written ? writeErrno : !flushed ? flushErrno : errno;
        std::remove(temp.c_str());
        return fail("cannot write '" + path + "': " + std::strerror(why));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameErrno = errno;
        std::remove(temp.c_str());
        return fail("cannot move the finished file to '" + path + "': " + std::strerror(renameErrno));
    }
    return true;
}

bool ReadSmallFile(const std::string& path, size_t maxBytes, const std::string& what, std::string* out,
                   std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return fail(what + " not found: " + path);
    if (!fs::is_regular_file(status)) return fail(what + " '" + path + "' is not a regular file");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return fail("cannot read " + what + " '" + path + "': " + ec.message());
    if (size > maxBytes)
        return fail(what + " '" + path + "' is " + std::to_string(size) + " bytes; at most " + std::to_string(maxBytes) +
                    " are read");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + what + " '" + path + "'");
    // The file may have grown since it was measured: one byte more than the limit tells.
    std::string text(maxBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case here, so
    // badbit alone is tested. With maxBytes 100, a file that grew to 130 bytes yields 101 and is
    // refused by the next check.
    if (in.bad()) return fail("cannot read " + what + " '" + path + "'");
    if (got > maxBytes) return fail(what + " '" + path + "' is larger than " + std::to_string(maxBytes) + " bytes");
    // Cuts off the zero bytes that filled the unused end of the buffer.
    text.resize(got);
    *out = std::move(text);
    return true;
}
