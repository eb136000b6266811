// The Python class kvx.Scope: one scope on the bus through a driver build, kept
// open between calls as a kvx command keeps it for one run.
#include "host/python/scope.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "host/flows/scope_model.h"
#include "host/flows/sim_options.h"
#include "host/python/calls.h"
#include "host/python/docs.h"
#include "host/python/errors.h"
#include "host/python/waveform.h"
#include "host/resource.h"
#include "records/records.h"

namespace {

// A method that talks to the scope first checks that the session is open, then hands its work to
// callDriver, which holds the gate, lets go of the interpreter's lock and tells the notes; check
// then raises a failure. The constructor does these steps by hand, because it must keep the gate
// over several pieces of work. The entry in state_->open stands from a successful open until
// closeSession, and is what keeps a second scope off the same build and address.
class Scope {
public:
    // Arguments are checked first, without the gate. Then, with the gate held, the model is
    // resolved, the conflicts with open scopes are checked, the session is opened and the notes
    // are told.
    Scope(std::shared_ptr<ModuleState> state, const std::string& model, int board, std::optional<int> address,
          std::optional<int> secondary, const std::optional<std::string>& bus,
          const std::optional<std::string>& resource, bool search, const py::object& sim,
          const std::optional<std::filesystem::path>& simState, bool virtualTime, int retries,
          const std::optional<std::filesystem::path>& stateDir)
        : state_(std::move(state)), session_(state_->said) {
        // "auto" passes here; the build it stands for is known only after resolve.
        if (model != autoModel) checkModel(model);
        GlobalOptions options;
        options.model = model;
        if (resource) {
            // board=0 cannot be told from the default and so passes beside resource=, while an
            // address or secondary of 0 counts as given, since the optional is tested and not its
            // number.
            if (board != 0 || address || secondary)
                throw py::value_error(
                    "resource= gives the board and the addresses; leave board, address and secondary out");
            InstrumentResource where;
            std::string error = parseResource(*resource, where);
            if (!error.empty()) throw py::value_error("resource: " + error);
            board = where.board;
            address = where.primary;
            // A negative secondary from the parser means none; as nullopt it skips the range check
            // below.
            secondary = where.secondary < 0 ? std::nullopt : std::optional<int>(where.secondary);
        }
        // These checks come after the resource is parsed, so they hold for its numbers as well.
        if (board < 0 || board > 3) throw py::value_error("board must be 0 to 3 (GPIB0 to GPIB3)");
        if (address && (*address < 0 || *address > 30)) throw py::value_error("address must be 0 to 30");
        if (secondary && (*secondary < 0 || *secondary > 30))
            throw py::value_error("secondary must be 0 to 30 or None");
        if (retries < 0) throw py::value_error("retries must be 0 or more");
        options.board = board;
        // Without an address the scope is where an earlier search found it, else at 1.
        options.address = address.value_or(1);
        // Tells an explicit address=1 from the 1 filled in by default.
        options.addressGiven = address.has_value();
        options.secondary = secondary.value_or(-1);
        options.bus = bus.value_or("");
        options.search = search;
        options.simSettings = simSettingsOf(sim);
        options.simState = simState.value_or("").string();
        options.virtualTime = virtualTime;
        options.retries = retries;
        options.stateDir = stateDir.value_or("").string();
        options.quiet = true;  // no progress line: the module prints nothing
        // With an explicit model a bad setting is refused before anything is loaded;
        // with "auto" once the scope said which build it takes.
        if (model != autoModel) checkSimSettings(options);
        // Held until the notes are told: no other thread's call comes between the open
        // and the close that a warning made an error asks for.
        DriverCall call(state_->gate);
        // An explicit model is refused before any driver work. For "auto" the same check can come
        // only after resolve.
        if (model != autoModel) checkBuild(model);
        options.busInUse = !state_->open.empty();
        // The model asked of the scope, then the session opened, each ended by a Ctrl-C.
        std::optional<CallInterrupts> interrupts(std::in_place, state_->mainThread);
        std::vector<Message> notes;
        // Uses released and not callDriver, which would try to enter the gate that this thread
        // already holds.
        std::string error = released(*state_, [&] { return session_.resolve(options); }, notes);
        bool interrupted = interrupts->end();
        if (error.empty() && !interrupted) {
            // Told before the open, because released assigns `notes` anew.
            tell(notes);
            checkSimSettings(options);
            checkBuild(options.model);
            checkAddress(options);
            interrupts.emplace(state_->mainThread);
            error = released(*state_, [&] { return session_.open(options); }, notes);
            interrupted = interrupts->end();
            // Entered only after a successful open, under the resolved build's name. An
            // interrupted open that still succeeded is entered too, and the handler below takes it
            // out again if an exception follows.
            if (error.empty())
                state_->open[options.model] = {options.board, options.address, options.secondary, virtualTime};
        }
        // The constructor has not finished here, so ~Scope will not run if it throws; the session
        // must be closed by hand. When the script's own SIGINT handler raises nothing,
        // runInterruptHandler returns and the scope stays open.
        try {
            tell(notes);
            if (interrupted) runInterruptHandler(py::none());
        } catch (const py::error_already_set&) {
            // The scope opened for it is closed again, as if never opened.
            released(*state_, [&] { return closeSession(); }, notes);
            tell(notes);
            throw;
        }
        // Comes last, so a warning made an error or a KeyboardInterrupt takes precedence over the
        // failed open.
        if (!error.empty()) raiseError(error);
    }
    // Closed even while another thread is in a call: it waits for that call to end,
    // letting it have the interpreter meanwhile.
    ~Scope() {
        if (!session_.isOpen()) return;
        // Must come before the wait for the gate: a thread inside a call takes the interpreter's
        // lock back before it leaves the gate, so waiting with the lock held would block both for
        // good.
        py::gil_scoped_release release;
        state_->gate.enter();
        // The returned text is dropped, as a destructor has no caller to raise to; a script that
        // wants to hear of a lost record calls close() itself.
        closeSession();
        state_->gate.leave();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Raises kvx.Error when the simulated scope's state or the instrument record was
    // not kept; the scope is closed all the same.
    void close() {
        // A second close does nothing, so a script may call close() inside a `with` block.
        if (!session_.isOpen()) return;
        const std::string lost = callDriver(*state_, [&] { return closeSession(); });
        if (!lost.empty()) raiseError(lost);
    }

    py::object acquire(const std::string& source, const std::optional<std::string>& name, Waveform* replace) {
        requireOpen();
        AcquireOptions acquire;
        acquire.source = source;
        acquire.name = name.value_or("");
        // Converted now, while the interpreter's lock is held, and kept in this frame because the
        // work gets only a pointer to it.
        std::optional<WaveformData> replaced;
        if (replace) replaced = dataOf(*replace);
        WaveformData acquired;
        // check raises before fill is reached, so a failed acquire leaves the caller's waveform as
        // it was.
        check(callDriver(*state_,
                         [&] { return session_.acquire(acquire, replaced ? &*replaced : nullptr, acquired); }));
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
            // The markers are set on a copy, since the caller's waveform is const here. They go
            // out twice, as numbers in the data and as text in the options: 10 and 200 become
            // "10:200".
            Waveform marked = waveform;
            setWaveformMarkers(marked, *markers);
            data.firstMarker = marked.firstMarker;
            data.secondMarker = marked.secondMarker;
            send.markers = std::to_string(marked.firstMarker) + ":" + std::to_string(marked.secondMarker);
        }
        if (!startAt.is_none()) send.startAt = startAtText(startAt);
        if (allocate) send.allocate = std::to_string(*allocate);
        send.dontCareFill = dontCareFill;
        check(callDriver(*state_, [&] { return session_.send(send, data); }));
    }

    // The fields of kvx --json info, the blanks that pad the build's texts trimmed.
    py::dict info() {
        requireOpen();
        DriverInfo info;
        check(callDriver(*state_, [&] { return session_.info(info); }));
        const auto dictOf = [](const NamedValues& values) {
            py::dict fields;
            // The name is captured as `&name = name` because C++17 does not let a lambda capture a
            // structured binding directly. The overloads of trimmed sort the values: text loses
            // its blanks, other types pass unchanged.
            for (const auto& [name, value] : values)
                std::visit([&, &name = name](const auto& v) { fields[py::str(keyOf(name))] = trimmed(v); }, value);
            return fields;
        };
        py::dict answers = dictOf(namedAnswers(info));
        // The limits get a dict of their own, so a limit and an answer with the same key do not
        // overwrite each other.
        answers["limits"] = dictOf(namedLimits(info));
        return answers;
    }

    void write(const std::string& message) {
        requireOpen();
        std::string reply;
        // With false no reply is asked for; the string only fills the parameter.
        check(callDriver(*state_, [&] { return session_.message(message, false, reply); }));
    }

    // The reply as text (one character a byte), without its line end.
    py::str query(const std::string& message) {
        requireOpen();
        std::string reply;
        check(callDriver(*state_, [&] { return session_.message(message, true, reply); }));
        reply = withoutLineEnd(reply);
        // Latin-1 maps each byte to the code point of the same number, so no reply can fail to
        // decode, where UTF-8 would reject a lone byte such as 0x80. The call returns a new
        // reference, which the steal takes over.
        return py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(reply.data(), py::ssize_t(reply.size()), nullptr));
    }

    bool closed() const { return !session_.isOpen(); }
    // Works on a closed scope too, since it reads the options the session keeps and not the
    // instrument.
    std::string repr() const {
        const GlobalOptions& options = session_.options();
        InstrumentResource where{options.board, options.address, options.secondary};
        return "<kvx.Scope " + options.model + " at " + resourceText(where) + (closed() ? ", closed>" : ">");
    }
    const std::string& model() const { return session_.options().model; }

private:
    template <class Value>
    static Value trimmed(const Value& value) {
        return value;
    }
    // As a non-template it is preferred for std::string. "  ab c " has its first other character
    // at 2 and its last at 5, so 4 characters are kept: "ab c". Text of blanks alone gives "".
    static std::string trimmed(const std::string& text) {
        const size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
    }

    // Two scopes are never at one address.
    void checkAddress(const GlobalOptions& options) const {
        // All three numbers must match: address 1 without a secondary (-1) and address 1 with
        // secondary 5 are two different places.
        for (const auto& [model, where] : state_->open)
            if (where.board == options.board && where.address == options.address &&
                where.secondary == options.secondary)
                throw std::runtime_error("kvx: the kvx.Scope of the " + model + " is open at " +
                                         resourceText({options.board, options.address, options.secondary}) +
                                         "; two scopes cannot answer at one address");
    }

    // A build drives one scope at a time.
    void checkBuild(const std::string& model) const {
        // Needs the gate held, as another thread could otherwise change the map during the lookup.
        if (state_->open.count(model))
            throw std::runtime_error("kvx: a kvx.Scope of the " + model +
                                     " is already open in this process, and a driver build drives one scope at a "
                                     "time; close it first");
    }

    static void checkSimSettings(const GlobalOptions& options) {
        std::string error = checkSimOptions(options.model, options.simSettings);
        if (!error.empty()) throw py::value_error("sim " + error);
    }

    // With the gate held: the session closed, and the build free for another scope.
    std::string closeSession() {
        // Erased before the loop, so that this scope's own virtual clock is not counted. With two
        // virtual scopes open, closing the first passes false to close and closing the second
        // passes true. Runs without the interpreter's lock, so it must not touch Python objects.
        state_->open.erase(session_.options().model);
        bool virtualBeside = false;
        for (const auto& [model, where] : state_->open) virtualBeside |= where.virtualTime;
        return session_.close(!virtualBeside);
    }

    void requireOpen() const {
        if (!session_.isOpen()) throw std::runtime_error("kvx: the scope is closed");
    }

    // None gives no settings, a text gives one, {"a": 1} gives "a=1", and anything else must
    // convert to a list of texts. Python objects are read here, before the lock is released.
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
        // Written as a negation so that NaN, which fails every comparison, is refused along with
        // negative numbers. 120.0 becomes "120"; 1.5 is refused.
        if (!(points >= 0) || points != std::floor(points))
            throw py::value_error("start_at must be a whole number of points, or a text such as \"2e-6s\"");
        return std::to_string((long long)points);
    }

    // Declared before session_, which is built from state_->said, and so destroyed after it. The
    // shared pointer keeps the gate and the map alive for as long as a scope exists.
    std::shared_ptr<ModuleState> state_;
    ScopeSession session_;
};

}  // namespace

// The factory captures the shared state, so the scopes made through it use one gate and one map of
// open builds. For replace, None arrives in acquire as a null pointer. __enter__ returns the same
// scope by reference, and __exit__ returns nothing, so an exception from the `with` body goes on
// after the close.
void bindScope(py::module_& module, const std::shared_ptr<ModuleState>& state) {
    py::class_<Scope>(module, "Scope", docs::scope)
        .def(py::init([state](const std::string& model, int board, std::optional<int> address,
                              std::optional<int> secondary, const std::optional<std::string>& bus,
                              const std::optional<std::string>& resource, bool search, const py::object& sim,
                              const std::optional<std::filesystem::path>& simState, bool virtualTime, int retries,
                              const std::optional<std::filesystem::path>& stateDir) {
                 return std::make_unique<Scope>(state, model, board, address, secondary, bus, resource, search, sim,
                                                simState, virtualTime, retries, stateDir);
             }),
             py::arg("model") = autoModel, py::arg("board") = 0, py::arg("address") = py::none(),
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
        .def("query", &Scope::query, py::arg("message"), docs::query)
        .def("write", &Scope::write, py::arg("message"), docs::write)
        .def("close", &Scope::close, docs::close)
        .def_property_readonly("closed", &Scope::closed, docs::closed)
        .def_property_readonly("model", &Scope::model, docs::scopeModel)
        .def("__repr__", &Scope::repr)
        .def(
            "__enter__", [](Scope& scope) -> Scope& { return scope; }, py::return_value_policy::reference, docs::enter)
        .def(
            "__exit__", [](Scope& scope, const py::object&, const py::object&, const py::object&) { scope.close(); },
            docs::exit);
}
