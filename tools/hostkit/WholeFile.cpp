/*
 * Moves small files between memory and disk in one call each. Writing ends in a commit that is
 * reached only after creating and writing have succeeded. Reading checks type and size by path,
 * then checks the size again on the bytes that arrived, and assigns *out last, so a failed read
 * leaves the caller's string alone.
 */
#include "hostkit/WholeFile.h"

#include "hostkit/SafeOutput.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

bool WriteWholeFile(const void* data, size_t size, const std::string& path, std::string* error) {
    TempFile file;
    return file.Create(path, error) && file.Write(data, size, error) && file.Commit(error);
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
    // Asking for one byte more than allowed makes a short read the normal case, which sets the
    // stream's fail bit; so bad() and gcount() are tested instead of the stream. With maxBytes 10,
    // a 4-byte file gives got 4, and one that has grown to 15 gives 11 and is refused.
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (in.bad()) return fail("cannot read " + what + " '" + path + "'");
    if (got > maxBytes) return fail(what + " '" + path + "' is larger than " + std::to_string(maxBytes) + " bytes");
    text.resize(got);
    *out = std::move(text);
    return true;
}
