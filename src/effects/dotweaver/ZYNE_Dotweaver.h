// The halftone effect: the input redrawn as print ("Hex Color" dot screens, "Line Screen",
// "Crackle"). It only declares its parameters and shader; the framework does every frame's work.
#pragma once

#include "fx/FXBase.h"

class ZYNE_Dotweaver : public FXBase {
public:
    ZYNE_Dotweaver();
    ~ZYNE_Dotweaver() override;

protected:
    // The look, whether cracks are drawn and whether the volume look is on: each combination gets
    // a program without the others' code.
    std::uint32_t EffectVariant() const override;
    std::string EffectVariantDefines(std::uint32_t bits) const override;

private:
    const ffglqs::Param* mode = nullptr;
    const ffglqs::Param* crack = nullptr;
    const ffglqs::Param* volume = nullptr;
};
