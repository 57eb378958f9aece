/*
 * Serves one picture without end: the constructor marks the source endless, and each Next() hands
 * out a copy.
 */
#include "hostkit/StillSource.h"

StillSource::StillSource(Image picture, const std::string& what) : image(std::move(picture)) {
    info.width = image.Width();
    info.height = image.Height();
    info.endless = true;
    info.description = what;
}

bool StillSource::Next(Image* out, std::string*) {
    *out = image;
    return true;
}
