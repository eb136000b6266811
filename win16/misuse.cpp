/*
 * Keeps misuse messages in one shared list, in order of arrival; readers get a copy, not the list.
 */
#include "win16/misuse.h"

namespace win16 {

namespace {
std::vector<std::string>& entries() {
    static std::vector<std::string> record;
    return record;
}
}  // namespace

void recordMisuse(const std::string& what) { entries().push_back(what); }
std::vector<std::string> misuseRecord() { return entries(); }
void clearMisuseRecord() { entries().clear(); }

}  // namespace win16
