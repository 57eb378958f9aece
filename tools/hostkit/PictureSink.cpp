/*
 * Keeps a copy of the latest frame and writes it only in Finish, so a run without frames, or one
 * aborted, leaves no file.
 */
#include "hostkit/PictureSink.h"

#include "hostkit/PictureFile.h"

bool PictureSink::Write(const Image& premultiplied, std::string*) {
    last = premultiplied;
    return true;
}

bool PictureSink::Finish(std::string* error) {
    if (last.Empty()) {
        if (error) *error = "no frame was rendered for '" + path + "'";
        return false;
    }
    if (!MayWriteOutput(path, overwrite, error)) return false;
    // Frames arrive premultiplied, but WritePicture expects straight alpha.
    last.Unpremultiply();
    return WritePicture(last, path, error);
}
