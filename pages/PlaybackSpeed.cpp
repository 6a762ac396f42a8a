/*
 * Works out the next speed exponent for a button press or wheel notch, and finds its label and
 * tooltip keys in one table; no speed is stored here, so the caller keeps the current exponent.
 */
#include "pages/PlaybackSpeed.h"

#include "settings/LangText.h"

namespace {

// Only the key on the active side varies: at x 4 the fast key is BtFast4 while the slow key stays
// BtSlow.
struct SpeedRow {
    const char* label;
    const char* fastKey;
    const char* slowKey;
};

// Index e + 5.
constexpr SpeedRow kSpeeds[] = {
    {"x 1/32", LangKey("BtFast"), LangKey("BtSlow32")}, {"x 1/16", LangKey("BtFast"), LangKey("BtSlow16")},
    {"x 1/8", LangKey("BtFast"), LangKey("BtSlow8")},   {"x 1/4", LangKey("BtFast"), LangKey("BtSlow4")},
    {"x 1/2", LangKey("BtFast"), LangKey("BtSlow2")},   {"x 1", LangKey("BtFast"), LangKey("BtSlow")},
    {"x 2", LangKey("BtFast2"), LangKey("BtSlow")},     {"x 4", LangKey("BtFast4"), LangKey("BtSlow")},
    {"x 8", LangKey("BtFast8"), LangKey("BtSlow")},     {"x 16", LangKey("BtFast16"), LangKey("BtSlow")},
    {"x 32", LangKey("BtFast32"), LangKey("BtSlow")},
};

// The offset maps -5 to index 0 and 5 to index 10; null outside that range keeps the three lookups
// below within the table.
const SpeedRow* Row(int e) { return IsSpeedInRange(e) ? &kSpeeds[e - kMinSpeed] : nullptr; }

}  // namespace

int CycleFastSpeedValue(int e)
{
    if (e >= 0 && e < kMaxSpeed) return e + 1;
    // From -3 a press gives 0, not -2.
    if (e == kMaxSpeed || e < 0) return 0;
    return e;
}

int CycleSlowSpeedValue(int e)
{
    if (e <= 0 && e > kMinSpeed) return e - 1;
    if (e == kMinSpeed || e > 0) return 0;
    return e;
}

int StepFastSpeedValue(int e)
{
    // Unlike the button, the wheel passes through the slow speeds one by one: -3 gives -2.
    if (e >= kMinSpeed && e < kMaxSpeed) return e + 1;
    if (e == kMaxSpeed) return 0;
    return e;
}

int StepSlowSpeedValue(int e)
{
    if (e <= kMaxSpeed && e > kMinSpeed) return e - 1;
    if (e == kMinSpeed) return 0;
    return e;
}

const char* SpeedLabel(int e) { return Row(e) ? Row(e)->label : nullptr; }
const char* FastTooltipKey(int e) { return Row(e) ? Row(e)->fastKey : nullptr; }
const char* SlowTooltipKey(int e) { return Row(e) ? Row(e)->slowKey : nullptr; }
