/*
 * Passes a series' volts, lower trace, sample interval and units to measureSignal and returns the
 * measures it finds.
 */
#include "host/series_measures.h"

std::vector<measure::Measure> measureSeries(const wavefile::Series& series) {
    measure::Signal signal;
    signal.values = series.volts;
    signal.lower = series.lower;
    signal.interval = series.axis.xincr;
    signal.timeUnit = series.timeUnit;
    signal.valueUnit = series.valueUnit;
    return measure::measureSignal(signal);
}
