#pragma once

#include "engines/EngineTypes.h"

// How far a varispeed strays from the ideal: a sine tone played at a constant speed, compared
// with the analytic sine at the instants the converter reads. An engine reads its input at its
// read head's positions, which are known sample by sample (its speed comes from its curve, whose
// single-precision evaluation moves it by about 1e-7). libsamplerate's speed is exact, its delay
// is not known: its reference is the sine at the speed, with the phase fitted to the output.
// The figure is the error's RMS level relative to the tone's, in dB.
namespace ToneQuality
{
// Through an engine, with a flat curve at the depth that gives `speed`. `actualSpeed` receives
// the speed the engine really plays (the curve's rate in single precision).
double engineErrorDb (EngineType type, double toneHz, double speed, double& actualSpeed);

// Through libsamplerate at `speed` (a ratio of 1 / speed).
double samplerateErrorDb (int converterType, double toneHz, double speed);
} // namespace ToneQuality
