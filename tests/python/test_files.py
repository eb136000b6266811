# Waveforms and files through the module: ISF files as kvx writes them, the detail
# dialog, the clock, waveforms built from numpy, and the module's own description.
import ast
import os
import re

import numpy as np
import pytest

import kvx
from conftest import MODELS, SOURCE_DIR, file_size_limit, run_kvx


@pytest.mark.parametrize("mode", ["sample", "envelope"])
@pytest.mark.parametrize("model", MODELS)
def test_an_isf_file_kvx_wrote_reads_and_saves_to_the_same_bytes(model, mode):
    run_kvx("--model", model, "--sim-time", "virtual", "--sim", "mode=" + mode, "--sim", "envelopes=10",
            "acquire", "CH1", "-o", "kvx.isf")
    waveform = kvx.read_isf("kvx.isf", model=model)
    assert waveform.model == model and len(waveform) > 0
    assert waveform.envelope == (mode == "envelope")
    waveform.save_isf("python.isf")
    with open("kvx.isf", "rb") as written, open("python.isf", "rb") as saved:
        assert saved.read() == written.read()


def test_paths_may_be_path_objects(tmp_path):
    waveform = kvx.Waveform.from_volts(np.linspace(0, 1, 50), 1e-6)
    waveform.save_isf(tmp_path / "ramp.isf")
    assert kvx.read_isf(tmp_path / "ramp.isf").levels.tolist() == waveform.levels.tolist()
    with kvx.Scope(virtual_time=True, sim_state=tmp_path / "scope", state_dir=tmp_path / "remembered") as scope:
        scope.send(waveform, "REF1", allocate=500)
    assert (tmp_path / "scope").is_dir() and (tmp_path / "remembered").is_dir()


def test_a_save_that_fails_leaves_the_file_that_was_there():
    with open("old.isf", "wb") as old:
        old.write(b"old contents")
    waveform = kvx.Waveform.from_volts(np.sin(np.linspace(0, 10, 50000)), 1e-6)
    # A full disk makes the write fail half way.
    with file_size_limit(4096):
        with pytest.raises(kvx.DriverError) as raised:
            waveform.save_isf("old.isf")
    assert raised.value.id == 311
    with open("old.isf", "rb") as old:
        assert old.read() == b"old contents"
    assert sorted(name for name in os.listdir(".") if name != "state") == ["old.isf"]


def test_a_file_named_dash_is_a_file():
    waveform = kvx.Waveform.from_volts(np.linspace(0, 1, 50), 1e-6)
    waveform.save_isf("-")
    assert kvx.read_isf("-").levels.tolist() == waveform.levels.tolist()


def test_read_isf_of_a_missing_file_or_of_something_else():
    with pytest.raises(FileNotFoundError):
        kvx.read_isf("absent.isf")
    with open("text.isf", "w") as text:
        text.write("not a waveform\n")
    with pytest.raises(kvx.Error):
        kvx.read_isf("text.isf")


def test_a_save_longer_than_the_driver_takes_is_a_value_error_and_a_read_from_there_works():
    deep = os.path.abspath("d" * 130)
    os.mkdir(deep)
    waveform = kvx.Waveform.from_volts(np.linspace(-1, 1, 10), 1e-6)
    with pytest.raises(ValueError, match="127 bytes"):
        waveform.save_isf(os.path.join(deep, "x.isf"))
    # The driver reads a file of its own kind from any folder, through a link of a short path.
    waveform.save_isf("x.isf")
    os.rename("x.isf", os.path.join(deep, "x.isf"))
    back = kvx.read_isf(os.path.join(deep, "x.isf"))
    assert back.name == "x.isf" and (back.levels == waveform.levels).all()


def test_the_drivers_message_names_the_file_given_not_its_temporary():
    os.mkdir("bad\x01folder")
    waveform = kvx.Waveform.from_volts(np.zeros(10), 1e-6)
    with pytest.raises(kvx.DriverError) as raised:
        waveform.save_isf("bad\x01folder/x.isf")
    assert raised.value.id == 306
    assert raised.value.text == "Error creating file 'bad\x01folder/x.isf'."
    assert os.listdir("bad\x01folder") == []


def test_save_isf_leaves_a_folder_alone_and_replaces_a_file():
    waveform = kvx.Waveform.from_volts(np.linspace(-1, 1, 100), 1e-6)
    os.mkdir("folder.isf")
    with pytest.raises(kvx.Error, match="folder.isf"):
        waveform.save_isf("folder.isf")
    assert os.listdir("folder.isf") == []
    with open("old.isf", "w") as old:
        old.write("old")
    waveform.save_isf("old.isf")
    assert kvx.read_isf("old.isf").levels.tolist() == waveform.levels.tolist()
    assert [name for name in os.listdir(".") if name not in ("folder.isf", "old.isf", "state")] == []


def test_detail_is_what_kvx_detail_prints():
    run_kvx("--sim-time", "virtual", "acquire", "CH1", "-o", "ch1.isf")
    printed = run_kvx("detail", "ch1.isf").stdout
    expected = dict(line.split(": ", 1) for line in printed.splitlines())
    assert kvx.read_isf("ch1.isf").detail() == expected
    assert set(expected) == {"XINCR", "YSCALE", "YOFF", "YZERO"}


@pytest.mark.parametrize(
    "model, interval, silent, expected",
    [
        ("kvx910", 1.00005e-9, True, 1e-9),  # on the clock within 0.01 %
        ("kvx910", 1.5e-9, True, None),  # between 1 ns and 2 ns: refused
        ("kvx910", 1.5e-9, False, 2e-9),  # the driver offers the slower one
        ("kvx910", 0.5, True, None),  # slower than the slowest
        ("kvx910", 0.5, False, 0.2),  # the slowest, after the driver's question
        ("kvx920", 3e-11, False, 4e-11),
    ],
)
def test_check_clock_answers_as_the_driver_checks(model, interval, silent, expected):
    result = kvx.check_clock(model, interval, silent=silent, accept_slower=True)
    assert result == (None if expected is None else pytest.approx(expected, rel=1e-12))


@pytest.mark.parametrize(
    "arguments, interval",
    [(dict(per_point=2e-9), 2e-9), (dict(per_div=1e-7), 2e-9), (dict(frequency=5e8), 2e-9),
     (dict(per_point=1.5e-9, accept_slower=True), 2e-9)],
)
def test_set_clock_gives_the_waveform_an_interval_the_scope_runs_at(arguments, interval):
    waveform = kvx.Waveform.from_volts(np.zeros(10), 1e-6)
    assert waveform.set_clock(**arguments) == pytest.approx(interval)
    assert waveform.sample_interval == pytest.approx(interval)


def test_set_clock_off_the_clock_is_cancelled_and_changes_nothing():
    waveform = kvx.Waveform.from_volts(np.zeros(10), 1e-6)
    with pytest.raises(kvx.Cancelled, match="accept_slower") as raised:
        waveform.set_clock(per_point=1.5e-9)
    # What the driver offered, in the module's words.
    assert "it offers Accept Slower: 2e-09" in str(raised.value) and "--" not in str(raised.value)
    assert waveform.sample_interval == 1e-6
    with pytest.raises(ValueError, match="one of"):
        waveform.set_clock(per_point=1e-6, frequency=1e6)


@pytest.mark.parametrize("amplitude, offset", [(1e-3, 0.0), (0.8, 0.1), (3.0, -2.0), (40.0, 100.0), (0.0, 0.25)])
def test_from_volts_chooses_a_scale_step_that_holds_the_volts(amplitude, offset):
    volts = offset + amplitude * np.sin(np.linspace(0, 2 * np.pi, 500))
    waveform = kvx.Waveform.from_volts(volts, 1e-6)
    per_division = waveform.volts_per_level * 25
    mantissa = per_division / 10 ** np.floor(np.log10(per_division))
    assert min(abs(mantissa - step) for step in (1, 2, 5, 10)) < 1e-9
    assert np.abs(waveform.volts - volts).max() <= waveform.volts_per_level / 2 + 1e-12
    # The next smaller step would not hold the volts.
    smaller = per_division / (2.5 if round(mantissa) == 5 else 2) / 25
    assert volts.max() - volts.min() > 252 * smaller or smaller * 25 < 0.002 + 1e-12


@pytest.mark.parametrize(
    "volts, arguments, message",
    [
        ([0.0, float("nan")], {}, "finite"),
        ([], {}, "no volts"),
        ([0.0, 1e6], {}, "largest scale"),
        ([0.0, 10.0], dict(volts_per_level=0.01), "255 levels"),
        ([0.0], dict(volts_per_level=-1.0), "volts_per_level"),
    ],
)
def test_from_volts_refuses_what_the_scope_cannot_hold(volts, arguments, message):
    with pytest.raises(ValueError, match=message):
        kvx.Waveform.from_volts(np.array(volts), 1e-6, **arguments)


def test_a_waveform_from_levels_and_an_envelope():
    plain = kvx.Waveform([0, 1, -128, 127], 1e-6, 0.01, offset=0.5, name="steps")
    np.testing.assert_allclose(plain.volts, [0.5, 0.51, 0.5 - 1.28, 0.5 + 1.27])
    np.testing.assert_allclose(plain.times, [0, 1e-6, 2e-6, 3e-6])
    envelope = kvx.Waveform([5, 6], 1e-6, 0.01, lower=[-5, -6])
    assert envelope.envelope
    np.testing.assert_array_equal(envelope.lower, [-5, -6])
    with pytest.raises(ValueError, match="-128 to 127"):
        kvx.Waveform([200], 1e-6, 0.01)
    with pytest.raises(ValueError, match="same length"):
        kvx.Waveform([1, 2], 1e-6, 0.01, lower=[1])
    plain.markers = (1, 2)
    assert plain.markers == (1, 2)
    with pytest.raises(ValueError, match="markers"):
        plain.markers = (2, 4)


def test_the_stubs_name_what_the_module_has():
    with open(os.path.join(SOURCE_DIR, "host", "python", "kvx.pyi")) as stubs:
        tree = ast.parse(stubs.read())
    stubbed = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    stubbed |= {target.id for node in tree.body if isinstance(node, ast.Assign) for target in node.targets
                if not target.id.startswith("_")}
    public = {name for name in dir(kvx) if not name.startswith("_")}
    assert stubbed == public
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
            members |= {item.target.id for item in node.body if isinstance(item, ast.AnnAssign)}
            inherited = set(dir(RuntimeError)) | set(dir(ConnectionError))
            actual = {name for name in dir(getattr(kvx, node.name)) if not name.startswith("_")} - inherited
            assert {name for name in members if not name.startswith("_")} == actual


def test_help_reads_well():
    assert "resource" in kvx.Scope.__init__.__doc__
    # In the user's words: what the call does, no names of the driver's exports.
    for owner in (kvx, kvx.Scope, kvx.Waveform):
        for name in dir(owner):
            doc = getattr(getattr(owner, name), "__doc__", None) or ""
            assert not re.search(r"\b(DOTHE|CHECKCLOCK|DISPLAYDETAIL)", doc), name
    assert "kvx acquire" in kvx.Scope.acquire.__doc__
    assert kvx.Waveform.from_volts.__doc__.count("scale step") >= 1
    assert kvx.DriverError.__doc__ and kvx.ScopeNotFound.__doc__ and kvx.Cancelled.__doc__


def test_the_readme_example_runs():
    with open(os.path.join(SOURCE_DIR, "README.md")) as readme:
        text = readme.read()
    section = text[text.index("## Python"):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(example.strip().splitlines()) == 5
    namespace = {}
    exec(compile(example, "README.md", "exec"), namespace)
    assert os.path.getsize("ch1.isf") > 0


def test_measure_gives_the_measurements_of_the_waveform():
    # 2.5 cycles of a 1 kHz sine of 1 V peak, 1000 points a cycle.
    waveform = kvx.Waveform.from_volts(np.sin(2 * np.pi * np.arange(2500) / 1000), 1e-6)
    measured = waveform.measure()
    assert all(isinstance(value, float) for value in measured.values())
    assert measured["frequency"] == pytest.approx(1000, rel=1e-3)
    assert measured["cycle_ac_rms"] == pytest.approx(1 / np.sqrt(2), rel=1e-2)
    assert measured["maximum"] == pytest.approx(waveform.volts.max())
    flat = kvx.Waveform.from_volts(np.full(100, 0.5), 1e-6).measure()
    assert np.isnan(flat["rise_time"]) and np.isnan(flat["frequency"])
    assert flat["mean"] == pytest.approx(0.5)


def test_a_file_of_another_scope_reads_as_the_levels_the_scope_keeps(caplog):
    levels = (12000 * np.sin(2 * np.pi * np.arange(3000) / 1000)).astype("<i2")
    header = (':WFMP:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O LSB;WFI "Ch1";NR_P 3000;PT_F Y;XUN "s";XIN 1.0E-6;'
              'XZE 0;PT_O 0;YUN "V";YMU 1.5625E-5;YOF 0;YZE 0;:CURV #46000')
    with open("foreign.isf", "wb") as out:
        out.write(header.encode() + levels.tobytes() + b"\n")
    with caplog.at_level("INFO", logger="kvx"):
        waveform = kvx.read_isf("foreign.isf")
    assert "read by kvx: 2-byte points, short or lower-case field names" in caplog.text
    assert "the scope keeps 1-byte levels" in caplog.text
    assert len(waveform) == 3000
    np.testing.assert_allclose(waveform.volts, levels * 1.5625e-5, atol=waveform.volts_per_level / 2 + 1e-12)
    assert waveform.measure()["frequency"] == pytest.approx(1000, rel=1e-3)


def test_a_file_kvx_reads_keeps_its_own_volts_and_times_as_kvx_measures_them(tmp_path):
    import json
    import pickle
    import h5py
    levels = (12000 * np.sin(2 * np.pi * np.arange(3000) / 1000) + 37).astype("<i2")
    header = (':WFMP:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O LSB;WFI "Ch1";NR_P 3000;PT_F Y;XUN "s";XIN 1.0E-6;'
              'XZE -1.25E-3;PT_O 0;YUN "V";YMU 1.5625E-5;YOF 5;YZE 0.125;:CURV #46000')
    with open("foreign.isf", "wb") as out:
        out.write(header.encode() + levels.tobytes() + b"\n")
    waveform = kvx.read_isf("foreign.isf")
    expected = 0.125 + (levels - 5.0) * 1.5625e-5
    np.testing.assert_allclose(waveform.volts, expected, rtol=1e-12, atol=0)
    np.testing.assert_allclose(np.asarray(waveform), expected, rtol=1e-12, atol=0)
    assert waveform[10] == pytest.approx(expected[10], rel=1e-12)
    assert waveform.times[0] == -1.25e-3 and waveform.start_time == -1.25e-3
    assert waveform.times[-1] == pytest.approx(-1.25e-3 + 2999e-6, rel=1e-12)
    # The levels stay the 1-byte ones the scope keeps, coarser than the file.
    assert waveform.levels.dtype == np.int8
    assert np.abs(waveform.offset + waveform.levels * waveform.volts_per_level - expected).max() > 1e-4
    measured = json.loads(run_kvx("--json", "measure", "foreign.isf").stdout)["measures"]
    ours = waveform.measure()
    for name, value in measured.items():
        if value["value"] is None:
            assert np.isnan(ours[name]), name
        else:
            assert ours[name] == pytest.approx(value["value"], rel=1e-12, abs=1e-15), name
    # The files written hold what kvx convert writes of the same file.
    run_kvx("convert", "foreign.isf", "kvx.h5")
    waveform.to_hdf5(tmp_path / "python.h5")
    with h5py.File("kvx.h5", "r") as written, h5py.File(tmp_path / "python.h5", "r") as ours_file:
        np.testing.assert_allclose(ours_file["volts"][:], written["volts"][:], rtol=1e-12, atol=0)
        assert ours_file["volts"].attrs["XZERO"] == written["volts"].attrs["XZERO"]
    # A slice and a pickled copy keep the file's volts.
    part = waveform[100:200:2]
    np.testing.assert_allclose(part.volts, expected[100:200:2], rtol=1e-12, atol=0)
    assert part.times[0] == pytest.approx(-1.25e-3 + 100e-6, rel=1e-12)
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(waveform)).volts, waveform.volts)


def test_an_envelope_table_keeps_both_traces_volts_and_its_first_time(caplog):
    times = 2e-3 + 1e-6 * np.arange(400)
    upper = 0.5 + 0.0123456 * np.sin(np.arange(400) / 7)
    lower = upper - 0.0031
    with open("envelope.csv", "w") as table:
        table.write("time_s,upper_V,lower_V\n")
        for row in zip(times, upper, lower):
            table.write(",".join(repr(float(value)) for value in row) + "\n")
    with caplog.at_level("INFO", logger="kvx"):
        waveform = kvx.read_isf("envelope.csv")
    assert "the scope keeps 1-byte levels" in caplog.text
    assert waveform.envelope and waveform.start_time == 2e-3
    np.testing.assert_array_equal(waveform.upper_volts, upper)
    np.testing.assert_array_equal(waveform.lower_volts, lower)
    np.testing.assert_array_equal(np.asarray(waveform), np.column_stack([upper, lower]))
    assert waveform[3] == (upper[3], lower[3])
    np.testing.assert_allclose(waveform.times, times, rtol=1e-12)
    np.testing.assert_array_equal(waveform[::4].lower_volts, lower[::4])
    with pytest.raises(ValueError, match="an envelope"):
        waveform.volts


def test_to_mat_and_to_hdf5_write_what_scipy_and_h5py_read(tmp_path):
    import h5py
    import scipy.io
    waveform = kvx.Waveform.from_volts(np.sin(np.linspace(0, 6, 400)), 2e-6)
    waveform.to_mat(tmp_path / "w.mat")
    waveform.to_hdf5(tmp_path / "w.h5")
    mat = scipy.io.loadmat(tmp_path / "w.mat", squeeze_me=True)
    np.testing.assert_array_equal(mat["volts"], waveform.volts)
    np.testing.assert_array_equal(mat["time"], waveform.times)
    assert mat["header"]["XINCR"].item() == 2e-6
    with h5py.File(tmp_path / "w.h5", "r") as f:
        np.testing.assert_array_equal(f["volts"][:], waveform.volts)
        assert f["volts"].attrs["XINCR"] == 2e-6
    with pytest.raises(OSError, match="no-folder"):
        waveform.to_mat(tmp_path / "no-folder" / "w.mat")
    assert kvx.read_isf(tmp_path / "w.h5").levels.tolist() == waveform.levels.tolist()
