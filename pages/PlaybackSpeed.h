// The playback speeds: an exponent e from -5 to 5 plays at 2^e. The buttons cycle (a press from the far
// end, or from the other side of x1, comes back to x1); the wheel steps one notch at a time and wraps at
// the far end to x1. Values outside -5..5 are left as they are.
#pragma once

constexpr int kMinSpeed = -5;
constexpr int kMaxSpeed = 5;

inline bool IsSpeedInRange(int e) { return e >= kMinSpeed && e <= kMaxSpeed; }

// Fast button: 0..4 -> e + 1; 5 and every slower speed -> 0.
int CycleFastSpeedValue(int e);
// Slow button: 0..-4 -> e - 1; -5 and every faster speed -> 0.
int CycleSlowSpeedValue(int e);
// Wheel away from the user: -5..4 -> e + 1; 5 -> 0.
int StepFastSpeedValue(int e);
// Wheel towards the user: 5..-4 -> e - 1; -5 -> 0.
int StepSlowSpeedValue(int e);

// The speed label ("x 32" .. "x 1/32") and the language keys of the fast and slow buttons' tooltips for
// speed e; null outside -5..5.
const char* SpeedLabel(int e);
const char* FastTooltipKey(int e);
const char* SlowTooltipKey(int e);
