/*
 * Keeps the one table of scope models and finds a model in it by its exact, case-sensitive name,
 * handing out references into that table.
 */
#include "sim/families.h"

namespace sim {

const std::vector<Family>& families() {
    // Built on the first call and kept until the program ends, so a pointer from findFamily stays
    // valid. The last row lists no allocation lengths; its references have the fixed length 1000.
    static const std::vector<Family> table{
        {"kvx910", "ORN/KVX 910,V1.2", 4, 4, 3, {500, 1000, 2500, 5000, 15000, 50000, 75000}, 0, 500000},
        {"kvx270", "ORN/KVX 270,V1.2", 4, 4, 3, {500, 1000, 2500, 5000, 15000}, 0, 500000},
        {"kvx920", "ORN/KVX 920,V2.1", 4, 4, 3, {500, 1000, 2500, 5000, 10000, 15000, 50000}, 0, 99000},
        {"kvx930", "ORN/KVX 930,V2.1", 4, 4, 3, {500, 1000, 2500, 5000, 10000, 15000, 30000}, 0, 99000},
        {"kvx940", "ORN/KVX 940,V2.1", 2, 4, 3, {500, 1000, 2500, 5000, 10000, 15000}, 0, 99000},
        {"kvx250", "ORN/KVX 250,V2.1", 4, 4, 3, {500, 1000, 2000}, 0, 99000},
        {"kvx230", "ORN/KVX 230,V2.1", 2, 4, 3, {500, 1000, 2000}, 0, 99000},
        {"kvx950", "ORN/KVX 950,V2.1", 2, 2, 1, {}, 1000, 99000},
    };
    return table;
}

const Family* findFamily(std::string_view model) {
    for (const Family& family : families())
        if (family.model == model) return &family;
    return nullptr;
}

bool allocatesReferences(const Family& family) { return !family.referenceLengths.empty(); }

}  // namespace sim
