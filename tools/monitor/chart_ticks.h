#pragma once

// Where a chart's axes get their ticks: round numbers of degrees and whole clock times, spaced
// so that the labels can be read.

#include <QString>

// Ticks at first, first + step, ... (count of them); the step is 1, 2 or 5 times a power of ten.
struct DegreeTicks {
    double first = 0;
    double step = 1;
    int count = 0;
    int decimals = 0; // as many as the step needs: none for 2, one for 0.5, two for 0.05

    double value(int i) const;
    double last() const { return value(count - 1); }
    QString label(int i) const;
};

// About 4 to 8 ticks from whole steps at or below `low` to whole steps at or above `high`. A
// single value gets a range around it; no values at all (not finite) get 0 to 40.
DegreeTicks ChooseDegreeTicks(double low, double high);

// The time between two ticks of a time axis, in seconds: the shortest whole clock step (1, 2, 5,
// 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h, 1, 2, 7 days) that leaves at least
// `labelPixels` between ticks when `span` seconds are drawn `pixels` wide.
double ChooseTimeStep(double span, double pixels, double labelPixels);

// How a tick's time is written for a step: "HH:mm:ss" under a minute, "HH:mm" under a day,
// "dd.MM" for whole days.
QString TimeFormat(double step);
