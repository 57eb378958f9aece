// The halftone effect: the input redrawn as print ("Hex Color" dot screens, "Line Screen",
// "Crackle"). It only declares its parameters and shader; the framework does every frame's work.
#pragma once

#include "fx/FXBase.h"

class ZYNE_Dotweaver : public FXBase {
public:
    ZYNE_Dotweaver();
    ~ZYNE_Dotweaver() override;
};
