// One debris step for all 96 pieces, one texel per piece (follows debris_piece.glsl). Drawn four
// times per frame, once per state texture: every draw reads only the current copies, computes the
// same update and keeps the four values of its own stage. State is read with exact texel fetches;
// every field read sits in a loop or a branch, so it samples level 0 explicitly.
in vec2 uv;
uniform sampler2D fxTex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
// The frame's "Collide" and "Ground" options.
uniform float collide;
uniform float ground;
out vec4 fragColor;

vec4 fieldAt(vec2 p)
{
    return textureLod(fieldTex, p, 0.0);
}

// Central difference of the large-blur mask, 0.004 uv apart: points into the body.
vec2 blurSlope(vec2 p)
{
    vec2 dx = vec2(0.004, 0.0);
    vec2 dy = vec2(0.0, 0.004);
    return vec2(fieldAt(p + dx).b - fieldAt(p - dx).b, fieldAt(p + dy).b - fieldAt(p - dy).b);
}

void main()
{
    int index = clamp(int(floor(gl_FragCoord.x)), 0, 95);
    PieceState S = pieceState(index);
    float fi = float(index);
    float asp = max(aspect, 1e-4);
    float dts = max(dt, 0.0);
    float mHit = collide * mCollide;
    float mFloor = ground;

    vec2 pos = S.pos;
    vec2 vel = S.vel;
    float life = S.life;
    float grav = S.grav;
    float angle = S.angle;
    float spin = S.spin;
    float size = S.size;
    float sd = S.seed;
    float spawned = 0.0;
    // A never-used slot reads 0 here.
    float lifeS = S.lifeScale > 0.1 ? S.lifeScale : 1.0;
    float z = S.z;
    float vz = S.vz;
    float tilt = S.tilt;
    float tiltSpeed = S.tiltSpeed;

    if (life > 0.0) {
        // Drag and gravity solved exactly, so the path does not depend on the frame rate; bigger
        // pieces are heavier for their area and fall faster.
        float sizeMid = 0.5 * (mSizeMin + mSizeMax);
        float tau = max(mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8), 1e-4);
        float k = exp(-dts / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 u = vel;
        vel = gv + (u - gv) * k;
        vel += (vec2(h21(vec2(fi, seed)), h21(vec2(seed, fi + 5.0))) - 0.5) * mTurb * vec2(1.0 / asp, 1.0) *
               sqrt(dts) * 4.0;
        pos += gv * dts + (u - gv) * tau * (1.0 - k);

        // Body: only pieces at the body's depth, once they have left their birth point.
        float age = (1.0 - life) * mLife;
        if (mHit > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 F = fieldAt(pos);
            if (F.r > 0.5) {
                vec2 gn = blurSlope(pos);
                vec2 gP = vec2(gn.x / asp, gn.y);
                float gl = length(gP);
                if (gl > 1e-6) {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2(vel.x * asp, vel.y);
                    vec2 bP = textureLod(physTex, pos, 0.0).rg * 1.6;
                    bP.x *= asp;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mHit;
                        float fr = mFric * mHit;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        // Grazing hits make the piece tumble.
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tiltSpeed += abs(vn) * 6.0 * fr;
                        vP = bP + vr;
                        vel = vec2(vP.x / asp, vP.y);
                    }
                    float pen = max((F.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / asp, n.y) * pen * mHit;
                }
            }
        }

        // Floor, for falling pieces only.
        if (mFloor > 0.5 && mHit > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) {
                        vel.y = 0.0;
                    }
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltSpeed *= 0.3;
                }
                vel.x *= exp(-dts * 6.0 * mFric);
                // Lying down: the tilt settles towards flat.
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);
            }
        }

        if (mHit > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dts, -1.1, 3.0);
        angle += spin * dts;
        spin *= exp(-dts / 1.5);
        tilt += tiltSpeed * dts;
        tiltSpeed *= exp(-dts / 2.0);

        life -= dts / max(mLife * lifeS, 1e-4);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) {
            life = 0.0;
        }
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // A dead slot looks for a point on the moving silhouette; the first of 24 that passes wins.
        for (int k = 0; k < 24; k++) {
            float fk = float(k);
            vec2 c = vec2(h21(vec2(fi * 1.37 + fk, seed * 1.1)), h21(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
            vec2 bv = textureLod(physTex, c, 0.0).rg * 1.6;
            float spd = length(bv * vec2(asp, 1.0));
            float edge = 1.0 - abs(fieldAt(c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? textureLod(motionTex, c, 0.0).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || textureLod(fxTex, c, 0.0).a < 0.6) {
                continue;
            }
            vec2 gn = blurSlope(c);
            float gl = length(gn);
            vec2 nout = gl > 1e-5 ? -gn / gl : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip) {
                continue;
            }
            // Depends only on the slot and the frame: a slot accepts drips in about one frame in four.
            if (drip && h21(vec2(fi + 3.0, seed * 2.3)) > 0.25) {
                continue;
            }

            vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)), h21(vec2(seed, fi * 3.0)),
                           h21(vec2(seed * 0.7, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);
            pos = c;
            z = 0.0;
            life = 1.0;
            angle = 0.0;
            tilt = 0.0;
            vec2 base = bv * mInherit * inertia;
            if (drip) {
                vel = vec2(0.0, -0.05);
                vz = 0.0;
            } else {
                vel = base + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / asp, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / asp, 0.14) * (0.5 + strong);
                // Some fly at the camera, some away.
                vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            }
            // Drifting materials: each piece sinks slowly with a small gravity of its own.
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            // Violent moves give bigger chunks (or smaller drops), with a wide log-normal spread.
            float sMid = 0.5 * (mSizeMin + mSizeMax);
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);
            float lo = mSizeMin * 0.4;
            size = clamp(size, lo, max(mSizeMax * 2.0, lo));

            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
            if (!drip) {
                vel = (vel - base) / sqrt(massK) + base * (0.7 + 0.6 * fract(hh.y * 5.3));
            }
            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            sd = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    int own = stage < 0.5 ? 0 : (stage < 1.5 ? 1 : (stage < 2.5 ? 2 : 3));
    fragColor = pieceStage(PieceState(pos, vel, max(life, 0.0), grav, angle, spin, size, sd, spawned, lifeS, z, vz,
                                      tilt, tiltSpeed),
                           own);
}
