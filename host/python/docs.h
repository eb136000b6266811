// The docstrings of the Python module, as help(kvx.Scope) shows them.
#pragma once

namespace docs {

// The text starts right after the opening parenthesis, so its first line is the summary that
// help() shows. The raw literal keeps quotes and line breaks as typed, but a parenthesis followed
// directly by a double quote would end it. The rule of one call at a time is DriverGate's:
// tryEnter() refuses a second thread, while enter() lets a scope that is being deleted wait its
// turn.
inline constexpr const char* module = R"(Acquire, send and read KVX scope waveforms as numpy arrays.

The module drives the same driver builds and host library as the kvx command, and
answers the driver's dialogs from the arguments as kvx does without -i:

    import kvx
    with kvx.Scope("kvx910", virtual_time=True) as scope:
        ch1 = scope.acquire("CH1")
    print(len(ch1), ch1.volts.max())

Failures raise kvx.DriverError (a message box of the driver, with its id),
kvx.ScopeNotFound, kvx.BusError, kvx.Cancelled or kvx.Error. What a call does meanwhile (searching
the bus, where it found the scope, retrying, waiting for another process) goes to
the logger "kvx" at INFO; an argument it could not follow (virtual_time=True on a
board that is not simulated) is warned as kvx.KvxWarning. The drivers take one call at
a time: a call from a second thread while one runs raises RuntimeError. Ctrl-C
ends a call of the main thread at once and raises KeyboardInterrupt, with what the
driver said as it unwound as the exception's context.

One kvx.Scope of each driver build may be open at a time, never two at one
address. The bus configuration and the clock are the process's: a second scope
takes the bus as the first set it up (name both scopes in one bus=, or put the
second on a board of its own), and runs on the virtual clock when the first does.
A scope deleted while another thread is in a call is closed once that call ends.)";

inline constexpr const char* error = "A call into the driver did not complete.";
// The id is CallFailure::boxId, read from the digits after "Error E" in the caption of the last
// box shown.
inline constexpr const char* driverError =
    "The driver showed a message box: `id` is its message id (1100 for \"Error E1100\"), `text` its text.";
// Matches CallFailure::scopeNotFound, which startCall clears, so it speaks of the current call
// alone.
inline constexpr const char* scopeNotFound =
    "No scope answered at the address (the driver's \"not found\" dialog was cancelled; search=True searches).";
// Matches CallFailure::busTrouble. Being a ConnectionError as well, it is caught by handlers for
// OSError. The two literals are joined without a separator, so the blank before the first closing
// quote has to stay.
inline constexpr const char* busError =
    "The bus or the adapter of the board cannot be reached (a connection refused, a library that does not load); "
    "also a ConnectionError.";
// An acquisition reports this through CallFailure::cancelled. A refused clock does not:
// fitClockOfWaveform returns no failure, only `accepted` false, although set_clock is documented
// to raise the same exception.
inline constexpr const char* cancelled =
    "A dialog of the driver was cancelled: the arguments asked for something it cannot do, such as a source "
    "the scope has no waveform in.";
// The order described matters because warnings.warn itself raises under an "error" filter: warning
// before the work was done would cut the call short.
inline constexpr const char* warning = R"(An argument a call could not follow; the call went on without it.

Such as virtual_time=True on a board that is not simulated, which runs in real time.
Warned with warnings.warn. Made an error (warnings.simplefilter("error")), it is
raised once the call's work is done and its notes are logged: the scope is left as
that work left it, and a kvx.Scope() that raises it is closed again, as if never
opened.)";

// The signature, the line with two dashes and the blank line are the form from which CPython takes
// __text_signature__, so inspect.signature() can show the parameters and the docstring starts
// below them. A change to that layout turns the signature into plain text.
inline constexpr const char* scope = R"(Scope(model='auto', board=0, address=None, secondary=None, bus=None, resource=None, search=False, sim=None, sim_state=None, virtual_time=False, retries=0, state_dir=None)
--

A KVX scope on the GPIB bus, through a driver build.

Opening it loads the build and fills the host's instrument record; with
model="auto" it first asks the scope its identification, else nothing is sent until
the first call. Use it as a context manager, or call close(), which frees the
driver and the host's records.)";

// Repeats the parameters of the class docstring after `self, /`, so a parameter or default that
// changes must be changed in both. The slash makes self positional only; the others can be given
// by name.
inline constexpr const char* scopeInit = R"(__init__(self, /, model='auto', board=0, address=None, secondary=None, bus=None, resource=None, search=False, sim=None, sim_state=None, virtual_time=False, retries=0, state_dir=None)
--

Open a scope.

model: the driver build, kvx910, kvx270, kvx920, kvx930, kvx940, kvx250, kvx230
    or kvx950, also the model of the built-in simulated scope; or "auto" (the
    default), as kvx --model auto: the build whose family answers at the address
    (with search=True, the first KVX scope on the board), the kvx910 where no bus
    is to be asked or nothing answers.
board, address, secondary: GPIB board 0-3, primary address 0-30, secondary
    address 0-30 or None. Without an address the scope is where an earlier
    search=True found it (remembered in state_dir), else at address 1.
resource: the same as a resource string, "GPIB0::5::INSTR" or "GPIB0::5::3::INSTR"
    (then leave board, address and secondary out).
bus: the board's backend as kvx --bus takes it ("sim:kvx920@5",
    "linux-gpib:0", "prologix:tcp:HOST", "vxi11:HOST"); default the GPIB configuration, or a
    simulated scope of the model at the address.
search: search the bus when the scope does not answer at its address.
sim: settings of the simulated scope as kvx --sim takes them: "mode=envelope", a
    list of them, or a dict {"mode": "envelope", "ch2": "off"}.
sim_state: a folder that keeps the simulated scope's references and settings.
virtual_time: run the driver's waits on a virtual clock (a simulated board only;
    another warns kvx.KvxWarning and runs in real time).
retries: answer Retry this many times in each call before Cancel.
state_dir: where the instrument record is remembered (default as kvx).)";

// With `replace`, ScopeSession::acquire hands that waveform to the flow as the target; without it
// the flow gets none.
inline constexpr const char* acquire = R"(acquire(self, /, source, name=None, replace=None)
--

Acquire a waveform from the scope, as kvx acquire does.

source: "CH1", "REF2", "MATH1" ...
name: the new waveform's name (default the source).
replace: a Waveform that the acquisition replaces; it is updated and returned.
Raises Cancelled when the scope has no waveform in the source.)";

// The second marker is inclusive, so markers=(0, 499) sends 500 points. On the rounding of YMULT:
// with steps of 1/25 of 2 mV and 5 mV, a waveform of 0.1 mV per level goes out as 0.2 mV, not as
// the lower 0.08 mV.
inline constexpr const char* send = R"(send(self, /, waveform, target, markers=None, start_at=None, allocate=None, dont_care_fill=False)
--

Send a waveform into a reference memory of the scope, as kvx send does.

target: "REF1", "REF2" ...
markers: (first, second) point indices: only that range goes.
start_at: where the waveform starts in the memory: a number of points, or a text
    in seconds such as "2e-6s".
allocate: allocate the memory with this record length first.
dont_care_fill: fill an envelope's memory with don't-care points.
The driver sends YMULT as its nearest scale step at or above the waveform's volts
per level.)";

// The names are shared with the command's JSON output, so a key renamed on one side has to be
// renamed on the other.
inline constexpr const char* info = R"(info(self, /)
--

What the build says of itself, under the names of kvx --json info: module,
description, file, driver_version, valid_buses, transfer_capability,
external_clock and limits (a dict: max_record_length, highest_level ...), its texts
without the blanks that pad them.)";
// One character a byte means that the reply is not decoded as UTF-8: a byte above 127 becomes one
// character of the same number.
inline constexpr const char* query = R"(query(self, /, message)
--

Send a message to the scope and return its reply, as kvx query does.

message: the message as the scope takes it ("*IDN?", "ID?").
The reply is read until the scope ends it, one character a byte, its line end cut
off. Raises kvx.Error when nothing answers at the address, kvx.BusError when the
bus cannot be reached.)";
// Takes the same way as query, ScopeSession::message, with `query` false, so no reply is returned.
inline constexpr const char* write = R"(write(self, /, message)
--

Send a message to the scope, as kvx write does.

message: the message as the scope takes it ("acquire:state run").
Raises kvx.Error when nothing listens at the address, kvx.BusError when the bus
cannot be reached.)";
// The error comes after the fact: ScopeSession::close has dropped its session by the time it
// returns the text of what was lost, so there is nothing to close again.
inline constexpr const char* close = R"(close(self, /)
--

Free the driver and the host's records; the scope can then be opened again.

Raises kvx.Error, the scope closed all the same, when the simulated scope's state
(sim_state) or the remembered instrument could not be written.)";
inline constexpr const char* closed = "Whether close() has been called.";
inline constexpr const char* enter = "__enter__(self, /)\n--\n\nThe scope itself, for a with block.";
// The three arguments are what Python passes in from the with block, all None when it ended
// without an exception. Here the line breaks are escapes, as this is no raw literal.
inline constexpr const char* exit = "__exit__(self, kind, value, traceback, /)\n--\n\nclose() at the end of the with block.";
inline constexpr const char* scopeModel = "The driver build of the scope.";

// For example, with offset 0.5 and 0.02 volts per level, level -10 stands for 0.5 - 0.2 = 0.3 V.
// The two resolutions described are separate data: readIsfFile fills fileUpper and fileLower
// beside the levels when a reader other than the driver read the file.
inline constexpr const char* waveform = R"(Waveform(levels, sample_interval, volts_per_level, offset=0.0, name='python', lower=None, model='kvx910')
--

A waveform: signed 8-bit levels and the scaling that makes them volts.

A level L stands for offset + L * volts_per_level volts, point i for
start_time + i * sample_interval seconds. A plain waveform has `levels`; an
envelope has `upper` and `lower` (and upper_volts, lower_volts).

A file that kvx's own readers read (read_isf of 2-byte points, another scope's ISF,
CSV, MATLAB, HDF5) keeps the file's volts at its own resolution and its first time:
volts, times, measure(), to_mat and to_hdf5 give what kvx measure and kvx convert
give of that file, while the levels are the 1-byte ones the scope keeps, which
save_isf and send take.)";
// Lists the same parameters as the class docstring, which must be kept in step. Levels outside
// -128 to 127 do not fit the signed byte that holds a point.
inline constexpr const char* waveformInit = R"(__init__(self, /, levels, sample_interval, volts_per_level, offset=0.0, name='python', lower=None, model='kvx910')
--

A waveform from levels.

levels: whole numbers from -128 to 127 (the upper trace when lower is given).
sample_interval: seconds per point. volts_per_level: volts of one level.
offset: volts of level 0. lower: the lower trace of an envelope.
model: the build that saves, describes and clocks it.)";
// With 25 levels to a division, the 2 mV step is 80 uV per level and the 256 levels cover about 20
// mV. Volts spanning 30 mV would need 375 such levels, so the 5 mV step is taken: 200 uV per
// level, 150 levels, and at most 100 uV of rounding.
inline constexpr const char* fromVolts = R"(from_volts(volts, sample_interval, volts_per_level=None, name='python', model='kvx910')
--

A waveform from volts, to send or save.

Without volts_per_level the smallest scale step of the scope that holds the volts
is chosen (1/25 of 2 mV, 5 mV, 10 mV ... per division), with a level 0 on a whole
level, so that the driver sends the levels unchanged and every volt comes back
within half a level.)";
inline constexpr const char* levels =
    "The levels of a plain waveform, numpy int8: the 1-byte levels the scope keeps, which save_isf and send take "
    "(for a file kvx's own readers read, coarser than its volts).";
inline constexpr const char* upper = "The upper trace of an envelope, numpy int8.";
inline constexpr const char* lower = "The lower trace of an envelope, numpy int8.";
// Volts from a file may therefore differ from offset + level * volts_per_level, by the rounding
// that made the 1-byte levels.
inline constexpr const char* volts =
    "The volts of a plain waveform, numpy float64: its levels in volts, or the file's own volts at its resolution "
    "for a file kvx's own readers read.";
inline constexpr const char* upperVolts = "The upper trace of an envelope in volts, numpy float64.";
inline constexpr const char* lowerVolts = "The lower trace of an envelope in volts, numpy float64.";
// With start_time 0.001 and sample_interval 1e-6, point 500 lies at 0.0015 s.
inline constexpr const char* times =
    "The time of each point in seconds, numpy float64: from start_time, a point every sample_interval.";
// The file's first time is set in readIsfFile from the first value of the time axis, and only when
// the driver did not do the reading.
inline constexpr const char* startTime =
    "The time of the first point in seconds: the file's first time (XZERO) for a file kvx's own readers read, "
    "where a slice began, else 0 (the driver's files and a reference memory start at 0).";
inline constexpr const char* len = "__len__(self, /)\n--\n\nThe number of points.";
inline constexpr const char* repr = "__repr__(self, /)\n--\n\nThe name, model, points and scaling.";
// A plain waveform of 1000 points gives the shape (1000,), an envelope (1000, 2) with upper in
// column 0.
inline constexpr const char* array = R"(__array__(self, /, dtype=None, copy=None)
--

The volts as a numpy array (float64), so that np.asarray(waveform) and numpy's
functions take a Waveform: one row of (upper, lower) a point for an envelope.)";
// For example, waveform[100:200:2] of a waveform that starts at 0 with 1 us per point has 50
// points, starts at 100 us and has 2 us per point, so each point keeps its time.
inline constexpr const char* getItem = R"(__getitem__(self, index, /)
--

waveform[i]: the volts of point i (upper and lower for an envelope).
waveform[a:b:step]: a new Waveform of those points at their own times (start_time
and times as in this one, the interval step times as long), markers spanning it.)";
inline constexpr const char* sampleInterval = "Seconds per point (XINCR).";
inline constexpr const char* voltsPerLevel = "Volts of one level (YMULT).";
inline constexpr const char* offset = "Volts of level 0.";
inline constexpr const char* envelope = "Whether the waveform is an envelope (upper and lower traces).";
inline constexpr const char* name = "The waveform's name.";
inline constexpr const char* model = "The driver build that made the waveform and that saves, describes and clocks it.";
// Being inclusive, markers that span a waveform of 1000 points are (0, 999), unlike a Python
// slice, which would end at 1000.
inline constexpr const char* markers = "The markers (first, second): point indices, second inclusive.";
// Writing beside the path means that a failed save leaves an earlier file there as it was. The
// limit counts bytes, so a path with non-ASCII characters may reach it with fewer than 127
// characters.
inline constexpr const char* saveIsf = R"(save_isf(self, /, path, model=None)
--

Save the waveform as an ISF file with the driver, as kvx acquire -o does.

The driver writes a file beside the path, which replaces the file at the path only
when the save is complete. The driver takes full paths of at most 127 bytes.)";
// The values are the dialog's texts, rounded and with units, so sample_interval and
// volts_per_level are the ones to calculate with.
inline constexpr const char* detail = R"(detail(self, /, model=None)
--

XINCR, YSCALE, YOFF and YZERO as the driver's detail dialog shows them
with their units: {"XINCR": "1.0000E-6 S/Pt", ...}.)";
// The bare star makes the choices keyword only, since a lone number would not say which is meant.
// At 50 points a division, per_point=1e-6, per_div=50e-6 and frequency=1e6 all ask for the same
// interval.
inline constexpr const char* setClock = R"(set_clock(self, /, *, per_point=None, per_div=None, frequency=None, accept_slower=False, model=None)
--

Give the waveform a sample interval the scope can run at, as kvx clock does.

One of per_point (seconds), per_div (seconds per division, 50 points) or frequency
(points per second). An interval between two the scope runs at is refused with
Cancelled unless accept_slower is true, which takes the slower one. Returns the new
sample interval.)";
// `model` names the driver that is loaded even for a file that kvx's own readers end up reading,
// and it becomes the model of the resulting Waveform.
inline constexpr const char* readIsf =
    "read_isf(path, model='kvx910')\n--\n\nRead a waveform file into a Waveform: an ISF file of the model's own kind with its driver, "
    "an ISF file of any other scope (2-byte points, short field names, ASCII...) and CSV, MATLAB (.mat) and HDF5 "
    "(.h5) files by kvx's own readers (a note at INFO says so), which keep the file's volts and first time beside "
    "the 1-byte levels the scope keeps.";
inline constexpr const char* toMat =
    "to_mat(self, /, path)\n--\n\nWrite the waveform as a MATLAB file (level 5): column vectors time and volts (upper and lower for an "
    "envelope) and the struct header with XZERO, XINCR, PT_OFF, XUNIT and YUNIT, as kvx convert writes it.";
inline constexpr const char* toHdf5 =
    "to_hdf5(self, /, path)\n--\n\nWrite the waveform as an HDF5 file: the dataset volts (upper and lower for an envelope) with the time axis "
    "(XZERO, XINCR, PT_OFF, XUNIT, YUNIT) as its attributes, as kvx convert writes it.";
// The keys are the names that measureSignal gives its measures. NaN is the value a Measure starts
// with, and since NaN compares unequal to itself, test for it with math.isnan. For a base of 0 V
// and a top of 5 V the rise time runs from 0.5 V to 4.5 V.
inline constexpr const char* measure = R"(measure(self, /)
--

The measurements of the waveform, IEEE 181 where it defines them.

A dict of floats: top, base, amplitude, maximum, minimum, peak_to_peak, mean, rms,
ac_rms (volts), cycle_mean, cycle_rms, cycle_ac_rms (over whole cycles), frequency
(Hz), period, positive_width, negative_width (seconds), duty_cycle (%), rise_time,
fall_time (10 % to 90 %, seconds), overshoot and preshoot (% of the amplitude).
A measure the record cannot give (no whole cycle, no edge, a flat line, an
envelope) is NaN; kvx measure says why.)";
// The tolerance of 0.01 % lets 1.00005e-6 pass for a clock value of 1e-6, but not 1.001e-6.
// accept_slower has a say only with silent=False, as a silent check offers nothing to accept. A
// refusal is None here, where set_clock raises Cancelled.
inline constexpr const char* checkClock = R"(check_clock(model, interval, silent=True, accept_slower=False)
--

Check a sample interval against the model's clock, as kvx clock --check does.

Returns the interval the scope runs at (a value of its clock within 0.01 %, or the
slowest it runs at), or None when it cannot run at it. silent=True refuses an
interval off the clock; silent=False lets the driver offer the slower one, taken
with accept_slower.)";

}  // namespace docs
