#pragma once
// Analysis of one IR tube bench scan: noise floor, maximum, usable threshold, curve centre, the
// usable edges on either side and the usable angle of each side, corrected by the bench's
// per-step angle error. Pure functions over the scan's samples (one value per motor step, in
// step order); the chart and the tests call them the same way.

#include <vector>

// The bench turns the tube over 180 degrees in 1320 steps.
constexpr int kTubeTableSteps = 1320;
constexpr float kTubeDegreesPerStep = 0.13636364f;
// A sample at or above this value is never taken for the noise floor.
constexpr int kTubeNoiseCeiling = 4096;
constexpr int kTubeNoiseSamples = 30;
constexpr int kTubeMaxSamples = 5;

// The error in degrees of the angle reached at a motor step (0..1319); 0 outside the table.
double TubeAngleError(int step);

// Position of the largest value (the first of equal ones), -1 for an empty list.
int GetListMaxIndex(const std::vector<int> &values);
// Position of the smallest value below 4096 (the first of equal ones), -1 when there is none.
int GetListMinIndex(const std::vector<int> &values);
// The largest value, -1 for an empty list.
int GetListMaxValue(const std::vector<int> &values);

struct TubeAnalysis
{
    int noiseValue = 0;
    int normalValueSampleNum = 0; // samples at least noise + the amplitude requirement
    int maxValue = 0;
    int sampleNum = 0; // highest samples that set the centre
    int centerValueStep = 0;
    int threshold = 0;
    int leftMinValueStep = 0;
    int leftMinValue = 0;
    int rightMinValueStep = 0;
    int rightMinValue = 0;
    double leftMinValueAngle = 0;
    double rightMinValueAngle = 0;
    int maxErrStepNumAllow = 0;
};

// Analyses a complete scan. False (and nothing analysed) for an empty scan or one longer than
// the angle error table.
bool AnalyseTubeScan(const std::vector<int> &values, int centerSampleNum, int minValuePercent,
                     int amplitudeRequirement, TubeAnalysis *out);

// Pass rule: the smaller angle reaches the angle requirement and the threshold the amplitude
// requirement. Only light types 0 (receiver) and 1 (sender) can pass.
bool TubeTestPasses(const TubeAnalysis &a, int lightType, int angleRequirement, int amplitudeRequirement);

// A sample value as radiant intensity in mW/sr.
double TubeRadiantIntensity(int value);
// A raw sender current reading in mA.
float TubeCurrentMa(int raw);
