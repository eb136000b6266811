# What the Python module's tests share: the kvx command beside the module, a state
# folder of their own, and no GPIB configuration from the environment.
import contextlib
import os
import resource
import subprocess

import pytest

BINARY_DIR = os.environ.get("KVX_BINARY_DIR", "")
SOURCE_DIR = os.environ.get("KVX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))

MODELS = ["kvx910", "kvx270", "kvx920", "kvx930", "kvx940", "kvx250", "kvx230", "kvx950"]


@pytest.fixture(autouse=True)
def nothing_printed(capfd):
    """The module prints nothing: its exceptions say what went wrong, its notes and
    warnings go to logging and warnings, which the tests capture."""
    yield
    assert capfd.readouterr().err == ""


@pytest.fixture(autouse=True)
def own_state(tmp_path, monkeypatch):
    """Each test remembers instruments in its own folder and reads no configuration."""
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    monkeypatch.delenv("KVX_GPIB_CONFIG", raising=False)
    monkeypatch.chdir(tmp_path)


@contextlib.contextmanager
def file_size_limit(size):
    """A file-size limit that stands for a full disk: writes past `size` bytes fail
    (the interpreter ignores SIGXFSZ)."""
    limits = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, limits[1]))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, limits)


def run_kvx(*arguments, check=True):
    """The kvx command with the arguments; its completed process."""
    command = os.path.join(BINARY_DIR, "kvx")
    done = subprocess.run([command, *arguments], capture_output=True, text=True, timeout=60)
    if check and done.returncode != 0:
        raise AssertionError(f"kvx {' '.join(arguments)} failed: {done.stderr}")
    return done


def read_csv(path):
    """The columns of a table kvx wrote, by their header names."""
    import numpy as np

    with open(path) as table:
        header = table.readline().strip().split(",")
    columns = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    return {name: columns[:, i] for i, name in enumerate(header)}
