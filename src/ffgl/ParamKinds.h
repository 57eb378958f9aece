// Parameter kinds beyond ranges and options: toggles, momentary events and element buffers.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ffgl/Params.h"

namespace ffglqs {

// A toggle (BOOLEAN) or a button (EVENT, 1 while pressed). Either way 0 is off and anything else on.
class ParamBool : public Param {
public:
    static std::shared_ptr<ParamBool> Create(std::string name, bool defaultOn);
    static std::shared_ptr<ParamBool> CreateEvent(std::string name);
    std::string GetDisplayText() const override;

    ParamBool(std::string name, ffgl::FFUInt32 type, bool defaultOn)
        : Param(std::move(name), type, defaultOn ? 1.0f : 0.0f) {}
};

// A block of floats the host writes one element at a time (code 37), such as an audio spectrum.
// The value itself stays 0; the elements carry the data.
class ParamBuffer : public Param {
public:
    static std::shared_ptr<ParamBuffer> Create(std::string name, unsigned elementCount, ffgl::FFUInt32 usage);
    unsigned GetNumElements() const override { return static_cast<unsigned>(elements.size()); }
    float GetElementValue(unsigned index) const override;
    bool SetElementValue(unsigned index, float value) override;
    ffgl::FFUInt32 GetUsage() const override { return usage; }
    std::vector<float> GetElements() const;

    ParamBuffer(std::string name, unsigned elementCount, ffgl::FFUInt32 bufferUsage)
        : Param(std::move(name), ffgl::FF_TYPE_BUFFER, 0.0f), usage(bufferUsage), elements(elementCount, 0.0f) {}

private:
    ffgl::FFUInt32 usage;
    mutable std::mutex lock;
    std::vector<float> elements;
};

}  // namespace ffglqs
