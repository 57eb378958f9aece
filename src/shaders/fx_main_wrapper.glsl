
// Main pass around the effect: generic inertia moves the coordinate the effect reads, then the
// studio look, the motion reveal and the brand overlay act on what the effect wrote.
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;

#if FX_GENERIC_INERTIA && FX_ON_INERTIA
    if (Inertia > FX_INERTIA_MIN) {
        vec2 Dm = vec2(0.0);
        if (fxInertiaPre > 0.5) {
            Dm = textureLod(inertiaField, clamp(uv0, 0.0, 1.0), 0.0).rg;
        } else {
            // Golden-angle disc, round on screen, so the body moves as one piece.
            vec2 sum = vec2(0.0);
            for (int k = 0; k < 9; k++) {
                float fk = float(k);
                float ang = 2.39996 * fk;
                float rad = k == 0 ? 0.0 : 0.04 * sqrt(fk / 8.0);
                vec2 off = vec2(cos(ang) * rad * resolution.y / max(resolution.x, 1.0), sin(ang) * rad);
                sum += (k == 0 ? 2.0 : 1.0) * inertiaD(uv0 + off);
            }
            Dm = sum / 10.0;
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // Below a few thousandths the body is at rest; the ramp keeps the picture from jittering.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainQor();

#if FX_MAKE_3D && FX_ON_STUDIO
    if (Studio_3D > FX_STUDIO_MIN) {
        fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
    }
#endif

#if FX_MOTION_REVEAL && FX_ON_REVEAL
    if (Motion_Mode > FX_REVEAL_MODE_ON && Motion > FX_REVEAL_MIN_MOTION) {
        // revealField is laid out like the input texture, hence i_uv.
        float mv = smoothstep(0.02, 0.5, textureLod(revealField, i_uv, 0.0).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif

#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif

    // The last word on the output: the reveal and 3D stages mix in the host's input and may leave
    // colour above alpha or non-finite values. Valid premultiplied colour passes unchanged.
    fragColor = safePM(fragColor);
}
