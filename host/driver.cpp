/*
 * Names a model's driver module, loads it and words the load error, which arrives in the instance
 * handle itself.
 */
#include "host/driver.h"

std::string driverFileName(const std::string& model) { return model + ".so"; }

HINSTANCE loadDriver(const std::string& fileOrPath) { return LoadLibrary(fileOrPath.c_str()); }

std::string loadErrorText(HINSTANCE error) {
    switch (error) {
        case 2: return "the driver, or a library it needs, was not found";
        case 11: return "the file is not a driver module";
        case 20: return "the driver could not be started";
        // Other codes keep their number, 31 as "error 31".
        default: return "error " + std::to_string(error);
    }
}
