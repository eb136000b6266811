// The Python module kvx: a scope, its waveforms as numpy arrays, and the driver's
// file, clock and detail work, over the kvx command's library. Each call into the
// driver runs with the interpreter's lock released, one call at a time.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "host/cli/sim_options.h"
#include "host/python/calls.h"
#include "host/python/docs.h"
#include "host/resource.h"
#include "sim/families.h"

namespace py = pybind11;

namespace {

// The exception classes, made when the module is imported.
py::handle errorType, driverErrorType, scopeNotFoundType, cancelledType;

// The drivers are single-threaded: one call into them at a time in the process.
std::atomic<bool> driverBusy{false};

class DriverCall {
public:
    DriverCall() {
        if (driverBusy.exchange(true))
            throw std::runtime_error(
                "kvx: another thread is inside a call of the driver; the drivers take one call at a time");
    }
    ~DriverCall() { driverBusy = false; }
    DriverCall(const DriverCall&) = delete;
    DriverCall& operator=(const DriverCall&) = delete;
};

// Runs the work with the interpreter's lock released, inside one driver call.
template <class Work>
CallFailure callDriver(Work work) {
    DriverCall call;
    py::gil_scoped_release release;
    return work();
}

[[noreturn]] void raise(py::handle type, const std::string& message, int id = 0, const std::string& text = "") {
    py::object error = type(message);
    if (type.is(driverErrorType)) {
        error.attr("id") = id;
        error.attr("text") = text;
    }
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

void check(const CallFailure& failure, const GlobalOptions* options = nullptr) {
    if (!failure.failed) return;
    if (failure.scopeNotFound) {
        std::string where = options ? " at GPIB" + std::to_string(options->board) + " address " +
                                          std::to_string(options->address)
                                    : "";
        raise(scopeNotFoundType, "no scope answered" + where + (options && !options->search ? " (search=True searches the bus)" : ""));
    }
    if (!failure.boxText.empty())
        raise(driverErrorType, "E" + std::to_string(failure.boxId) + ": " + failure.boxText, failure.boxId,
              failure.boxText);
    if (!failure.refusal.empty()) raise(cancelledType, failure.refusal);
    if (failure.cancelled) raise(cancelledType, "the driver's dialog was cancelled");
    raise(errorType, failure.what);
}

void checkModel(const std::string& model) {
    if (!sim::findFamily(model))
        throw py::value_error("unknown model " + model +
                              ": kvx910, kvx270, kvx920, kvx930, kvx940, kvx250, kvx230 or kvx950");
}

// A Python waveform: numpy levels and the scaling of the host's records.
struct Waveform {
    py::array_t<int8_t> upper;  // the levels, or the upper trace of an envelope
    py::array_t<int8_t> lower;  // the lower trace of an envelope, else empty
    bool envelope = false;
    double sampleInterval = 0, fullScale = 0, zeroLevelValue = 0;
    std::string name, model;
    LONG firstMarker = 0, secondMarker = 0;

    py::ssize_t points() const { return upper.size(); }
    double voltsPerLevel() const { return fullScale / 254; }
};

py::array_t<int8_t> arrayOf(std::vector<int8_t>&& levels) {
    auto* owned = new std::vector<int8_t>(std::move(levels));
    py::capsule free(owned, [](void* data) { delete static_cast<std::vector<int8_t>*>(data); });
    return py::array_t<int8_t>(py::ssize_t(owned->size()), owned->data(), free);
}

std::vector<int8_t> levelsOf(const py::array_t<int8_t>& array) {
    auto view = array.unchecked<1>();
    std::vector<int8_t> levels(size_t(view.shape(0)));
    for (py::ssize_t i = 0; i < view.shape(0); ++i) levels[size_t(i)] = view(i);
    return levels;
}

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
}

Waveform waveformOf(WaveformData&& data) {
    Waveform waveform;
    fill(waveform, std::move(data));
    return waveform;
}

py::array_t<double> voltsOf(const Waveform& waveform, const py::array_t<int8_t>& levels) {
    auto in = levels.unchecked<1>();
    py::array_t<double> volts(in.shape(0));
    auto out = volts.mutable_unchecked<1>();
    const double perLevel = waveform.voltsPerLevel();
    for (py::ssize_t i = 0; i < in.shape(0); ++i) out(i) = waveform.zeroLevelValue + in(i) * perLevel;
    return volts;
}

const py::array_t<int8_t>& plainLevels(const Waveform& waveform) {
    if (waveform.envelope) throw py::value_error("an envelope has upper and lower levels, not levels");
    return waveform.upper;
}

const py::array_t<int8_t>& envelopeTrace(const Waveform& waveform, bool upper) {
    if (!waveform.envelope) throw py::value_error("a plain waveform has levels, not upper and lower");
    return upper ? waveform.upper : waveform.lower;
}

// Levels from any numbers that are whole and within -128..127.
using Numbers = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Numbers from an array or a sequence of them.
Numbers numbersOf(const py::object& given, const char* what) {
    Numbers numbers = Numbers::ensure(given);
    if (!numbers) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be numbers");
    }
    if (numbers.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
    return numbers;
}

py::array_t<int8_t> levelsFrom(const py::object& given, const char* what) {
    Numbers numbers = numbersOf(given, what);
    auto in = numbers.unchecked<1>();
    std::vector<int8_t> levels(size_t(in.shape(0)));
    for (py::ssize_t i = 0; i < in.shape(0); ++i) {
        double value = in(i);
        if (!(value >= -128 && value <= 127) || value != std::floor(value))
            throw py::value_error(std::string(what) + " must be whole levels from -128 to 127");
        levels[size_t(i)] = int8_t(value);
    }
    return arrayOf(std::move(levels));
}

void checkScaling(double sampleInterval, double voltsPerLevel) {
    if (!(sampleInterval > 0) || !std::isfinite(sampleInterval))
        throw py::value_error("sample_interval must be a positive number of seconds");
    if (!(voltsPerLevel > 0) || !std::isfinite(voltsPerLevel))
        throw py::value_error("volts_per_level must be a positive number");
}

Waveform makeWaveform(const py::object& levels, double sampleInterval, double voltsPerLevel, double offset,
                      const std::string& name, const std::optional<py::object>& lower, const std::string& model) {
    checkScaling(sampleInterval, voltsPerLevel);
    checkModel(model);
    Waveform waveform;
    waveform.upper = levelsFrom(levels, lower ? "upper levels" : "levels");
    if (lower) {
        waveform.lower = levelsFrom(*lower, "lower levels");
        if (waveform.lower.size() != waveform.upper.size())
            throw py::value_error("the upper and lower levels must have the same length");
        waveform.envelope = true;
    } else {
        waveform.lower = arrayOf({});
    }
    if (waveform.points() == 0) throw py::value_error("a waveform needs at least one point");
    waveform.sampleInterval = sampleInterval;
    waveform.fullScale = 254 * voltsPerLevel;
    waveform.zeroLevelValue = offset;
    waveform.name = name;
    waveform.model = model;
    waveform.secondMarker = LONG(waveform.points() - 1);
    return waveform;
}

Waveform fromVolts(const py::object& volts, double sampleInterval, std::optional<double> voltsPerLevel,
                   const std::string& name, const std::string& model) {
    checkScaling(sampleInterval, voltsPerLevel.value_or(1.0));
    checkModel(model);
    Numbers numbers = numbersOf(volts, "volts");
    WaveformData data;
    std::string error = levelsFromVolts(numbers.data(), size_t(numbers.size()), voltsPerLevel.value_or(0), data);
    if (!error.empty()) throw py::value_error(error);
    data.sampleInterval = sampleInterval;
    data.name = name;
    data.model = model;
    return waveformOf(std::move(data));
}

void setWaveformMarkers(Waveform& waveform, std::pair<LONG, LONG> markers) {
    if (markers.first < 0 || markers.first > markers.second || markers.second >= waveform.points())
        throw py::value_error("markers must be two point indices, first <= second < " +
                              std::to_string(waveform.points()));
    waveform.firstMarker = markers.first;
    waveform.secondMarker = markers.second;
}

std::string modelFor(const Waveform& waveform, const std::optional<std::string>& model) {
    std::string chosen = model.value_or(waveform.model);
    checkModel(chosen);
    return chosen;
}

void saveIsf(const Waveform& waveform, const std::string& path, const std::optional<std::string>& model) {
    WaveformData data = dataOf(waveform);
    data.model = modelFor(waveform, model);
    check(callDriver([&] { return saveIsfFile(data, path); }));
}

Waveform readIsf(const std::string& path, const std::string& model) {
    checkModel(model);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        PyErr_Format(PyExc_FileNotFoundError, "no such file: %s", path.c_str());
        throw py::error_already_set();
    }
    WaveformData data;
    check(callDriver([&] { return readIsfFile(model, path, data); }));
    return waveformOf(std::move(data));
}

py::dict detail(const Waveform& waveform, const std::optional<std::string>& model) {
    WaveformData data = dataOf(waveform);
    data.model = modelFor(waveform, model);
    std::vector<DetailRow> rows;
    check(callDriver([&] { return detailOfWaveform(data, rows); }));
    py::dict shown;
    for (const DetailRow& row : rows) shown[py::str(row.name)] = row.text + " " + row.unit;
    return shown;
}

double setClock(Waveform& waveform, std::optional<double> perPoint, std::optional<double> perDivision,
                std::optional<double> frequency, bool acceptSlower, const std::optional<std::string>& model) {
    int given = int(perPoint.has_value()) + int(perDivision.has_value()) + int(frequency.has_value());
    if (given != 1) throw py::value_error("set_clock takes one of per_point, per_div and frequency");
    ClockOptions clock;
    clock.perPoint = perPoint.value_or(0);
    clock.perDivision = perDivision.value_or(0);
    clock.frequency = frequency.value_or(0);
    if (!(clock.perPoint + clock.perDivision + clock.frequency > 0))
        throw py::value_error("the clock rate must be a positive number");
    clock.acceptSlower = acceptSlower;
    WaveformData data = dataOf(waveform);
    data.model = modelFor(waveform, model);
    bool accepted = false;
    check(callDriver([&] { return fitClockOfWaveform(data, clock, accepted); }));
    if (!accepted)
        raise(cancelledType, acceptSlower ? "the driver did not accept a sample interval"
                                          : "the scope cannot run at that clock rate (accept_slower=True takes the "
                                            "slower rate it offers)");
    waveform.sampleInterval = data.sampleInterval;
    return data.sampleInterval;
}

std::optional<double> checkClock(const std::string& model, double interval, bool silent, bool acceptSlower) {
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
    check(callDriver([&] { return fitClockOfWaveform(data, clock, accepted); }));
    if (!accepted) return std::nullopt;
    return data.sampleInterval;
}

std::string reprOf(const Waveform& waveform) {
    return "<kvx.Waveform '" + waveform.name + "' " + std::to_string(waveform.points()) + " points" +
           (waveform.envelope ? " envelope" : "") + ", " + py::str(py::float_(waveform.sampleInterval)).cast<std::string>() +
           " s per point, " + py::str(py::float_(waveform.voltsPerLevel())).cast<std::string>() + " V per level>";
}

// The one scope a process may have open: the bus configuration is the process's.
class Scope;
Scope* openScope = nullptr;

class Scope {
public:
    Scope(const std::string& model, int board, std::optional<int> address, std::optional<int> secondary,
          const std::optional<std::string>& bus, const std::optional<std::string>& resource, bool search,
          const py::object& sim, const std::optional<std::string>& simState, bool virtualTime, int retries,
          const std::optional<std::string>& stateDir) {
        checkModel(model);
        GlobalOptions options;
        options.model = model;
        if (resource) {
            if (board != 0 || address || secondary)
                throw py::value_error("resource= gives the board and the addresses; leave board, address and secondary out");
            InstrumentResource where;
            std::string error = parseResource(*resource, where);
            if (!error.empty()) throw py::value_error("resource: " + error);
            board = where.board;
            address = where.primary;
            secondary = where.secondary < 0 ? std::nullopt : std::optional<int>(where.secondary);
        }
        if (board < 0 || board > 3) throw py::value_error("board must be 0 to 3 (GPIB0 to GPIB3)");
        if (address && (*address < 0 || *address > 30)) throw py::value_error("address must be 0 to 30");
        if (secondary && (*secondary < 0 || *secondary > 30)) throw py::value_error("secondary must be 0 to 30 or None");
        if (retries < 0) throw py::value_error("retries must be 0 or more");
        options.board = board;
        // Without an address the scope is where an earlier search found it, else at 1.
        options.address = address.value_or(1);
        options.addressGiven = address.has_value();
        options.secondary = secondary.value_or(-1);
        options.bus = bus.value_or("");
        options.search = search;
        options.simSettings = simSettingsOf(sim);
        options.simState = simState.value_or("");
        options.virtualTime = virtualTime;
        options.retries = retries;
        options.stateDir = stateDir.value_or("");
        std::string error = checkSimOptions(model, options.simSettings);
        if (!error.empty()) throw py::value_error(error);
        if (openScope) throw std::runtime_error("kvx: a kvx.Scope is already open in this process; close it first");
        DriverCall call;
        {
            py::gil_scoped_release release;
            error = session_.open(options);
        }
        if (!error.empty()) raise(errorType, error);
        openScope = this;
    }
    ~Scope() {
        if (openScope == this && !driverBusy.exchange(true)) {
            session_.close();
            openScope = nullptr;
            driverBusy = false;
        }
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    void close() {
        if (!session_.isOpen()) return;
        DriverCall call;
        py::gil_scoped_release release;
        session_.close();
        openScope = nullptr;
    }

    py::object acquire(const std::string& source, const std::optional<std::string>& name, Waveform* replace) {
        requireOpen();
        AcquireOptions acquire;
        acquire.source = source;
        acquire.name = name.value_or("");
        std::optional<WaveformData> replaced;
        if (replace) replaced = dataOf(*replace);
        WaveformData acquired;
        check(callDriver([&] { return session_.acquire(acquire, replaced ? &*replaced : nullptr, acquired); }),
              &session_.options());
        if (!replace) return py::cast(waveformOf(std::move(acquired)));
        fill(*replace, std::move(acquired));
        return py::cast(replace, py::return_value_policy::reference);  // the caller's own object
    }

    void send(const Waveform& waveform, const std::string& target, const std::optional<std::pair<LONG, LONG>>& markers,
              const py::object& startAt, const std::optional<int>& allocate, bool dontCareFill) {
        requireOpen();
        WaveformData data = dataOf(waveform);
        SendOptions send;
        send.reference = target;
        if (markers) {
            Waveform marked = waveform;
            setWaveformMarkers(marked, *markers);
            data.firstMarker = marked.firstMarker;
            data.secondMarker = marked.secondMarker;
            send.markers = std::to_string(marked.firstMarker) + ":" + std::to_string(marked.secondMarker);
        }
        if (!startAt.is_none()) send.startAt = startAtText(startAt);
        if (allocate) send.allocate = std::to_string(*allocate);
        send.dontCareFill = dontCareFill;
        check(callDriver([&] { return session_.send(send, data); }), &session_.options());
    }

    py::dict info() {
        requireOpen();
        DriverInfo info;
        check(callDriver([&] { return session_.info(info); }));
        const BYTE* block = info.limits.data();
        using namespace instrumentLimits;
        py::dict limits;
        limits["constant_at_0"] = constantAt0.get(block);
        limits["constant_at_8"] = constantAt8.get(block);
        limits["constant_at_16"] = constantAt16.get(block);
        limits["constant_at_24"] = constantAt24.get(block);
        limits["max_record_length"] = maxRecordLength.get(block);
        limits["constant_at_36"] = constantAt36.get(block);
        limits["highest_level"] = highestLevel.get(block);
        limits["lowest_level"] = lowestLevel.get(block);
        limits["constant_at_48"] = constantAt48.get(block);
        limits["constant_at_56"] = constantAt56.get(block);
        limits["constant_at_60"] = constantAt60.get(block);
        py::dict answers;
        answers["module"] = info.module;
        answers["description"] = info.description;
        answers["file"] = info.file;
        answers["version"] = info.version;
        answers["valid_buses"] = info.validBuses;
        answers["transfer_capability"] = info.transferCap;
        answers["external_clock"] = info.externalClock;
        answers["limits"] = limits;
        return answers;
    }

    bool closed() const { return !session_.isOpen(); }
    const std::string& model() const { return session_.options().model; }

private:
    void requireOpen() const {
        if (!session_.isOpen()) throw std::runtime_error("kvx: the scope is closed");
    }

    static std::vector<std::string> simSettingsOf(const py::object& sim) {
        std::vector<std::string> settings;
        if (sim.is_none()) return settings;
        if (py::isinstance<py::str>(sim)) return {sim.cast<std::string>()};
        if (py::isinstance<py::dict>(sim)) {
            for (auto [key, value] : sim.cast<py::dict>())
                settings.push_back(py::str(key).cast<std::string>() + "=" + py::str(value).cast<std::string>());
            return settings;
        }
        return sim.cast<std::vector<std::string>>();
    }

    // Start At in points (a number) or as kvx writes it ("120", "2e-6s").
    static std::string startAtText(const py::object& startAt) {
        if (py::isinstance<py::str>(startAt)) return startAt.cast<std::string>();
        double points = startAt.cast<double>();
        if (!(points >= 0) || points != std::floor(points)) throw py::value_error("start_at must be a whole number of points, or a text such as \"2e-6s\"");
        return std::to_string((long long)points);
    }

    ScopeSession session_;
};

std::string moduleDirectory() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) || !info.dli_fname) return "";
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

py::handle newException(py::module_& module, const char* name, const char* doc, py::handle base) {
    std::string qualified = std::string("kvx.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base.ptr(), nullptr);
    if (!type) throw py::error_already_set();
    module.add_object(name, py::handle(type));
    return type;
}

}  // namespace

PYBIND11_MODULE(kvx, module) {
    module.doc() = docs::module;
    addDriverDirectory(moduleDirectory());

    errorType = newException(module, "Error", docs::error, PyExc_RuntimeError);
    driverErrorType = newException(module, "DriverError", docs::driverError, errorType);
    driverErrorType.attr("id") = py::none();
    driverErrorType.attr("text") = py::none();
    scopeNotFoundType = newException(module, "ScopeNotFound", docs::scopeNotFound, errorType);
    cancelledType = newException(module, "Cancelled", docs::cancelled, errorType);

    py::class_<Waveform>(module, "Waveform", docs::waveform)
        .def(py::init(&makeWaveform), py::arg("levels"), py::arg("sample_interval"), py::arg("volts_per_level"),
             py::arg("offset") = 0.0, py::arg("name") = "python", py::arg("lower") = py::none(),
             py::arg("model") = "kvx910", docs::waveformInit)
        .def_static("from_volts", &fromVolts, py::arg("volts"), py::arg("sample_interval"),
                    py::arg("volts_per_level") = py::none(), py::arg("name") = "python", py::arg("model") = "kvx910",
                    docs::fromVolts)
        .def_property_readonly("levels", &plainLevels, docs::levels)
        .def_property_readonly("upper", [](const Waveform& w) { return envelopeTrace(w, true); }, docs::upper)
        .def_property_readonly("lower", [](const Waveform& w) { return envelopeTrace(w, false); }, docs::lower)
        .def_property_readonly("volts", [](const Waveform& w) { return voltsOf(w, plainLevels(w)); }, docs::volts)
        .def_property_readonly("upper_volts", [](const Waveform& w) { return voltsOf(w, envelopeTrace(w, true)); },
                               docs::upperVolts)
        .def_property_readonly("lower_volts", [](const Waveform& w) { return voltsOf(w, envelopeTrace(w, false)); },
                               docs::lowerVolts)
        .def_property_readonly(
            "times",
            [](const Waveform& w) {
                py::array_t<double> times(w.points());
                auto out = times.mutable_unchecked<1>();
                for (py::ssize_t i = 0; i < w.points(); ++i) out(i) = double(i) * w.sampleInterval;
                return times;
            },
            docs::times)
        .def_property_readonly("sample_interval", [](const Waveform& w) { return w.sampleInterval; },
                               docs::sampleInterval)
        .def_property_readonly("volts_per_level", &Waveform::voltsPerLevel, docs::voltsPerLevel)
        .def_property_readonly("offset", [](const Waveform& w) { return w.zeroLevelValue; }, docs::offset)
        .def_property_readonly("envelope", [](const Waveform& w) { return w.envelope; }, docs::envelope)
        .def_readwrite("name", &Waveform::name, docs::name)
        .def_property_readonly("model", [](const Waveform& w) { return w.model; }, docs::model)
        .def_property(
            "markers", [](const Waveform& w) { return std::make_pair(w.firstMarker, w.secondMarker); }, &setWaveformMarkers,
            docs::markers)
        .def("__len__", &Waveform::points)
        .def("__repr__", &reprOf)
        .def("save_isf", &saveIsf, py::arg("path"), py::arg("model") = py::none(), docs::saveIsf)
        .def("detail", &detail, py::arg("model") = py::none(), docs::detail)
        .def("set_clock", &setClock, py::kw_only(), py::arg("per_point") = py::none(), py::arg("per_div") = py::none(),
             py::arg("frequency") = py::none(), py::arg("accept_slower") = false, py::arg("model") = py::none(),
             docs::setClock);

    py::class_<Scope>(module, "Scope", docs::scope)
        .def(py::init<const std::string&, int, std::optional<int>, std::optional<int>, const std::optional<std::string>&,
                      const std::optional<std::string>&, bool, const py::object&, const std::optional<std::string>&,
                      bool, int, const std::optional<std::string>&>(),
             py::arg("model") = "kvx910", py::arg("board") = 0, py::arg("address") = py::none(),
             py::arg("secondary") = py::none(), py::arg("bus") = py::none(), py::arg("resource") = py::none(),
             py::arg("search") = false, py::arg("sim") = py::none(), py::arg("sim_state") = py::none(),
             py::arg("virtual_time") = false, py::arg("retries") = 0, py::arg("state_dir") = py::none(),
             docs::scopeInit)
        .def("acquire", &Scope::acquire, py::arg("source"), py::arg("name") = py::none(),
             py::arg("replace") = py::none(), docs::acquire)
        .def("send", &Scope::send, py::arg("waveform"), py::arg("target"), py::arg("markers") = py::none(),
             py::arg("start_at") = py::none(), py::arg("allocate") = py::none(), py::arg("dont_care_fill") = false,
             docs::send)
        .def("info", &Scope::info, docs::info)
        .def("close", &Scope::close, docs::close)
        .def_property_readonly("closed", &Scope::closed, docs::closed)
        .def_property_readonly("model", &Scope::model, docs::scopeModel)
        .def("__enter__", [](Scope& scope) -> Scope& { return scope; }, py::return_value_policy::reference)
        .def("__exit__", [](Scope& scope, const py::object&, const py::object&, const py::object&) { scope.close(); });

    module.def("read_isf", &readIsf, py::arg("path"), py::arg("model") = "kvx910", docs::readIsf);
    module.def("check_clock", &checkClock, py::arg("model"), py::arg("interval"), py::arg("silent") = true,
               py::arg("accept_slower") = false, docs::checkClock);
}
