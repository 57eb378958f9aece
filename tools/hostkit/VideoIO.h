#pragma once

#include "hostkit/FramePattern.h"
#include "hostkit/FrameSink.h"
#include "hostkit/FrameSource.h"
#include "hostkit/VideoCodec.h"
#include "hostkit/VideoProbe.h"

#include <memory>
#include <string>

// Where frames come from and where they go: pictures (PNG, JPEG, TIFF, WebP, BMP), numbered picture
// sequences, video files (decoded and encoded by the ffmpeg program through pipes) and the
// built-in demo scenes. Each source and sink is a class of its own file; this is the front door.

enum class OpenStatus { Ok, NotFound, BadRequest, Failed };

// NotFound: the file (or the first file of a sequence) does not exist; BadRequest: the input name is
// malformed (unknown demo, bad pattern); Failed: it exists but cannot be read or decoded.
std::unique_ptr<FrameSource> OpenFrameSource(const SourceRequest& request, OpenStatus* status, std::string* error);

enum class OutputKind { Picture, PictureSequence, Video };
OutputKind ClassifyOutput(const std::string& path);
// Lower-case extension with the dot (".mp4"), or "".
std::string FileExtension(const std::string& path);

std::unique_ptr<FrameSink> OpenFrameSink(const SinkRequest& request, std::string* error);
