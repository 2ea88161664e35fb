// Linked into the tests of address-sanitizer builds: the software GL driver stays loaded until the
// process ends. Unloaded at display termination, the state it keeps until exit would be reported as a
// leak from a module nobody can name any more, which no suppression can match.

#include <dlfcn.h>

namespace {

// A machine without the driver has nothing to keep loaded.
const bool keptLoaded = dlopen(TAVRIN2_GL_DRIVER, RTLD_NOW | RTLD_NODELETE) != nullptr;

} // namespace
