/*
 * Carries a Series to and from a MATLAB file through matio. Writing turns the vectors and the
 * header fields into matio variables, writes them to a temporary file and commits that file only
 * after matio has closed it. Reading checks each vector by its description before loading it,
 * derives the time axis from the first and last time, and ends by handing the header fields to
 * takeStoredFields. Both directions answer with an empty string for success or with the reason for
 * failure. The matio handles sit in unique_ptrs, so an early return releases them.
 */
#include "host/files/mat_file.h"

#include <matio.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <vector>
#include <memory>

#include "host/files/header_fields.h"
#include "safefile/safe_file.h"
#include "text/safe_text.h"

namespace wavefile {

namespace {

// A unique_ptr calls its deleter only for a pointer that is not null, so a failed open or read
// needs no test here or in VarFree.
struct MatClose {
    void operator()(mat_t* mat) const { Mat_Close(mat); }
};
struct VarFree {
    void operator()(matvar_t* var) const { Mat_VarFree(var); }
};
using MatFile = std::unique_ptr<mat_t, MatClose>;
using MatVar = std::unique_ptr<matvar_t, VarFree>;

// A struct field name MATLAB takes: a letter first, then letters, digits and '_',
// at most 63 of them ("DATA:START" -> "DATA_START").
std::string matlabName(const std::string& name) {
    std::string made;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
    for (char c : name) made += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // The prefix goes on before the cut, so "1X" becomes "F_1X", an empty name "F_", and a
    // 63-character name that starts with a digit loses its last two characters.
    if (made.empty() || !std::isalpha(static_cast<unsigned char>(made[0]))) made = "F_" + made;
    return made.substr(0, 63);
}

// The variable points at the storage of `values` instead of copying it. The vector must outlive
// the variable and must not be resized meanwhile; writeMat keeps to this by passing members of its
// series.
matvar_t* column(const char* name, const std::vector<double>& values) {
    size_t dims[2] = {values.size(), 1};
    return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, const_cast<double*>(values.data()),
                         MAT_F_DONT_COPY_DATA);
}

// Flag 0 has matio copy the data, unlike column(): the fields are locals of headerStruct, while
// the struct built from them is returned. The name stays null because the struct gives the field
// its name.
matvar_t* fieldVariable(const FieldValue& value) {
    if (const double* number = std::get_if<double>(&value)) {
        size_t dims[2] = {1, 1};
        return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, const_cast<double*>(number), 0);
    }
    const std::string& text = std::get<std::string>(value);
    size_t dims[2] = {1, text.size()};
    return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UTF8, 2, dims, const_cast<char*>(text.data()), 0);
}

// Builds the struct in two passes, first settling the names and then creating and filling it. The
// caller owns the result, and the field variables are freed along with it.
matvar_t* headerStruct(const Series& series) {
    std::vector<StoredField> fields = storedFields(series);
    std::vector<std::string> names;
    std::vector<const char*> pointers;
    std::vector<const FieldValue*> values;
    for (const StoredField& field : fields) {
        std::string name = matlabName(field.name);
        bool taken = false;
        for (const std::string& earlier : names) taken = taken || earlier == name;
        // Different field names can turn into the same MATLAB name, as "A:B" and "A-B" both give
        // "A_B". The first one is kept and later ones are dropped.
        if (taken) continue;
        names.push_back(name);
        values.push_back(&field.value);
    }
    // The pointers are taken only once `names` is complete, because a push_back can move the
    // strings and leave earlier c_str() pointers dangling.
    for (const std::string& name : names) pointers.push_back(name.c_str());
    size_t dims[2] = {1, 1};
    matvar_t* header = Mat_VarCreateStruct("header", 2, dims, pointers.data(), unsigned(pointers.size()));
    if (!header) return nullptr;
    for (size_t i = 0; i < names.size(); ++i) Mat_VarSetStructFieldByName(header, names[i].c_str(), 0, fieldVariable(*values[i]));
    return header;
}

// Takes a row as well as a column. The rank is tested before the dimensions, so dims[0] and
// dims[1] are there to read.
bool isVector(const matvar_t* var) {
    return var && var->class_type == MAT_C_DOUBLE && !var->isComplex && var->rank == 2 &&
           (var->dims[0] == 1 || var->dims[1] == 1);
}

// A double vector of the file, checked by its description before its data are read.
std::string readVector(mat_t* mat, const char* name, std::size_t largest, std::vector<double>& values) {
    MatVar info(Mat_VarReadInfo(mat, name));
    if (!info) return std::string("no variable ") + name;
    if (!isVector(info.get())) return std::string("the variable ") + name + " is not a real vector of doubles";
    // One of the two dimensions is 1, so the product is just the other one and cannot overflow.
    const std::size_t count = info->dims[0] * info->dims[1];
    // Refused before Mat_VarRead, so a description that claims an enormous vector does not lead to
    // an allocation of that size.
    if (count > largest) return std::string("the variable ") + name + " holds more points than the file can";
    MatVar var(Mat_VarRead(mat, name));
    // The second read brings its own description, so shape and count are tested again: the copy
    // below relies on `count` doubles being there.
    if (!isVector(var.get()) || !var->data || var->dims[0] * var->dims[1] != count)
        return std::string("the variable ") + name + " cannot be read";
    const double* data = static_cast<const double*>(var->data);
    values.assign(data, data + count);
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return std::string(name) + "(" + std::to_string(i + 1) + ") is not a finite number";
    return "";
}

// Needs a variable of rank 2, which headerOf has checked. The characters come in storage order,
// column by column, so the rows "ab" and "cd" would give "acbd".
std::string textOf(const matvar_t* var) {
    std::string text;
    const std::size_t count = var->dims[0] * var->dims[1];
    const auto* bytes = static_cast<const unsigned char*>(var->data);
    for (std::size_t i = 0; bytes && i < count; ++i) {
        if (var->data_size == 2) {
            const uint16_t unit = static_cast<const uint16_t*>(var->data)[i];
            // Of two-byte characters only ASCII is kept: 0x0056 gives "V", 0x00B5 gives "?".
            text += unit < 0x80 ? char(unit) : '?';
        } else {
            text += char(bytes[i]);
        }
    }
    return text;
}

// A file without a `header` struct gives an empty list and no error. Of the struct's fields, real
// double scalars and char arrays are taken and the rest are passed over. The values are copied, so
// the list outlives the matio variable.
std::vector<StoredField> headerOf(mat_t* mat) {
    std::vector<StoredField> fields;
    MatVar header(Mat_VarRead(mat, "header"));
    if (!header || header->class_type != MAT_C_STRUCT) return fields;
    const unsigned count = Mat_VarGetNumberOfFields(header.get());
    char* const* names = Mat_VarGetStructFieldnames(header.get());
    for (unsigned i = 0; names && i < count; ++i) {
        // The field still belongs to `header`, so it stays a bare pointer; in a MatVar it would be
        // freed twice.
        matvar_t* field = Mat_VarGetStructFieldByName(header.get(), names[i], 0);
        if (!field || !field->data || field->rank != 2) continue;
        if (field->class_type == MAT_C_DOUBLE && !field->isComplex && field->dims[0] * field->dims[1] == 1)
            fields.push_back({names[i], *static_cast<const double*>(field->data)});
        else if (field->class_type == MAT_C_CHAR)
            fields.push_back({names[i], textOf(field)});
    }
    return fields;
}

}  // namespace

std::string writeMat(const std::string& path, const Series& series) {
    safe_file::FileAside aside;
    if (std::string error = aside.open(path); !error.empty()) return error;
    const std::string failed = "cannot write " + text::shown(path) + " as a MATLAB file";
    {
        // The block around the matio objects ends before commit(), so the file and the variables
        // are released by then.
        MatFile mat(Mat_CreateVer(aside.temporaryName().c_str(), nullptr, MAT_FT_MAT5));
        if (!mat) return failed;
        MatVar header(headerStruct(series));
        MatVar times(column("time", series.times));
        MatVar volts(column(series.envelope() ? "upper" : "volts", series.volts));
        MatVar lower(series.envelope() ? column("lower", series.lower) : nullptr);
        for (matvar_t* var : {times.get(), volts.get(), lower.get(), header.get()}) {
            if (var == lower.get() && !series.envelope()) continue;
            if (!var || Mat_VarWrite(mat.get(), var, MAT_COMPRESSION_NONE) != 0) return failed;
        }
        // Closed by hand because the deleter would discard the result, and a failed close must not
        // be committed. release() keeps MatFile from closing the file a second time.
        if (Mat_Close(mat.release()) != 0) return failed;
    }
    return aside.commit();
}

// The series is emptied first and filled along the way, so after an error it may hold part of the
// file.
std::string readMat(const std::string& path, Series& series) {
    series = {};
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return "no such file";
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    MatFile mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    if (!mat) return "not a MATLAB file";
    // The file's size bounds the number of points that readVector will accept for a vector.
    const std::size_t largest = largestPointsOf(std::size_t(status.st_size));
    // The presence of `upper` alone decides that the file holds an envelope; from then on `lower`
    // is required too.
    MatVar envelope(Mat_VarReadInfo(mat.get(), "upper"));
    std::string error = readVector(mat.get(), "time", largest, series.times);
    if (error.empty()) error = readVector(mat.get(), envelope ? "upper" : "volts", largest, series.volts);
    if (error.empty() && envelope) error = readVector(mat.get(), "lower", largest, series.lower);
    if (!error.empty()) return error;
    if (series.volts.size() != series.times.size() || (envelope && series.lower.size() != series.times.size()))
        return "the vectors of times and volts differ in length";
    // Two points also keep the divisor below from being 0.
    if (series.times.size() < 2) return "a waveform needs at least two points";
    const double first = series.times.front(), last = series.times.back();
    // Four times 0, 0.5, 1 and 1.5 give xincr = 1.5 / 3 = 0.5. With ptOff 0, point 0 lies at the
    // first time.
    series.axis = {first, (last - first) / double(series.times.size() - 1), 0};
    if (!(series.axis.xincr > 0)) return "the times do not rise";
    return takeStoredFields(headerOf(mat.get()), series);
}

}  // namespace wavefile
