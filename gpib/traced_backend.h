// A backend whose bus actions all go into the trace, and whose data bytes are
// counted (gpib/traffic.h).
#pragma once

#include <memory>

#include "gpib/backend.h"

namespace gpib {

std::unique_ptr<Backend> tracedBackend(int board, std::unique_ptr<Backend> backend);

}  // namespace gpib
