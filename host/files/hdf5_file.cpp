/*
 * Writes a series as HDF5 datasets with attributes and reads one back. Each library identifier is
 * held by a small owner that closes it on every return path. Writing fills a temporary file,
 * closes it and only then commits it to the target name. Reading checks the kind of file, bounds
 * the point count by the file's size, loads the vectors, then takes the attributes of the main
 * dataset and rebuilds the times from the axis they give.
 */
#include "host/files/hdf5_file.h"

#include <hdf5.h>
#include <sys/stat.h>

#include <cmath>
#include <vector>

#include "host/files/header_fields.h"
#include "safefile/safe_file.h"
#include "text/safe_text.h"

namespace wavefile {

namespace {

// An HDF5 identifier closed by its own close call when it goes.
class Id {
public:
    // Takes over the identifier, a failed negative one included, so a create or open call can be
    // wrapped directly and tested with valid(). The close call must match the identifier's kind.
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Id() {
        if (id_ >= 0) close_(id_);
    }
    // The source is set to -1 so that its destructor closes nothing; copying is deleted because
    // two owners would close the same identifier twice.
    Id(Id&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    operator hid_t() const { return id_; }
    bool valid() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// The library prints its error stack by default; these readers and writers say
// what went wrong themselves.
void quiet() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

// With a variable-length type, a value in memory is a char pointer and not the characters. Hence
// writeAttribute passes the address of a pointer, and readAttribute receives one that the library
// allocated.
Id utf8Text() {
    Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return type;
}

bool writeAttribute(hid_t dataset, const StoredField& field) {
    Id space(H5Screate(H5S_SCALAR), H5Sclose);
    if (const double* number = std::get_if<double>(&field.value)) {
        // The file type is fixed as little-endian 64-bit while the memory type is the machine's
        // own; the library converts between them.
        Id attribute(H5Acreate2(dataset, field.name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT),
                     H5Aclose);
        return attribute.valid() && H5Awrite(attribute, H5T_NATIVE_DOUBLE, number) >= 0;
    }
    Id type = utf8Text();
    Id attribute(H5Acreate2(dataset, field.name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    const char* text = std::get<std::string>(field.value).c_str();
    return attribute.valid() && H5Awrite(attribute, type, &text) >= 0;
}

bool writeDataset(hid_t file, const char* name, const std::vector<double>& values,
                  const std::vector<StoredField>& fields) {
    const hsize_t count = values.size();
    Id space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    // The attributes keep the order of the header they come from.
    Id properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    // Creation order has to be set on the property list before the dataset is created; readHdf5
    // iterates over the attributes by that index.
    H5Pset_attr_creation_order(properties, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    Id dataset(H5Dcreate2(file, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, properties, H5P_DEFAULT), H5Dclose);
    if (!dataset.valid() || H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        return false;
    // A name that is already there is skipped, so the first of two equally named fields is kept.
    // Creating it a second time would fail and lose the whole write.
    for (const StoredField& field : fields)
        if (H5Aexists(dataset, field.name.c_str()) <= 0 && !writeAttribute(dataset, field)) return false;
    return true;
}

std::string readDataset(hid_t file, const char* name, std::size_t largest, std::vector<double>& values) {
    if (H5Lexists(file, name, H5P_DEFAULT) <= 0) return std::string("no dataset ") + name;
    Id dataset(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
    if (!dataset.valid()) return std::string("no dataset ") + name;
    Id space(H5Dget_space(dataset), H5Sclose);
    Id type(H5Dget_type(dataset), H5Tclose);
    hsize_t count = 0;
    // The rank is tested first because count has room for one dimension only; a matrix would make
    // the next call write past it.
    if (H5Sget_simple_extent_ndims(space) != 1 || H5Sget_simple_extent_dims(space, &count, nullptr) != 1 ||
        (H5Tget_class(type) != H5T_FLOAT && H5Tget_class(type) != H5T_INTEGER))
        return std::string("the dataset ") + name + " is not a vector of numbers";
    // The extent is merely what the file states, so it is held against the bound before any memory
    // is allocated for it.
    if (count > largest) return std::string("the dataset ") + name + " holds more points than the file can";
    values.resize(std::size_t(count));
    if (H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        return std::string("the dataset ") + name + " cannot be read";
    // Integers and floats of any width arrive as doubles; a NaN or an infinity is refused with its
    // index, as in "volts[12]".
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i])) return std::string(name) + "[" + std::to_string(i) + "] is not a finite number";
    return "";
}

// A scalar attribute of a number or a text; false for any other.
bool readAttribute(hid_t attribute, const char* name, std::vector<StoredField>& fields) {
    Id type(H5Aget_type(attribute), H5Tclose);
    Id space(H5Aget_space(attribute), H5Sclose);
    // A scalar and an array of one element both pass; longer arrays and empty attributes are left
    // out.
    if (H5Sget_simple_extent_npoints(space) != 1) return false;
    const H5T_class_t kind = H5Tget_class(type);
    if (kind == H5T_FLOAT || kind == H5T_INTEGER) {
        double number = 0;
        if (H5Aread(attribute, H5T_NATIVE_DOUBLE, &number) < 0) return false;
        fields.push_back({name, number});
        return true;
    }
    if (kind != H5T_STRING) return false;
    // The library allocates the text here, so it is copied and then released with H5free_memory,
    // not free. A null pointer is read as an empty text.
    if (H5Tis_variable_str(type) > 0) {
        Id memory = utf8Text();
        char* text = nullptr;
        if (H5Aread(attribute, memory, &text) < 0) return false;
        fields.push_back({name, std::string(text ? text : "")});
        H5free_memory(text);
        return true;
    }
    // A fixed-length text states its own size, which is limited to 64 KiB before the buffer is
    // made.
    const std::size_t size = H5Tget_size(type);
    if (size == 0 || size > 65536) return false;
    std::string text(size, '\0');
    Id memory(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(memory, size);
    if (H5Aread(attribute, memory, text.data()) < 0) return false;
    // Cuts the padding at the first NUL: eight bytes holding "V" and seven NULs become "V". A text
    // that fills its whole size has no NUL and stays as it is.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    fields.push_back({name, text});
    return true;
}

// Callback of H5Aiterate2: 0 goes on to the next attribute, 1 ends the iteration without an error.
// Collecting stops at 1000 fields, and an attribute that cannot be read is dropped without failing
// the file.
herr_t collectAttribute(hid_t dataset, const char* name, const H5A_info_t*, void* data) {
    auto& fields = *static_cast<std::vector<StoredField>*>(data);
    if (fields.size() >= 1000) return 1;
    Id attribute(H5Aopen(dataset, name, H5P_DEFAULT), H5Aclose);
    if (attribute.valid()) readAttribute(attribute, name, fields);
    return 0;
}

}  // namespace

std::string writeHdf5(const std::string& path, const Series& series) {
    quiet();
    safe_file::FileAside aside;
    if (std::string error = aside.open(path); !error.empty()) return error;
    const std::string failed = "cannot write " + text::shown(path) + " as an HDF5 file";
    {
        // The inner block ends the life of this identifier, so the HDF5 file is closed before
        // commit puts it in place. An early return leaves without committing.
        Id file(H5Fcreate(aside.temporaryName().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        if (!file.valid()) return failed;
        const std::vector<StoredField> fields = storedFields(series);
        // An envelope's fields are written to both datasets, so each can be understood alone.
        if (!writeDataset(file, series.envelope() ? "upper" : "volts", series.volts, fields)) return failed;
        if (series.envelope() && !writeDataset(file, "lower", series.lower, fields)) return failed;
        // Flushed explicitly because the owner's destructor discards the result of the close call;
        // a failure to write out the data is seen here.
        if (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) return failed;
    }
    return aside.commit();
}

std::string readHdf5(const std::string& path, Series& series) {
    series = {};
    quiet();
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return "no such file";
    // Directories, pipes and devices are turned away before the library opens the path; the size
    // used below also means something only for a regular file.
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    if (H5Fis_hdf5(path.c_str()) <= 0) return "not an HDF5 file";
    Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.valid()) return "not an HDF5 file that can be read";
    const std::size_t largest = largestPointsOf(std::size_t(status.st_size));
    // The presence of "upper" alone decides for an envelope; "lower" is then required, and a
    // "volts" beside them is ignored.
    const bool envelope = H5Lexists(file, "upper", H5P_DEFAULT) > 0;
    const char* main = envelope ? "upper" : "volts";
    std::string error = readDataset(file, main, largest, series.volts);
    if (error.empty() && envelope) error = readDataset(file, "lower", largest, series.lower);
    if (!error.empty()) return error;
    if (envelope && series.lower.size() != series.volts.size()) return "the datasets upper and lower differ in length";
    if (series.volts.empty()) return "the dataset " + std::string(main) + " holds no point";
    std::vector<StoredField> fields;
    {
        Id dataset(H5Dopen2(file, main, H5P_DEFAULT), H5Dclose);
        hsize_t index = 0;
        H5Aiterate2(dataset, H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, collectAttribute, &fields);
        // The iteration moves index along, so it is reset before the second pass. That pass goes
        // by name and runs only when the pass by creation order brought no field.
        index = 0;
        if (fields.empty()) H5Aiterate2(dataset, H5_INDEX_NAME, H5_ITER_INC, &index, collectAttribute, &fields);
    }
    if (error = takeStoredFields(fields, series); !error.empty()) return error;
    // takeStoredFields lets a missing XINCR pass and leaves the axis as it was reset above, so the
    // step is tested again before times are built from it.
    if (!(series.axis.xincr > 0)) return "no XINCR attribute: the time between points";
    series.times = timesOf(series.axis, series.volts.size());
    return "";
}

}  // namespace wavefile
