// Parameter classes of the quick-start layer. A parameter's name is also its GLSL uniform name;
// the host sees the display name. Values are atomics and the display name is locked because some
// hosts set and read parameters from a user-interface thread while the render thread works on them
// (an effect may rename a parameter while it renders).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ffgl/FFGLAbi.h"

namespace ffglqs {

class Param {
public:
    virtual ~Param() = default;

    const std::string& GetName() const { return name; }
    // A copy: the render thread may replace the name while another thread reads it.
    std::string GetDisplayName() const;
    void SetDisplayName(std::string text);
    ffgl::FFUInt32 GetType() const { return type; }

    float GetValue() const { return value.load(std::memory_order_relaxed); }
    void SetValue(float v) { value.store(v, std::memory_order_relaxed); }
    // The value of the frame being drawn, taken once at its start (Plugin::SnapshotParams) so that
    // every part of one frame draws with the same value however often the host changes it meanwhile.
    // Only the render thread takes and reads it.
    float FrameValue() const { return frameValue; }
    void TakeFrameValue() { frameValue = GetValue(); }
    float GetDefault() const { return defaultValue; }

    // Range reported to the host; options report their element values.
    virtual ffgl::RangeStruct GetRange() const { return {0.0f, 1.0f}; }
    virtual unsigned GetNumElements() const { return 1; }
    virtual const char* GetElementName(unsigned) const { return nullptr; }
    virtual float GetElementValue(unsigned) const { return 0.0f; }
    // The value a host's request becomes: inside the advertised range, options on a label index.
    // The request must be finite.
    virtual float Clamp(float requested) const { return requested; }
    // Text the host shows for the current value.
    virtual std::string GetDisplayText() const;

    // What the host needs to lay the parameter out: its group, whether it shows now, and the
    // element indices that separators precede (options only).
    const std::string& GetGroup() const { return group; }
    void SetGroup(std::string name) { group = std::move(name); }
    bool IsVisible() const { return visible.load(std::memory_order_relaxed); }
    void SetVisible(bool on) { visible.store(on, std::memory_order_relaxed); }
    const std::vector<unsigned>& GetSeparators() const { return separators; }
    void SetSeparators(std::vector<unsigned> beforeElements) { separators = std::move(beforeElements); }
    // Buffer parameters: what the elements mean, and the host writing one (code 37).
    virtual ffgl::FFUInt32 GetUsage() const { return ffgl::FF_USAGE_STANDARD; }
    virtual bool SetElementValue(unsigned, float) { return false; }

protected:
    Param(std::string paramName, ffgl::FFUInt32 paramType, float defaultVal)
        : name(std::move(paramName)), displayName(name), type(paramType), defaultValue(defaultVal),
          value(defaultVal), frameValue(defaultVal) {}

private:
    std::string name;
    mutable std::mutex displayNameLock;
    std::string displayName;
    ffgl::FFUInt32 type;
    float defaultValue;
    std::atomic<float> value;
    float frameValue;
    std::string group;
    std::atomic<bool> visible{true};
    std::vector<unsigned> separators;
};

// A float slider in the parameter's own units between min and max.
class ParamRange : public Param {
public:
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, ffgl::RangeStruct range);
    ffgl::RangeStruct GetRange() const override { return range; }
    float Clamp(float requested) const override;

    ParamRange(std::string name, float defaultValue, ffgl::RangeStruct r)
        : Param(std::move(name), ffgl::FF_TYPE_STANDARD, defaultValue), range(r) {}

private:
    ffgl::RangeStruct range;
};

// A drop-down: the value is the chosen label's index as a float (elements 0.0, 1.0, 2.0, ...).
class ParamOption : public Param {
public:
    static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> labels,
                                               unsigned defaultIndex);
    ffgl::RangeStruct GetRange() const override;
    unsigned GetNumElements() const override { return static_cast<unsigned>(labels.size()); }
    const char* GetElementName(unsigned index) const override;
    float GetElementValue(unsigned index) const override { return static_cast<float>(index); }
    std::string GetDisplayText() const override;
    float Clamp(float requested) const override;

    ParamOption(std::string name, std::vector<std::string> optionLabels, unsigned defaultIndex)
        : Param(std::move(name), ffgl::FF_TYPE_OPTION, static_cast<float>(defaultIndex)),
          labels(std::move(optionLabels)) {}

private:
    std::vector<std::string> labels;
};

}  // namespace ffglqs
