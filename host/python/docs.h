// The docstrings of the Python module, as help(kvx.Scope) shows them.
#pragma once

namespace docs {

inline constexpr const char* module = R"(Acquire, send and read KVX scope waveforms as numpy arrays.

The module drives the same driver builds and host library as the kvx command, and
answers the driver's dialogs from the arguments as kvx does without -i:

    import kvx
    with kvx.Scope("kvx910", virtual_time=True) as scope:
        ch1 = scope.acquire("CH1")
    print(len(ch1), ch1.volts.max())

Failures raise kvx.DriverError (a message box of the driver, with its id),
kvx.ScopeNotFound, kvx.Cancelled or kvx.Error. What a call does meanwhile (searching
the bus, where it found the scope, retrying, waiting for another process) goes to
the logger "kvx" at INFO; an argument it could not follow (virtual_time=True on a
board that is not simulated) is warned as kvx.Warning. The drivers take one call at
a time: a call from a second thread while one runs raises RuntimeError.

One kvx.Scope of each driver build may be open at a time, never two at one
address. The bus configuration and the clock are the process's: a second scope
takes the bus as the first set it up (name both scopes in one bus=, or put the
second on a board of its own), and runs on the virtual clock when the first does.
A scope deleted while another thread is in a call is closed once that call ends.)";

inline constexpr const char* error = "A call into the driver did not complete.";
inline constexpr const char* driverError =
    "The driver showed a message box: `id` is its message id (1100 for \"Error E1100\"), `text` its text.";
inline constexpr const char* scopeNotFound =
    "No scope answered at the address (the driver's \"not found\" dialog was cancelled; search=True searches).";
inline constexpr const char* cancelled =
    "A dialog of the driver was cancelled: the arguments asked for something it cannot do, such as a source "
    "the scope has no waveform in.";
inline constexpr const char* warning = R"(An argument a call could not follow; the call went on without it.

Such as virtual_time=True on a board that is not simulated, which runs in real time.
Warned with warnings.warn. Made an error (warnings.simplefilter("error")), it is
raised once the call's work is done and its notes are logged: the scope is left as
that work left it, and a kvx.Scope() that raises it is closed again, as if never
opened.)";

inline constexpr const char* scope = R"(A KVX scope on the GPIB bus, through a driver build.

Opening it loads the build and fills the host's instrument record; nothing is sent
until the first acquire() or send(). Use it as a context manager, or call close(),
which frees the driver and the host's records.)";

inline constexpr const char* scopeInit = R"(Open a scope.

model: the driver build, kvx910, kvx270, kvx920, kvx930, kvx940, kvx250, kvx230
    or kvx950; also the model of the built-in simulated scope.
board, address, secondary: GPIB board 0-3, primary address 0-30, secondary
    address 0-30 or None. Without an address the scope is where an earlier
    search=True found it (remembered in state_dir), else at address 1.
resource: the same as a resource string, "GPIB0::5::INSTR" or "GPIB0::5::3::INSTR"
    (then leave board, address and secondary out).
bus: the board's backend as kvx --bus takes it ("sim:kvx920@5",
    "linux-gpib:0", "prologix:tcp:HOST"); default the GPIB configuration, or a
    simulated scope of the model at the address.
search: search the bus when the scope does not answer at its address.
sim: settings of the simulated scope as kvx --sim takes them: "mode=envelope", a
    list of them, or a dict {"mode": "envelope", "ch2": "off"}.
sim_state: a folder that keeps the simulated scope's references and settings.
virtual_time: run the driver's waits on a virtual clock (a simulated board only;
    another warns kvx.Warning and runs in real time).
retries: answer Retry this many times in each call before Cancel.
state_dir: where the instrument record is remembered (default as kvx).)";

inline constexpr const char* acquire = R"(Acquire a waveform from the scope (DOTHEACQUIRE).

source: "CH1", "REF2", "MATH1" ...
name: the new waveform's name (default the source).
replace: a Waveform that the acquisition replaces; it is updated and returned.
Raises Cancelled when the scope has no waveform in the source.)";

inline constexpr const char* send = R"(Send a waveform into a reference memory of the scope (DOTHESEND).

target: "REF1", "REF2" ...
markers: (first, second) point indices: only that range goes.
start_at: where the waveform starts in the memory: a number of points, or a text
    in seconds such as "2e-6s".
allocate: allocate the memory with this record length first.
dont_care_fill: fill an envelope's memory with don't-care points.
The driver sends YMULT as its nearest scale step at or above the waveform's volts
per level.)";

inline constexpr const char* info = R"(What the build says of itself: its module, description, file, version
text, valid buses, transfer capability, external clock and instrument limits.)";
inline constexpr const char* close = R"(Free the driver and the host's records; the scope can then be opened again.

Raises kvx.Error, the scope closed all the same, when the simulated scope's state
(sim_state) or the remembered instrument could not be written.)";
inline constexpr const char* closed = "Whether close() has been called.";
inline constexpr const char* scopeModel = "The driver build of the scope.";

inline constexpr const char* waveform = R"(A waveform: signed 8-bit levels and the scaling that makes them volts.

A level L stands for offset + L * volts_per_level volts, point i for
i * sample_interval seconds. A plain waveform has `levels`; an envelope has
`upper` and `lower` (and upper_volts, lower_volts).)";
inline constexpr const char* waveformInit = R"(A waveform from levels.

levels: whole numbers from -128 to 127 (the upper trace when lower is given).
sample_interval: seconds per point. volts_per_level: volts of one level.
offset: volts of level 0. lower: the lower trace of an envelope.
model: the build that saves, describes and clocks it.)";
inline constexpr const char* fromVolts = R"(A waveform from volts, to send or save.

Without volts_per_level the smallest scale step of the scope that holds the volts
is chosen (1/25 of 2 mV, 5 mV, 10 mV ... per division), with a level 0 on a whole
level, so that the driver sends the levels unchanged and every volt comes back
within half a level.)";
inline constexpr const char* levels = "The levels of a plain waveform, numpy int8.";
inline constexpr const char* upper = "The upper trace of an envelope, numpy int8.";
inline constexpr const char* lower = "The lower trace of an envelope, numpy int8.";
inline constexpr const char* volts = "The levels in volts, numpy float64.";
inline constexpr const char* upperVolts = "The upper trace of an envelope in volts, numpy float64.";
inline constexpr const char* lowerVolts = "The lower trace of an envelope in volts, numpy float64.";
inline constexpr const char* times = "The time of each point in seconds from the first, numpy float64.";
inline constexpr const char* sampleInterval = "Seconds per point (XINCR).";
inline constexpr const char* voltsPerLevel = "Volts of one level (YMULT).";
inline constexpr const char* offset = "Volts of level 0.";
inline constexpr const char* envelope = "Whether the waveform is an envelope (upper and lower traces).";
inline constexpr const char* name = "The waveform's name.";
inline constexpr const char* model = "The driver build that made the waveform and that saves, describes and clocks it.";
inline constexpr const char* markers = "The markers (first, second): point indices, second inclusive.";
inline constexpr const char* saveIsf = R"(Save the waveform as an ISF file (DOTHESAVEASISF).

The driver writes a file beside the path, which replaces the file at the path only
when the save is complete. The driver takes full paths of at most 127 bytes.)";
inline constexpr const char* detail = R"(XINCR, YSCALE, YOFF and YZERO as the driver's detail dialog shows them
(DISPLAYDETAIL), with their units: {"XINCR": "1.0000E-6 S/Pt", ...}.)";
inline constexpr const char* setClock = R"(Give the waveform a sample interval the scope can run at (DOTHECLOCKRATE).

One of per_point (seconds), per_div (seconds per division, 50 points) or frequency
(points per second). An interval between two the scope runs at is refused with
Cancelled unless accept_slower is true, which takes the slower one. Returns the new
sample interval.)";
inline constexpr const char* readIsf =
    "Read a waveform file into a Waveform: an ISF file of the model's own kind with its driver (DOTHEREADASISF), "
    "an ISF file of any other scope (2-byte points, short field names, ASCII...) and CSV, MATLAB (.mat) and HDF5 "
    "(.h5) files by kvx's own readers, into the 1-byte levels the scope keeps (a note at INFO says so). The driver "
    "takes full paths of at most 127 bytes.";
inline constexpr const char* toMat =
    "Write the waveform as a MATLAB file (level 5): column vectors time and volts (upper and lower for an "
    "envelope) and the struct header with XZERO, XINCR, PT_OFF, XUNIT and YUNIT, as kvx convert writes it.";
inline constexpr const char* toHdf5 =
    "Write the waveform as an HDF5 file: the dataset volts (upper and lower for an envelope) with the time axis "
    "(XZERO, XINCR, PT_OFF, XUNIT, YUNIT) as its attributes, as kvx convert writes it.";
inline constexpr const char* measure = R"(The measurements of the waveform, IEEE 181 where it defines them.

A dict of floats: top, base, amplitude, maximum, minimum, peak_to_peak, mean, rms,
ac_rms (volts), cycle_mean, cycle_rms, cycle_ac_rms (over whole cycles), frequency
(Hz), period, positive_width, negative_width (seconds), duty_cycle (%), rise_time,
fall_time (10 % to 90 %, seconds), overshoot and preshoot (% of the amplitude).
A measure the record cannot give (no whole cycle, no edge, a flat line, an
envelope) is NaN; kvx measure says why.)";
inline constexpr const char* checkClock = R"(Check a sample interval against the model's clock (CHECKCLOCKRATE).

Returns the interval the scope runs at (a value of its clock within 0.01 %, or the
slowest it runs at), or None when it cannot run at it. silent=True refuses an
interval off the clock; silent=False lets the driver offer the slower one, taken
with accept_slower.)";

}  // namespace docs
