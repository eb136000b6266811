# The module as numpy and pyvisa users reach for it: a Waveform that numpy takes,
# slices, pickles and copies; signatures that inspect reads; a version; info() as
# kvx --json info says it; query() and write() as kvx query and write do them.
import copy
import inspect
import json
import pickle

import numpy as np
import pytest

import kvx
from conftest import MODELS, run_kvx


@pytest.fixture(scope="module")
def waveforms():
    """A plain waveform and an envelope acquired from the simulated scope."""
    with kvx.Scope(virtual_time=True) as scope:
        plain = scope.acquire("CH1")
    with kvx.Scope(virtual_time=True, sim=["mode=envelope", "envelopes=10"]) as scope:
        envelope = scope.acquire("CH1")
    return plain, envelope


def test_numpy_takes_a_waveform_as_its_volts(waveforms):
    plain, envelope = waveforms
    volts = np.asarray(plain)
    assert volts.dtype == np.float64 and volts.shape == (len(plain),)
    np.testing.assert_array_equal(volts, plain.volts)
    assert np.asarray(plain, dtype=np.float32).dtype == np.float32
    assert np.mean(plain) == pytest.approx(plain.volts.mean())
    # An envelope: a row (upper, lower) a point, as long as the waveform.
    rows = np.asarray(envelope)
    assert rows.shape == (len(envelope), 2)
    np.testing.assert_array_equal(rows[:, 0], envelope.upper_volts)
    np.testing.assert_array_equal(rows[:, 1], envelope.lower_volts)


def test_a_point_is_its_volts_and_a_slice_a_waveform_at_its_own_times(waveforms):
    plain, envelope = waveforms
    assert plain[3] == plain.volts[3] and plain[-1] == plain.volts[-1] and plain[np.int64(5)] == plain.volts[5]
    assert envelope[2] == (envelope.upper_volts[2], envelope.lower_volts[2])
    with pytest.raises(IndexError):
        plain[len(plain)]
    assert list(plain[:3]) == list(plain.volts[:3])

    part = plain[100:300:2]
    assert isinstance(part, kvx.Waveform) and len(part) == 100
    np.testing.assert_array_equal(part.levels, plain.levels[100:300:2])
    np.testing.assert_allclose(part.times, plain.times[100:300:2], rtol=1e-12)
    assert part.start_time == pytest.approx(plain.times[100])
    assert part.sample_interval == pytest.approx(2 * plain.sample_interval)
    assert (part.name, part.model, part.volts_per_level, part.offset) == (
        plain.name, plain.model, plain.volts_per_level, plain.offset)
    assert part.markers == (0, 99)
    # A slice of a slice keeps the times of the first waveform.
    np.testing.assert_allclose(part[10:20].times, plain.times[120:140:2], rtol=1e-12)
    sliced = envelope[5:15]
    np.testing.assert_array_equal(sliced.lower, envelope.lower[5:15])
    assert plain.start_time == 0 and plain[:].times[0] == 0

    with pytest.raises(ValueError, match="positive step"):
        plain[::-1]
    with pytest.raises(ValueError, match="no point"):
        plain[10:10]


def test_a_slice_goes_to_an_isf_file_and_back(tmp_path, waveforms):
    plain, _ = waveforms
    plain[200:700].save_isf(str(tmp_path / "part.isf"))
    back = kvx.read_isf(str(tmp_path / "part.isf"))
    np.testing.assert_array_equal(back.levels, plain.levels[200:700])
    assert back.start_time == 0  # an ISF file's points start at 0


def test_a_waveform_survives_pickle_and_copies(waveforms):
    for waveform in (*waveforms, waveforms[0][50:150:5]):
        for twin in (pickle.loads(pickle.dumps(waveform)), copy.deepcopy(waveform), copy.copy(waveform)):
            assert twin is not waveform
            assert repr(twin) == repr(waveform)
            assert (twin.envelope, twin.markers, twin.start_time, twin.sample_interval) == (
                waveform.envelope, waveform.markers, waveform.start_time, waveform.sample_interval)
            np.testing.assert_array_equal(np.asarray(twin), np.asarray(waveform))
            np.testing.assert_array_equal(twin.times, waveform.times)
    twin = copy.deepcopy(waveforms[0])
    twin.name = "other"
    assert waveforms[0].name == "CH1"
    with pytest.raises(ValueError, match="state"):
        kvx.Waveform.__new__(kvx.Waveform).__setstate__((99,))


def test_repr_says_what_the_waveform_is(waveforms):
    plain, envelope = waveforms
    assert repr(plain) == "<kvx.Waveform 'CH1' of the kvx910: 1000 points, 1e-05 s per point, 0.02 V per level, offset 0.0 V>"
    assert "1000 envelope points" in repr(envelope)
    assert "from 0.001 s" in repr(plain[100:])


@pytest.mark.parametrize(
    "function, parameters",
    [
        (kvx.Scope, ["model", "board", "address", "secondary", "bus", "resource", "search", "sim", "sim_state",
                     "virtual_time", "retries", "state_dir"]),
        (kvx.Scope.acquire, ["self", "source", "name", "replace"]),
        (kvx.Scope.send, ["self", "waveform", "target", "markers", "start_at", "allocate", "dont_care_fill"]),
        (kvx.Scope.query, ["self", "message"]),
        (kvx.Waveform, ["levels", "sample_interval", "volts_per_level", "offset", "name", "lower", "model"]),
        (kvx.Waveform.from_volts, ["volts", "sample_interval", "volts_per_level", "name", "model"]),
        (kvx.Waveform.set_clock, ["self", "per_point", "per_div", "frequency", "accept_slower", "model"]),
        (kvx.read_isf, ["path", "model"]),
        (kvx.check_clock, ["model", "interval", "silent", "accept_slower"]),
    ],
)
def test_inspect_reads_each_signature_in_the_arguments_own_names(function, parameters):
    signature = inspect.signature(function)
    assert list(signature.parameters) == parameters
    # The defaults are the values, not texts about them.
    for name, parameter in signature.parameters.items():
        assert parameter.default is inspect.Parameter.empty or not isinstance(parameter.default, str) or \
            parameter.default in ("kvx910", "python", "auto"), name


def test_a_bound_method_and_help_show_the_signature_without_internal_names():
    with kvx.Scope(virtual_time=True) as scope:
        assert str(inspect.signature(scope.acquire)) == "(source, name=None, replace=None)"
        assert inspect.signature(kvx.Waveform.set_clock).parameters["per_point"].kind == inspect.Parameter.KEYWORD_ONLY
    text = kvx.Scope.acquire.__doc__
    assert "->" not in text and "object" not in text


def test_the_version_is_the_commands():
    assert run_kvx("--version").stdout.splitlines()[0] == "kvx " + kvx.__version__


@pytest.mark.parametrize("model", MODELS)
def test_info_has_the_fields_of_kvx_json_info_without_the_padding(model):
    said = json.loads(run_kvx("--model", model, "--json", "info").stdout)
    with kvx.Scope(model, virtual_time=True) as scope:
        info = scope.info()

    def expected(fields):
        return {name: value.strip(" ") if isinstance(value, str) else value for name, value in fields.items()}

    assert list(info) == list(said)
    limits, said_limits = info.pop("limits"), said.pop("limits")
    assert info == expected(said)
    assert list(limits) == list(said_limits)
    for name, value in said_limits.items():
        # kvx writes reals to 15 digits; the module gives the driver's own.
        assert limits[name] == pytest.approx(value, rel=1e-14) and type(limits[name]) is type(value), name
    assert info["driver_version"] != said["driver_version"] or " " not in said["driver_version"]


def test_query_and_write_do_what_kvx_query_and_write_do(tmp_path):
    folder = str(tmp_path / "scope")
    identification = run_kvx("--sim-time", "virtual", "--sim-state", folder, "query", "*IDN?").stdout.strip()
    with kvx.Scope(virtual_time=True, sim_state=folder) as scope:
        assert scope.query("*IDN?") == identification
        assert scope.write("data:source CH2") is None
        assert scope.query("data:source?") == "DATA:SOURCE CH2"
        # A block reply comes as text of one character a byte.
        curve = scope.query("curve?")
        assert curve.startswith("CURVE #41000") and len(curve) == len("CURVE #41000") + 1000
        # A message the scope refuses fails, naming the event, as kvx write does.
        with pytest.raises(kvx.Error, match="raised a command error"):
            scope.write("no:such:command")
        assert len(scope.acquire("CH1")) == 1000


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        (dict(address=7, bus="sim:kvx910@1", virtual_time=True), kvx.Error, "^GPIB0 address 7: no listener"),
        (dict(bus="prologix:tcp:127.0.0.1:1"), kvx.BusError, "^GPIB0 prologix: cannot connect to 127.0.0.1:1"),
    ],
)
def test_a_query_nothing_answers_says_why(arguments, error, message):
    with kvx.Scope(**arguments) as scope:
        with pytest.raises(error, match=message) as raised:
            scope.query("*IDN?")
    assert isinstance(raised.value, ConnectionError) == (error is kvx.BusError)


@pytest.mark.parametrize("model", MODELS)
def test_the_model_is_asked_of_the_scope_by_default(model):
    with kvx.Scope(bus=f"sim:{model}@5", address=5, virtual_time=True) as scope:
        assert scope.model == model and repr(scope) == f"<kvx.Scope {model} at GPIB0::5::INSTR>"
        assert scope.acquire("CH1").model == model
        assert scope.info()["file"].endswith(model + ".so")
    assert inspect.signature(kvx.Scope).parameters["model"].default == "auto"


def test_a_scope_of_another_family_than_the_model_is_named():
    with kvx.Scope("kvx910", bus="sim:kvx920@5", address=5, virtual_time=True) as scope:
        with pytest.raises(kvx.ScopeNotFound) as raised:
            scope.acquire("CH1")
    assert str(raised.value).endswith('a KVX 920 answers at GPIB0 address 5; use model="kvx920"')
    # With a search, the first KVX scope on the board.
    with kvx.Scope(bus="sim:kvx930@7", address=1, search=True, virtual_time=True) as scope:
        assert scope.model == "kvx930" and len(scope.acquire("CH1")) > 0
