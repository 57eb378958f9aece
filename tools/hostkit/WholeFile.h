#pragma once

#include <cstddef>
#include <string>

// Small files the host writes and reads whole: pictures, presets.

// Writes through a TempFile (SafeOutput.h): a file under the target name is always complete, and a
// full disk leaves the old one as it was. False (with error) when any step fails; the temporary
// file is removed.
bool WriteWholeFile(const void* data, size_t size, const std::string& path, std::string* error);

// Reads a regular file of at most maxBytes. Devices, FIFOs and folders are refused before they
// are opened, so nothing can block or grow without end. what names the file in messages.
bool ReadSmallFile(const std::string& path, size_t maxBytes, const std::string& what, std::string* out,
                   std::string* error);
