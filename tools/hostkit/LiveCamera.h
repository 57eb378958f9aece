#pragma once

#include "hostkit/VideoIO.h"

#include <memory>
#include <string>

// A V4L2 camera as a frame source, read through the ffmpeg program ("camera:N" is /dev/videoN).
// Frames arrive at the camera's own pace; the source never ends.

// "camera:0" -> 0. False for anything that does not start with "camera:"; a malformed number sets
// *error and also returns false.
bool ParseCameraSource(const std::string& source, int* index, std::string* error);
bool IsCameraSource(const std::string& source);

// width and height 0 take the camera's current mode. Fails with a clear message when the device
// is absent or ffmpeg cannot read it.
std::unique_ptr<FrameSource> OpenCameraSource(int index, int width, int height, std::string* error);
