#pragma once

// Which engine flavour the host builds. Values outside the list build a Classic engine.
enum class EngineType : int
{
    Classic = 0,
    Mechanical = 1,
    Studio = 2,
    Dirty = 3
};

// Down reads the curve from its start point to its end point (a haltdrift),
// Up reads it backwards (a spin-up).
enum class SpinDirection : int
{
    Down = 0,
    Up = 1
};

// One point of the speed curve, as the engines read it at a given run progress.
struct CurveSample
{
    float progress = 0.0f;       // requested progress, clamped to [0, 1]
    float x = 0.0f;              // curve x in percent, before clamping to the curve's x range
    float y = 0.0f;              // curve y (depth) in percent at that x
    float semitones = 0.0f;      // pitch offset, 0 or below for y in [0, 100]
    float slowdownFactor = 1.0f; // 1 or more
    float rate = 1.0f;           // read-head speed relative to normal, 1 or less
};
