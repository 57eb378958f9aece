/*
 * Builds toggles, buttons and float buffers as shared objects. Buffer elements are read and
 * written under a lock, so a host write can't overlap a read of the whole block.
 */
#include "ffgl/ParamKinds.h"

#include <cmath>

namespace ffglqs {

std::shared_ptr<ParamBool> ParamBool::Create(std::string name, bool defaultOn) {
    return std::make_shared<ParamBool>(std::move(name), ffgl::FF_TYPE_BOOLEAN, defaultOn);
}

std::shared_ptr<ParamBool> ParamBool::CreateEvent(std::string name) {
    return std::make_shared<ParamBool>(std::move(name), ffgl::FF_TYPE_EVENT, false);
}

std::string ParamBool::GetDisplayText() const { return GetValue() != 0.0f ? "on" : "off"; }

std::shared_ptr<ParamBuffer> ParamBuffer::Create(std::string name, unsigned elementCount, ffgl::FFUInt32 usage) {
    return std::make_shared<ParamBuffer>(std::move(name), elementCount, usage);
}

// An index past the end reads as 0 rather than failing.
float ParamBuffer::GetElementValue(unsigned index) const {
    std::lock_guard<std::mutex> guard(lock);
    return index < elements.size() ? elements[index] : 0.0f;
}

bool ParamBuffer::SetElementValue(unsigned index, float value) {
    // A NaN would reach the shaders that read the buffer.
    if (!std::isfinite(value)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    // The element count is fixed at construction; a write never grows the buffer.
    if (index >= elements.size()) {
        return false;
    }
    elements[index] = value;
    return true;
}

// Returns a copy made under the lock, so the caller can use it while the host keeps writing.
std::vector<float> ParamBuffer::GetElements() const {
    std::lock_guard<std::mutex> guard(lock);
    return elements;
}

}  // namespace ffglqs
