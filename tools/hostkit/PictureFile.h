#pragma once

#include "hostkit/Image.h"

#include <cstdint>
#include <string>

// Still pictures in and out. PNG (8 or 16 bit), JPEG and BMP are decoded here; TIFF, WebP and anything
// else ffmpeg reads go through ffmpeg. PNG and TIFF are written. A picture's declared size is
// checked before anything is decoded, so a small file that claims a huge size cannot take the
// memory of one (Image::kMaxDecodedPixels).

// ".png", ".jpg", ".jpeg", ".tif", ".tiff", ".webp", ".bmp": files read as pictures, not video.
bool IsPictureExtension(const std::string& extension);
// ".png", ".tif", ".tiff": pictures fxhost writes.
bool IsWritablePictureExtension(const std::string& extension);

// Straight RGBA8, rows top to bottom.
bool ReadPicture(const std::string& path, Image* out, std::string* error);
// Straight RGBA8 to PNG or TIFF by extension, complete or not at all.
bool WritePicture(const Image& straight, const std::string& path, std::string* error);
// "'x.png' is 16384x16384 ..." when a picture of that size is too large to decode, else "".
std::string PictureTooLarge(const std::string& path, std::int64_t width, std::int64_t height);
