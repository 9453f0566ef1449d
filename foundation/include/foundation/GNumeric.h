// Timing and numeric helpers: stopwatch and alarm slots, tolerance comparisons,
// polynomial solvers up to degree four, segment, polygon and Bezier tests.
#pragma once

#include <cstdint>

void GTraceMark(const char* label);
void GSleepSeconds(double seconds);
// Milliseconds slept by GSleepSeconds for a duration (rounded half away from zero, never negative).
int64_t GSleepMilliseconds(double seconds);
void GStartTimer(int slot);
double GElapsedSeconds(int slot);
void GSetAlarm(int slot, double seconds);
void GRestartAlarm(int slot);
void GCancelAlarm(int slot);
int GAlarmExpired(int slot);
// The timers' clock: hundredths of a second since its first call (the kernel's
// elapsed-time counter; kept inside this library until that counter exists).
int32_t GElapsedHundredths();

bool GNearlyEqual(double a, double b, double tolerance, bool relative);
// The process-wide switch of GIsEqualWithin: when on, two values also count as
// equal when their difference relative to the larger magnitude is within the
// tolerance. Off to begin with.
void GSetRelativeComparison(bool on);
bool GGetRelativeComparison();
bool GIsEqualWithin(double a, double b, double tolerance);
bool GNearlyEqual2(double a1, double a2, double b1, double b2, double tolerance, bool relative);
bool GNearlyEqual3(double a1, double a2, double a3, double b1, double b2, double b3, double tolerance, bool relative);
bool GNearlyEqual4(double a1, double a2, double a3, double a4, double b1, double b2, double b3, double b4,
                   double tolerance, bool relative);

int GSolveLinear(double a, double b, double& x);
int GSolveQuadratic(double a, double b, double c, double& x1, double& x2);
int GSolveCubic(double a, double b, double c, double d, double& x1, double& x2, double& x3);
int GSolveQuartic(double a, double b, double c, double d, double e, double& x1, double& x2, double& x3, double& x4);

int GIntersectSegments(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                       double& x, double& y);
bool GPointInPolygon(double x, double y, const double* points, int n);
bool GPolylineTouchesRect(const double* points, int n, double xmin, double ymin, double xmax, double ymax);
double GBezierPoint(double t, double p0, double p1, double p2, double p3);
void GBezierBounds(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, double& xmin,
                   double& ymin, double& xmax, double& ymax);
double GBezierDerivative(double t, double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                         double y3, double& dx, double& dy);
