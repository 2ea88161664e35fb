// A C++ plug-in whose entry point throws: the exception must stop at the host's guard.

#include "plugin/PluginAbi.h"

#include <stdexcept>

extern "C" void* GetFilterPluginTable() {
    throw std::runtime_error("thrown by the plug-in");
}
