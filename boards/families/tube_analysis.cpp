#include "boards/families/tube_analysis.h"

#include "core/log.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The angle error is odd about the middle step 660: the error at 660 + k is f(k) and at 660 - k
// is -f(k). f is known at these distances from the bench's measured rows (step 0 gives
// f(660), the peak of 2.9395 is measured at steps 19 and 1296, that is k = 641 and 636); the
// steps between are filled by a shape-preserving (monotone) cubic through them, so the table
// keeps the measured values exactly, never overshoots the peak and stays odd to the last digit.
struct Knot
{
    int k;
    double f;
};
constexpr Knot kKnots[] = {{0, 0.0},       {1, 0.0074},     {60, 0.4405},    {160, 1.1465},  {330, 2.1548},
                           {440, 2.6098},  {460, 2.6725},   {540, 2.8582},   {560, 2.8879},  {636, 2.9395},
                           {641, 2.9395},  {658, 2.9364},   {659, 2.9360},   {660, 2.9357}};
constexpr int kMid = kTubeTableSteps / 2;

std::array<double, kMid + 1> buildHalf()
{
    constexpr int n = int(std::size(kKnots));
    double delta[n - 1];
    for (int i = 0; i < n - 1; ++i)
        delta[i] = (kKnots[i + 1].f - kKnots[i].f) / double(kKnots[i + 1].k - kKnots[i].k);
    // Fritsch-Carlson slopes: zero at a turn or a flat piece, else the weighted harmonic mean.
    double m[n];
    m[0] = delta[0];
    m[n - 1] = delta[n - 2];
    for (int i = 1; i < n - 1; ++i) {
        if (delta[i - 1] * delta[i] <= 0) {
            m[i] = 0;
            continue;
        }
        const double h0 = kKnots[i].k - kKnots[i - 1].k, h1 = kKnots[i + 1].k - kKnots[i].k;
        const double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
        m[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
    }
    std::array<double, kMid + 1> half{};
    for (int i = 0; i < n - 1; ++i) {
        const double h = kKnots[i + 1].k - kKnots[i].k;
        for (int k = kKnots[i].k; k <= kKnots[i + 1].k; ++k) {
            const double t = (k - kKnots[i].k) / h;
            const double t2 = t * t, t3 = t2 * t;
            half[size_t(k)] = (2 * t3 - 3 * t2 + 1) * kKnots[i].f + (t3 - 2 * t2 + t) * h * m[i] +
                              (-2 * t3 + 3 * t2) * kKnots[i + 1].f + (t3 - t2) * h * m[i + 1];
        }
    }
    for (const Knot &kn : kKnots)
        half[size_t(kn.k)] = kn.f; // the measured rows exactly
    return half;
}

const std::array<double, kTubeTableSteps> &angleErrorTable()
{
    static const std::array<double, kTubeTableSteps> table = [] {
        const std::array<double, kMid + 1> half = buildHalf();
        std::array<double, kTubeTableSteps> t{};
        for (int s = 0; s < kTubeTableSteps; ++s)
            t[size_t(s)] = s >= kMid ? half[size_t(s - kMid)] : -half[size_t(kMid - s)];
        return t;
    }();
    return table;
}

} // namespace

double TubeAngleError(int step)
{
    if (step < 0 || step >= kTubeTableSteps)
        return 0.0;
    return angleErrorTable()[size_t(step)];
}

int GetListMaxIndex(const std::vector<int> &values)
{
    if (values.empty())
        return -1;
    return int(std::max_element(values.begin(), values.end()) - values.begin());
}

int GetListMinIndex(const std::vector<int> &values)
{
    int best = -1;
    for (int i = 0; i < int(values.size()); ++i)
        if (values[size_t(i)] < kTubeNoiseCeiling && (best < 0 || values[size_t(i)] < values[size_t(best)]))
            best = i;
    return best;
}

int GetListMaxValue(const std::vector<int> &values)
{
    if (values.empty())
        return -1;
    return *std::max_element(values.begin(), values.end());
}

bool AnalyseTubeScan(const std::vector<int> &values, int centerSampleNum, int minValuePercent,
                     int amplitudeRequirement, TubeAnalysis *out)
{
    static const char *fn = "LightImgWidget::FindMaxHalfMaxValueAngel";
    if (!out || values.empty() || int(values.size()) > kTubeTableSteps)
        return false;
    TubeAnalysis a;
    const int n = int(values.size());

    // Noise floor: the mean of the 30 smallest samples below 4096; a scan with fewer such
    // samples takes the mean of those it has.
    std::vector<int> work = values;
    long long noiseSum = 0;
    int noiseCount = 0;
    for (int i = 0; i < kTubeNoiseSamples; ++i) {
        const int at = GetListMinIndex(work);
        if (at < 0)
            break;
        noiseSum += values[size_t(at)];
        work[size_t(at)] = kTubeNoiseCeiling;
        ++noiseCount;
    }
    a.noiseValue = noiseCount ? int(float(noiseSum) / float(noiseCount)) : 0;
    Pub_LogMessage(LOG_GUI, fn, 6, "  NoiseValue:%d", a.noiseValue);

    a.normalValueSampleNum =
        int(std::count_if(values.begin(), values.end(), [&](int v) { return v >= a.noiseValue + amplitudeRequirement; }));

    // Maximum: the mean of the five largest samples. Their positions also weigh in the centre.
    std::vector<int> maxPositions;
    work = values;
    long long maxSum = 0;
    for (int i = 0; i < kTubeMaxSamples; ++i) {
        const int at = GetListMaxIndex(work);
        maxPositions.push_back(at);
        maxSum += GetListMaxValue(work);
        work[size_t(at)] = 0;
    }
    a.maxValue = int(double(maxSum) / kTubeMaxSamples);
    Pub_LogMessage(LOG_GUI, fn, 6, "  MaxValue calculate by program:%d, maxValuePosList.size():%d", a.maxValue,
                   int(maxPositions.size()));

    a.sampleNum = std::min(centerSampleNum, a.normalValueSampleNum);
    Pub_LogMessage(LOG_GUI, fn, 6, "  CenterSampleNum:%d, NormalValueSampleNum:%d, SampleNum:%d", centerSampleNum,
                   a.normalValueSampleNum, a.sampleNum);

    // Centre: the mean position of the highest samples and the five maximum positions.
    work = values;
    for (int i = 0; i < a.sampleNum && i < n; ++i) {
        const int at = GetListMaxIndex(work);
        maxPositions.push_back(at);
        work[size_t(at)] = 0;
    }
    long long posSum = 0;
    for (int p : maxPositions)
        posSum += p;
    a.centerValueStep = int(float(posSum) / float(maxPositions.size()));

    a.threshold = int(double(minValuePercent) / 100.0 * a.maxValue);
    const int edgeMin = a.threshold + 1;

    // Where the edges are searched: outward from the centre, or, when the centre dips below the
    // threshold (a double peak), outward from the highest sample of each side.
    int leftLimit = a.centerValueStep - 1;
    int rightLimit = a.centerValueStep;
    if (values[size_t(a.centerValueStep)] < a.threshold) {
        int leftInner = 0;
        for (int i = a.centerValueStep - 1; i >= 0; --i)
            if (values[size_t(i)] > edgeMin) {
                leftInner = i;
                break;
            }
        int rightInner = 0;
        for (int i = a.centerValueStep; i < n; ++i)
            if (values[size_t(i)] > edgeMin) {
                rightInner = i;
                break;
            }
        std::vector<int> side(size_t(n), 0);
        std::copy(values.begin(), values.begin() + leftInner, side.begin());
        leftLimit = GetListMaxIndex(side);
        std::fill(side.begin(), side.end(), 0);
        std::copy(values.begin() + rightInner, values.end(), side.begin() + rightInner);
        rightLimit = GetListMaxIndex(side);
    }

    for (int i = 0; i <= leftLimit && i < n; ++i)
        if (values[size_t(i)] >= edgeMin) {
            a.leftMinValueStep = i;
            a.leftMinValue = values[size_t(i)];
            break;
        }
    for (int i = n - 1; i >= rightLimit && i >= 0; --i)
        if (values[size_t(i)] >= edgeMin) {
            a.rightMinValueStep = i;
            a.rightMinValue = values[size_t(i)];
            break;
        }

    const double dps = kTubeDegreesPerStep;
    a.leftMinValueAngle = dps * (a.centerValueStep - a.leftMinValueStep) - TubeAngleError(a.leftMinValueStep);
    a.rightMinValueAngle = dps * (a.rightMinValueStep - a.centerValueStep) + TubeAngleError(a.rightMinValueStep);
    a.maxErrStepNumAllow = int((a.rightMinValueStep - a.leftMinValueStep) * 0.25);
    Pub_LogMessage(LOG_GUI, fn, 6, "  Available Step Range:%d, MaxErrStepNumAllow:%d",
                   a.rightMinValueStep - a.leftMinValueStep, a.maxErrStepNumAllow);
    *out = a;
    return true;
}

bool TubeTestPasses(const TubeAnalysis &a, int lightType, int angleRequirement, int amplitudeRequirement)
{
    if (lightType != 0 && lightType != 1)
        return false;
    return std::min(a.leftMinValueAngle, a.rightMinValueAngle) >= angleRequirement &&
           a.threshold >= amplitudeRequirement;
}

double TubeRadiantIntensity(int value)
{
    return value * 0.0063 - 2.2141;
}

float TubeCurrentMa(int raw)
{
    return float(raw) / 65536.0f * 3.3f / 5.0f * 0.5f * 1000.0f;
}
