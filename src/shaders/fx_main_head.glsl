
vec2 fxUV;
vec2 fxUV0;
uniform sampler2D revealField;
uniform sampler2D inertiaField;
uniform float fxInertiaPre;
// The full program, unless a variant leaves out the stages that are off.
#ifndef FX_VARIANT
#define FX_ON_INERTIA 1
#define FX_ON_STUDIO 1
#define FX_ON_REVEAL 1
#endif
