"""Reads a waveform's MATLAB file with scipy.io and its HDF5 file with h5py, as
their users would, and prints what they find as JSON for the test to compare."""
import json
import sys

import h5py
import scipy.io


def main(mat_path, hdf5_path):
    mat = scipy.io.loadmat(mat_path, squeeze_me=True)
    header = mat["header"]
    fields = {name: header[name].item() for name in header.dtype.names}
    with h5py.File(hdf5_path, "r") as f:
        volts = f["volts"]
        attributes = {name: (value.item() if hasattr(value, "item") else value) for name, value in volts.attrs.items()}
        hdf5 = {"volts": volts[:].tolist(), "attributes": attributes}
    print(json.dumps({
        "mat": {"time": mat["time"].tolist(), "volts": mat["volts"].tolist(), "header": fields},
        "hdf5": hdf5,
    }))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
