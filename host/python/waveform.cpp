/*
 * Gives Python a waveform class that holds int8 levels in numpy arrays together with the scaling
 * that turns them into volts, plus functions that read a waveform file and test a clock rate.
 * Driver calls work on a plain WaveformData: dataOf copies levels and scaling out of the waveform,
 * callDriver runs the call with the shared ModuleState, and waveformOf turns a read's result into
 * a waveform. Measurements and the MATLAB and HDF5 writers go through a Series of volts against
 * seconds instead. Volts that came with a file take precedence over scaled levels, so code that
 * picks or changes points must keep both in step.
 */
#include "host/python/waveform.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "host/python/calls.h"
#include "host/python/docs.h"
#include "host/python/errors.h"
#include "host/files/hdf5_file.h"
#include "host/files/mat_file.h"
#include "host/series_measures.h"
#include "win16/files.h"

namespace {

// Hands a vector to numpy without copying its elements. The vector moves to the heap and a capsule
// owns it; the array names the capsule as its base, so the storage lives until the last array that
// uses it is gone.
template <typename T>
py::array_t<T> arrayOf(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule free(owned, [](void* data) { delete static_cast<std::vector<T>*>(data); });
    // The base argument is what makes this a view: without it pybind11 copies the data, which
    // voltsOf relies on for a file's volts.
    return py::array_t<T>(py::ssize_t(owned->size()), owned->data(), free);
}

// Copies through the unchecked view, which follows the array's strides, so the source need not be
// contiguous. An array that is not one-dimensional makes unchecked throw.
std::vector<int8_t> levelsOf(const py::array_t<int8_t>& array) {
    auto view = array.unchecked<1>();
    std::vector<int8_t> levels(size_t(view.shape(0)));
    for (py::ssize_t i = 0; i < view.shape(0); ++i) levels[size_t(i)] = view(i);
    return levels;
}

// A trace's volts, the upper one or the lower: the file's own when kvx's readers read
// it (a copy, so that the waveform's stay as read), else the levels scaled.
py::array_t<double> voltsOf(const Waveform& waveform, bool upperTrace) {
    if (waveform.hasFileVolts()) {
        const py::array_t<double>& file = upperTrace ? waveform.fileUpper : waveform.fileLower;
        return py::array_t<double>(file.size(), file.data());
    }
    // The lower trace of a plain waveform built by makeWaveform has no points, so asking for it
    // here gives an empty array, not an error.
    auto in = (upperTrace ? waveform.upper : waveform.lower).unchecked<1>();
    py::array_t<double> volts(in.shape(0));
    auto out = volts.mutable_unchecked<1>();
    const double perLevel = waveform.voltsPerLevel();
    // With a zero level at 1.0 V and 0.5 V per level, level -4 becomes 1.0 + -4*0.5 = -1.0 V.
    for (py::ssize_t i = 0; i < in.shape(0); ++i) out(i) = waveform.zeroLevelValue + in(i)*perLevel;
    return volts;
}

// The volts of one point of a trace, as voltsOf gives them.
double voltsAt(const Waveform& waveform, bool upperTrace, py::ssize_t index) {
    // Must choose between file volts and scaled levels as voltsOf does, or w[i] and w.volts[i]
    // would disagree. It reads one element instead of building the whole array; at() checks the
    // index.
    if (waveform.hasFileVolts()) return (upperTrace ? waveform.fileUpper : waveform.fileLower).at(index);
    return waveform.zeroLevelValue + (upperTrace ? waveform.upper : waveform.lower).at(index) * waveform.voltsPerLevel();
}

// Doubles as a guard: the volts property calls it just for the exception. The reference reaches
// Python as the waveform's own array, not as a copy.
const py::array_t<int8_t>& plainLevels(const Waveform& waveform) {
    if (waveform.envelope) throw py::value_error("an envelope has upper and lower levels, not levels");
    return waveform.upper;
}

// The counterpart of plainLevels for envelopes, and likewise called by upper_volts and lower_volts
// for its exception alone.
const py::array_t<int8_t>& envelopeTrace(const Waveform& waveform, bool upper) {
    if (!waveform.envelope) throw py::value_error("a plain waveform has levels, not upper and lower");
    return upper ? waveform.upper : waveform.lower;
}

// Levels from any numbers that are whole and within -128..127.
using Numbers = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Numbers from an array or a sequence of them.
Numbers numbersOf(const py::object& given, const char* what) {
    // ensure gives a null object when the conversion fails instead of throwing, so the failure can
    // be reported as a TypeError that names the argument. The c_style flag makes the result
    // contiguous, which fromVolts needs when it passes a bare pointer and a length.
    Numbers numbers = Numbers::ensure(given);
    if (!numbers) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be numbers");
    }
    if (numbers.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
    return numbers;
}

// Takes the numbers as doubles first and narrows them itself, so that 12.5 or 300 is refused with
// a clear message and not silently truncated or wrapped on the way to int8.
py::array_t<int8_t> levelsFrom(const py::object& given, const char* what) {
    Numbers numbers = numbersOf(given, what);
    auto in = numbers.unchecked<1>();
    std::vector<int8_t> levels(size_t(in.shape(0)));
    for (py::ssize_t i = 0; i < in.shape(0); ++i) {
        double value = in(i);
        // The range test is written as a negation so that NaN, for which both comparisons are
        // false, is refused too. -128 and 127 pass, 128 fails the range and 12.5 differs from its
        // floor of 12. The cast below is thus given a value that fits.
        if (!(value >= -128 && value <= 127) || value != std::floor(value))
            throw py::value_error(std::string(what) + " must be whole levels from -128 to 127");
        levels[size_t(i)] = int8_t(value);
    }
    return arrayOf(std::move(levels));
}

// Both tests negate "greater than zero", which catches NaN along with zero and negative values;
// isfinite then turns away infinity.
void checkScaling(double sampleInterval, double voltsPerLevel) {
    if (!(sampleInterval > 0) || !std::isfinite(sampleInterval))
        throw py::value_error("sample_interval must be a positive number of seconds");
    if (!(voltsPerLevel > 0) || !std::isfinite(voltsPerLevel))
        throw py::value_error("volts_per_level must be a positive number");
}

// Builds a waveform from levels for the Python constructor. Whether lower was given decides
// between an envelope and a plain waveform; None from Python arrives as an empty optional.
Waveform makeWaveform(const py::object& levels, double sampleInterval, double voltsPerLevel, double offset,
                      const std::string& name, const std::optional<py::object>& lower, const std::string& model) {
    checkScaling(sampleInterval, voltsPerLevel);
    checkModel(model);
    Waveform waveform;
    waveform.upper = levelsFrom(levels, lower ? "upper levels" : "levels");
    if (lower) {
        waveform.lower = levelsFrom(*lower, "lower levels");
        // The traces are read in pairs by index, in arrayOfVolts for example, so an envelope with
        // unequal lengths must not come into being.
        if (waveform.lower.size() != waveform.upper.size())
            throw py::value_error("the upper and lower levels must have the same length");
        waveform.envelope = true;
    } else {
        waveform.lower = arrayOf<int8_t>({});
    }
    // Has to come before the markers are set: with no points the second marker would become -1.
    if (waveform.points() == 0) throw py::value_error("a waveform needs at least one point");
    waveform.sampleInterval = sampleInterval;
    // The scale is stored as the span of 254 levels, not as volts per level: 0.01 V per level is
    // kept as 2.54 V.
    waveform.fullScale = 254 * voltsPerLevel;
    waveform.zeroLevelValue = offset;
    waveform.name = name;
    waveform.model = model;
    // Markers are point indices, so the last point of 500 is 499.
    waveform.secondMarker = LONG(waveform.points() - 1);
    return waveform;
}

// Builds a waveform from volts by letting levelsFromVolts choose or apply the scale. Its complaint
// comes back as text, empty on success, and becomes a ValueError here.
Waveform fromVolts(const py::object& volts, double sampleInterval, std::optional<double> voltsPerLevel,
                   const std::string& name, const std::string& model) {
    // An omitted scale is checked as 1.0 so that the check passes and the sample interval is still
    // tested.
    checkScaling(sampleInterval, voltsPerLevel.value_or(1.0));
    checkModel(model);
    Numbers numbers = numbersOf(volts, "volts");
    WaveformData data;
    // Here an omitted scale is passed as 0. That cannot be confused with a caller's value, since
    // checkScaling has already refused a given zero.
    std::string error = levelsFromVolts(numbers.data(), size_t(numbers.size()), voltsPerLevel.value_or(0), data);
    if (!error.empty()) throw py::value_error(error);
    data.sampleInterval = sampleInterval;
    data.name = name;
    data.model = model;
    return waveformOf(std::move(data));
}

// Picks the model for one driver call: the caller's if given, else the waveform's own. The choice
// is checked either way, and the callers put it in their WaveformData, so the waveform keeps its
// model.
std::string modelFor(const Waveform& waveform, const std::optional<std::string>& model) {
    std::string chosen = model.value_or(waveform.model);
    checkModel(chosen);
    return chosen;
}

// The driver's file calls take names whose full path fits 127 bytes.
void checkPathLength(const std::string& path) {
    // The name is made absolute and its "." and ".." parts are folded first, because a short
    // relative name can still lead to a long full path.
    std::error_code error;
    std::string full = std::filesystem::absolute(path, error).lexically_normal().string();
    // The comparison includes equality because the limit counts one byte more than the longest
    // name: 127 bytes pass and 128 are refused.
    if (full.size() >= OFS_MAXPATHNAME)
        throw py::value_error(path + ": the driver takes a file whose full path has at most " +
                              std::to_string(OFS_MAXPATHNAME - 1) + " bytes");
}

// Paths come as texts or as os.PathLike objects (pathlib.Path).
void saveIsf(ModuleState& state, const Waveform& waveform, const std::filesystem::path& given,
             const std::optional<std::string>& model) {
    const std::string path = given.string();
    checkPathLength(path);
    // The lambda below works on this copy, so the driver call touches no Python object, and a
    // model override does not reach the waveform.
    WaveformData data = dataOf(waveform);
    data.model = modelFor(waveform, model);
    check(callDriver(state, [&] { return saveIsfFile(state.said, data, path); }));
}

Waveform readIsf(ModuleState& state, const std::filesystem::path& given, const std::string& model) {
    const std::string path = given.string();
    checkModel(model);
    std::error_code error;
    // Asked beforehand so that Python gets its own FileNotFoundError. With an error code exists
    // does not throw but answers false, so a path that cannot be examined ends here as well.
    if (!std::filesystem::exists(path, error)) {
        PyErr_Format(PyExc_FileNotFoundError, "no such file: %s", path.c_str());
        throw py::error_already_set();
    }
    // The command's flow reads "-" as standard input; here it is a file of that name.
    const std::string file = path == "-" ? "./-" : path;
    WaveformData data;
    check(callDriver(state, [&] { return readIsfFile(state.said, model, file, data); }));
    return waveformOf(std::move(data));
}

// Returns the driver's rows as a dict from name to text and unit, so "5" with unit "mV" reads "5
// mV". Rows keep their order; if two shared a name, the later text would replace the earlier.
py::dict detail(ModuleState& state, const Waveform& waveform, const std::optional<std::string>& model) {
    WaveformData data = dataOf(waveform);
    data.model = modelFor(waveform, model);
    std::vector<DetailRow> rows;
    check(callDriver(state, [&] { return detailOfWaveform(state.said, data, rows); }));
    py::dict shown;
    for (const DetailRow& row : rows) shown[py::str(row.name)] = row.text + " " + row.unit;
    return shown;
}

// Asks the driver to fit a clock rate and changes the waveform's sample interval in place once the
// rate is accepted. A refusal raises and leaves the waveform as it was.
double setClock(ModuleState& state, Waveform& waveform, std::optional<double> perPoint,
                std::optional<double> perDivision, std::optional<double> frequency, bool acceptSlower,
                const std::optional<std::string>& model) {
    // Counts the arguments that were given; none, two or three are all refused, so the driver gets
    // a single wish.
    int given = int(perPoint.has_value()) + int(perDivision.has_value()) + int(frequency.has_value());
    if (given != 1) throw py::value_error("set_clock takes one of per_point, per_div and frequency");
    ClockOptions clock;
    clock.perPoint = perPoint.value_or(0);
    clock.perDivision = perDivision.value_or(0);
    clock.frequency = frequency.value_or(0);
    // Two of the three are 0 by now, so the sum equals the one that was given. A zero, a negative
    // number or NaN fails the negated comparison.
    if (!(clock.perPoint + clock.perDivision + clock.frequency > 0))
        throw py::value_error("the clock rate must be a positive number");
    clock.acceptSlower = acceptSlower;
    WaveformData data = dataOf(waveform);
    data.model = modelFor(waveform, model);
    bool accepted = false;
    // A refusal is told apart from a failed call: accepted carries the answer, while outcome
    // carries failure and troubles. The outcome is kept in a variable because its troubles go into
    // the messages below.
    CallFailure outcome = callDriver(state, [&] { return fitClockOfWaveform(state.said, data, clock, accepted); });
    check(outcome);
    // With what the driver offered instead, when it offered something.
    if (acceptSlower && !accepted)
        raiseCancelled(withTroubles("the driver did not accept a sample interval", outcome.troubles));
    // Reached when a slower rate was not allowed beforehand. The hint about accept_slower appears
    // just when there are no troubles to report.
    if (!accepted)
        raiseCancelled(withTroubles("the scope cannot run at that clock rate",
                                    outcome.troubles.empty()
                                        ? std::vector<std::string>{"accept_slower=True takes the slower rate it offers"}
                                        : outcome.troubles));
    // Takes back this one field instead of calling fill: dataOf carries neither start time nor
    // file volts, so fill would overwrite both.
    waveform.sampleInterval = data.sampleInterval;
    return data.sampleInterval;
}

// Tries an interval for a model without a waveform: the data holds just those two values, and
// check is set in the options. Refusal is an ordinary answer here, given as None, where setClock
// raises.
std::optional<double> checkClock(ModuleState& state, const std::string& model, double interval, bool silent,
                                 bool acceptSlower) {
    checkModel(model);
    if (!std::isfinite(interval)) throw py::value_error("interval must be a number of seconds");
    WaveformData data;
    data.model = model;
    data.sampleInterval = interval;
    ClockOptions clock;
    clock.check = true;
    clock.silent = silent;
    clock.acceptSlower = acceptSlower;
    bool accepted = false;
    check(callDriver(state, [&] { return fitClockOfWaveform(state.said, data, clock, accepted); }));
    if (!accepted) return std::nullopt;
    // Read back from data, not from the argument, since the fit can put another interval there, as
    // setClock also expects.
    return data.sampleInterval;
}

// The waveform's volts against seconds, as the host's file writers and measurements take them.
wavefile::Series seriesOfWaveform(const Waveform& waveform) {
    // Goes through voltsOf, so a file's own volts are used when present. A plain waveform leaves
    // series.lower unset.
    wavefile::Series series;
    series.axis.xincr = waveform.sampleInterval;
    series.axis.xzero = waveform.startTime;
    const auto volts = [&waveform](bool upperTrace) {
        const py::array_t<double> values = voltsOf(waveform, upperTrace);
        return std::vector<double>(values.data(), values.data() + values.size());
    };
    series.volts = volts(true);
    if (waveform.envelope) series.lower = volts(false);
    // Must follow the volts, whose count sets how many times are made.
    series.times = wavefile::timesOf(series.axis, series.volts.size());
    return series;
}

// Every measure by its name, NaN where the record cannot give it (measure.h).
py::dict measureWaveform(const Waveform& waveform) {
    py::dict measures;
    for (const measure::Measure& m : measureSeries(seriesOfWaveform(waveform))) measures[py::str(m.name)] = m.value;
    return measures;
}

// A MATLAB or HDF5 file by the host's writers; OSError naming the file when it cannot be written.
void writeSeries(const Waveform& waveform, const std::filesystem::path& path,
                 std::string (*write)(const std::string&, const wavefile::Series&)) {
    // Both writers report by text, empty on success, which lets to_mat and to_hdf5 share this
    // function and differ in the pointer they pass.
    const std::string error = write(path.string(), seriesOfWaveform(waveform));
    if (error.empty()) return;
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
}

// Python's repr gives the shortest text that reads back as the same number. std::to_string has six
// fixed decimals and would show an interval of 1e-9 as 0.000000.
std::string numberText(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

std::string reprOf(const Waveform& waveform) {
    std::string text = "<kvx.Waveform '" + waveform.name + "' of the " + waveform.model + ": " +
                       std::to_string(waveform.points()) + (waveform.envelope ? " envelope points" : " points") +
                       ", " + numberText(waveform.sampleInterval) + " s per point";
    if (waveform.startTime != 0) text += " from " + numberText(waveform.startTime) + " s";
    return text + ", " + numberText(waveform.voltsPerLevel()) + " V per level, offset " +
           numberText(waveform.zeroLevelValue) + " V>";
}

// The volts as numpy takes them: a plain waveform's points, an envelope's as rows
// (upper, lower), so that the array's length is the waveform's.
py::array_t<double> arrayOfVolts(const Waveform& waveform) {
    if (!waveform.envelope) return voltsOf(waveform, true);
    const py::ssize_t points = waveform.points();
    // An envelope of 3 points gives an array of shape (3, 2).
    py::array_t<double> volts({points, py::ssize_t(2)});
    auto out = volts.mutable_unchecked<2>();
    // The unchecked views hold bare pointers into these arrays, so the arrays need names that
    // outlive the loop. Converting each trace once also spares a choice of source for every point.
    const py::array_t<double> upperVolts = voltsOf(waveform, true), lowerVolts = voltsOf(waveform, false);
    auto upper = upperVolts.unchecked<1>();
    auto lower = lowerVolts.unchecked<1>();
    for (py::ssize_t i = 0; i < points; ++i) {
        out(i, 0) = upper(i);
        out(i, 1) = lower(i);
    }
    return volts;
}

// Serves numpy's __array__ protocol. The volts are freshly built, so copy=None and copy=True need
// no further work, while copy=False asks for something that cannot be given and raises.
py::object toArray(const Waveform& waveform, const py::object& dtype, const py::object& copy) {
    py::object volts = arrayOfVolts(waveform);
    if (!copy.is_none() && !copy.cast<bool>())
        throw py::value_error("a Waveform gives its volts as a new array: no array without a copy");
    return dtype.is_none() ? volts : volts.attr("astype")(dtype);
}

// A point's volts (upper and lower for an envelope), as numpy and lists index.
py::object pointAt(const Waveform& waveform, py::ssize_t index) {
    const py::ssize_t points = waveform.points();
    // Negative indices count from the end: with 5 points, -1 becomes 4 and -5 becomes 0, while -6
    // becomes -1 and fails the range test. The IndexError matters beyond lookups: the class binds
    // no __iter__, so Python's loop over a waveform ends on it.
    if (index < 0) index += points;
    if (index < 0 || index >= points) throw py::index_error("point index out of range");
    if (!waveform.envelope) return py::float_(voltsAt(waveform, true, index));
    return py::make_tuple(voltsAt(waveform, true, index), voltsAt(waveform, false, index));
}

// The points of a slice as a new waveform at their own times: a step makes the
// interval that many times longer; markers span the new waveform.
Waveform sliceOf(const Waveform& waveform, const py::slice& slice) {
    py::ssize_t start = 0, stop = 0, step = 0, count = 0;
    // compute clips the bounds to the waveform, so w[5:1000] is fine. A step of zero fails here
    // with Python's own error, which leaves negative steps to the next test.
    if (!slice.compute(waveform.points(), &start, &stop, &step, &count)) throw py::error_already_set();
    if (step < 0) throw py::value_error("a waveform's points run forward in time: slice with a positive step");
    if (count == 0) throw py::value_error("the slice holds no point, and a waveform needs at least one");
    // A template because the same start, step and count must be applied to int8 levels and to
    // double file volts, keeping them aligned.
    const auto cut = [&]<typename T>(const py::array_t<T>& values) {
        auto in = values.template unchecked<1>();
        std::vector<T> picked(static_cast<size_t>(count));
        for (py::ssize_t i = 0; i < count; ++i) picked[size_t(i)] = in(start + i * step);
        return arrayOf(std::move(picked));
    };
    // Copying a Waveform copies references to its arrays, so the parts that are cut get new arrays
    // below and the source stays untouched. Name, model and scaling come along unchanged.
    Waveform part = waveform;
    part.upper = cut(waveform.upper);
    part.lower = waveform.envelope ? cut(waveform.lower) : arrayOf<int8_t>({});
    if (waveform.hasFileVolts()) part.fileUpper = cut(waveform.fileUpper);
    if (waveform.hasFileVolts() && waveform.envelope) part.fileLower = cut(waveform.fileLower);
    // For w[2:9:3] of 10 points at 1 ms, points 2, 5 and 8 are picked: the interval becomes 3 ms
    // and the start moves by 2 ms.
    part.sampleInterval = waveform.sampleInterval * double(step);
    // The start is an index into the source, so it is multiplied by the source's interval, not by
    // the lengthened one.
    part.startTime = waveform.startTime + double(start) * waveform.sampleInterval;
    part.firstMarker = 0;
    // The old markers index the source and could lie beyond the shorter part.
    part.secondMarker = LONG(count - 1);
    return part;
}

// Reads size() elements in a row from data(), so the array must be contiguous, as those from
// arrayOf are. The bytes are in the machine's own order.
template <typename T>
py::bytes bytesOf(const py::array_t<T>& values) {
    return py::bytes(reinterpret_cast<const char*>(values.data()), size_t(values.size()) * sizeof(T));
}

// Undoes bytesOf. The bytes are copied with memcpy because a string's storage need not be aligned
// for T; 32 bytes give 4 doubles.
template <typename T>
py::array_t<T> valuesOfBytes(const py::bytes& bytes) {
    const std::string text = bytes;
    std::vector<T> values(text.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), text.data(), values.size() * sizeof(T));
    return arrayOf(std::move(values));
}

// What pickle and copy keep of a waveform; the first item numbers the form. Form 2
// adds a file's own volts; form 1, of the waveforms before them, still loads.
py::tuple stateOf(const Waveform& w) {
    // The order is a contract with waveformOfState, which reads by position. A new item needs a
    // new form number and a place at the end, or stored states would be misread.
    return py::make_tuple(2, bytesOf(w.upper), bytesOf(w.lower), w.envelope, w.sampleInterval, w.fullScale,
                          w.zeroLevelValue, w.name, w.model, w.firstMarker, w.secondMarker, w.startTime,
                          bytesOf(w.fileUpper), bytesOf(w.fileLower));
}

Waveform waveformOfState(const py::tuple& state) {
    // An empty tuple counts as form 0, which the next test refuses. That test also ties each form
    // to its length, so the indices below stay within the tuple.
    const int form = state.size() > 0 ? state[0].cast<int>() : 0;
    if (!(form == 1 && state.size() == 12) && !(form == 2 && state.size() == 14))
        throw py::value_error("not the state of a kvx.Waveform of this version");
    Waveform w;
    w.upper = valuesOfBytes<int8_t>(state[1]);
    w.lower = valuesOfBytes<int8_t>(state[2]);
    w.envelope = state[3].cast<bool>();
    w.sampleInterval = state[4].cast<double>();
    w.fullScale = state[5].cast<double>();
    w.zeroLevelValue = state[6].cast<double>();
    w.name = state[7].cast<std::string>();
    w.model = state[8].cast<std::string>();
    w.firstMarker = state[9].cast<LONG>();
    w.secondMarker = state[10].cast<LONG>();
    w.startTime = state[11].cast<double>();
    // Form 1 ends at item 11, so its file volts stay as a new Waveform has them.
    if (form == 2) {
        w.fileUpper = valuesOfBytes<double>(state[12]);
        w.fileLower = valuesOfBytes<double>(state[13]);
    }
    return w;
}

}  // namespace

// Copies a waveform into plain C++ data for the driver calls. Start time and file volts are not
// carried over, so the result describes the levels, their scaling, the names and the markers.
WaveformData dataOf(const Waveform& waveform) {
    WaveformData data;
    data.upper = levelsOf(waveform.upper);
    data.lower = levelsOf(waveform.lower);
    data.envelope = waveform.envelope;
    data.sampleInterval = waveform.sampleInterval;
    data.fullScale = waveform.fullScale;
    data.zeroLevelValue = waveform.zeroLevelValue;
    data.name = waveform.name;
    data.model = waveform.model;
    data.firstMarker = waveform.firstMarker;
    data.secondMarker = waveform.secondMarker;
    return data;
}

// Replaces the waveform's contents with the data's, moving the vectors into new arrays. Arrays
// that Python obtained earlier hold their own references and keep the old values.
void fill(Waveform& waveform, WaveformData&& data) {
    waveform.upper = arrayOf(std::move(data.upper));
    waveform.lower = arrayOf(std::move(data.lower));
    waveform.envelope = data.envelope;
    waveform.sampleInterval = data.sampleInterval;
    waveform.fullScale = data.fullScale;
    waveform.zeroLevelValue = data.zeroLevelValue;
    waveform.name = data.name;
    waveform.model = data.model;
    waveform.firstMarker = data.firstMarker;
    waveform.secondMarker = data.secondMarker;
    waveform.startTime = data.startTime;
    waveform.fileUpper = arrayOf(std::move(data.fileUpper));
    waveform.fileLower = arrayOf(std::move(data.fileLower));
}

Waveform waveformOf(WaveformData&& data) {
    Waveform waveform;
    fill(waveform, std::move(data));
    return waveform;
}

void setWaveformMarkers(Waveform& waveform, std::pair<LONG, LONG> markers) {
    // Equal markers are allowed. For 100 points (0, 99) passes and (0, 100) does not. Both are
    // tested before either is stored, so a refused pair leaves the old markers in place.
    if (markers.first < 0 || markers.first > markers.second || markers.second >= waveform.points())
        throw py::value_error("markers must be two point indices, first <= second < " +
                              std::to_string(waveform.points()));
    waveform.firstMarker = markers.first;
    waveform.secondMarker = markers.second;
}

// Registers the class and the module functions. Lambdas that reach the driver capture the shared
// pointer by value, so the ModuleState lives as long as the functions do.
void bindWaveform(py::module_& module, const std::shared_ptr<ModuleState>& state) {
    // The two __getitem__ overloads are told apart by argument type: a slice does not convert to
    // an integer index, so pybind11 goes on to sliceOf.
    py::class_<Waveform>(module, "Waveform", docs::waveform)
        .def(py::init(&makeWaveform), py::arg("levels"), py::arg("sample_interval"), py::arg("volts_per_level"),
             py::arg("offset") = 0.0, py::arg("name") = "python", py::arg("lower") = py::none(),
             py::arg("model") = "kvx910", docs::waveformInit)
        .def_static("from_volts", &fromVolts, py::arg("volts"), py::arg("sample_interval"),
                    py::arg("volts_per_level") = py::none(), py::arg("name") = "python", py::arg("model") = "kvx910",
                    docs::fromVolts)
        .def_property_readonly("levels", &plainLevels, docs::levels)
        .def_property_readonly(
            "upper", [](const Waveform& w) { return envelopeTrace(w, true); }, docs::upper)
        .def_property_readonly(
            "lower", [](const Waveform& w) { return envelopeTrace(w, false); }, docs::lower)
        .def_property_readonly(
            "volts", [](const Waveform& w) {
                // Called for its exception alone: an envelope has no single trace of volts to
                // return.
                plainLevels(w);
                return voltsOf(w, true);
            }, docs::volts)
        .def_property_readonly(
            "upper_volts", [](const Waveform& w) {
                envelopeTrace(w, true);
                return voltsOf(w, true);
            }, docs::upperVolts)
        .def_property_readonly(
            "lower_volts", [](const Waveform& w) {
                envelopeTrace(w, false);
                return voltsOf(w, false);
            }, docs::lowerVolts)
        .def_property_readonly(
            "times",
            [](const Waveform& w) {
                py::array_t<double> times(w.points());
                auto out = times.mutable_unchecked<1>();
                // Each time is computed from its index instead of by repeated addition, so
                // rounding errors do not build up along a long record. sliceOf moves startTime by
                // the same formula, so a slice keeps its points' times.
                for (py::ssize_t i = 0; i < w.points(); ++i) out(i) = w.startTime + double(i) * w.sampleInterval;
                return times;
            },
            docs::times)
        .def_property_readonly(
            "sample_interval", [](const Waveform& w) { return w.sampleInterval; }, docs::sampleInterval)
        .def_property_readonly("volts_per_level", &Waveform::voltsPerLevel, docs::voltsPerLevel)
        .def_property_readonly(
            "offset", [](const Waveform& w) { return w.zeroLevelValue; }, docs::offset)
        .def_property_readonly(
            "envelope", [](const Waveform& w) { return w.envelope; }, docs::envelope)
        .def_readwrite("name", &Waveform::name, docs::name)
        .def_property_readonly(
            "model", [](const Waveform& w) { return w.model; }, docs::model)
        .def_property(
            "markers", [](const Waveform& w) { return std::make_pair(w.firstMarker, w.secondMarker); },
            &setWaveformMarkers, docs::markers)
        .def_property_readonly(
            "start_time", [](const Waveform& w) { return w.startTime; }, docs::startTime)
        .def("__len__", &Waveform::points, docs::len)
        .def("__repr__", &reprOf, docs::repr)
        .def("__array__", &toArray, py::arg("dtype") = py::none(), py::arg("copy") = py::none(), docs::array)
        .def("__getitem__", &pointAt, py::arg("index"), docs::getItem)
        .def("__getitem__", &sliceOf, py::arg("index"))
        .def(py::pickle(&stateOf, &waveformOfState))
        .def(
            "save_isf",
            [state](const Waveform& w, const std::filesystem::path& path, const std::optional<std::string>& model) {
                saveIsf(*state, w, path, model);
            },
            py::arg("path"), py::arg("model") = py::none(), docs::saveIsf)
        .def("measure", &measureWaveform, docs::measure)
        .def(
            "to_mat", [](const Waveform& w, const std::filesystem::path& path) { writeSeries(w, path, &wavefile::writeMat); },
            py::arg("path"), docs::toMat)
        .def(
            "to_hdf5", [](const Waveform& w, const std::filesystem::path& path) { writeSeries(w, path, &wavefile::writeHdf5); },
            py::arg("path"), docs::toHdf5)
        .def(
            "detail",
            [state](const Waveform& w, const std::optional<std::string>& model) { return detail(*state, w, model); },
            py::arg("model") = py::none(), docs::detail)
        .def(
            "set_clock",
            [state](Waveform& w, std::optional<double> perPoint, std::optional<double> perDivision,
                    std::optional<double> frequency, bool acceptSlower, const std::optional<std::string>& model) {
                // The waveform comes in by non-const reference because the accepted interval is
                // written into it. The arguments are keyword-only, since three optional numbers
                // could easily be mixed up by position.
                return setClock(*state, w, perPoint, perDivision, frequency, acceptSlower, model);
            },
            py::kw_only(), py::arg("per_point") = py::none(), py::arg("per_div") = py::none(),
             py::arg("frequency") = py::none(), py::arg("accept_slower") = false, py::arg("model") = py::none(),
             docs::setClock);

    // These two are module functions because they need no waveform to start from: one creates it,
    // the other tests an interval for a named model.
    module.def(
        "read_isf",
        [state](const std::filesystem::path& path, const std::string& model) { return readIsf(*state, path, model); },
        py::arg("path"), py::arg("model") = "kvx910", docs::readIsf);
    module.def(
        "check_clock",
        [state](const std::string& model, double interval, bool silent, bool acceptSlower) {
            return checkClock(*state, model, interval, silent, acceptSlower);
        },
        py::arg("model"), py::arg("interval"), py::arg("silent") = true,
               py::arg("accept_slower") = false, docs::checkClock);
}
