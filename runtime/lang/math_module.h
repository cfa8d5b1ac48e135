// The arithmetic support symbols of compiled code (Abs, Sgn, Mod and the power
// operator), registered by the language-support module beside its own.
#pragma once

int tvAbs(int a);
int tvSgn(int a);
int tvMod(int a, int b);
float tvFAbs(float x);
float tvFSgn(float x);
float tvFMod(float a, float b);
float tvFPow(float a, float b);
