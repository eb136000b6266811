// The eight KVX scope families as the simulated scope plays them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win16/types.h"

namespace sim {

struct Family {
    std::string model;     // "kvx910"
    std::string identity;  // the identification after "ID ": "ORN/KVX 910,V1.2"
    int channels;          // CH1..
    int references;        // REF1..
    int maths;             // MATH1..
    // The lengths a reference memory can be allocated with; empty when the
    // references have the one fixed length below and take no allocation.
    std::vector<DWORD> referenceLengths;
    DWORD fixedReferenceLength;
    // The longest channel record, and the largest data start and stop.
    DWORD maxRecordLength;
};

const std::vector<Family>& families();
// nullptr for a model that is not one of the eight.
const Family* findFamily(std::string_view model);

bool allocatesReferences(const Family& family);

}  // namespace sim
