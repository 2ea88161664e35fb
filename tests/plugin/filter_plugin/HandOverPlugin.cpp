// A general plug-in that hands a filter table over at registration, then a null one.

#include "plugin/PluginAbi.h"

using namespace Plugin;

namespace {

bool pass(FILTER_PROC_VIDEO*) {
    return true;
}
void* noItems[] = {nullptr};
FILTER_PLUGIN_TABLE table = {1, L"試験受け渡し", L"受け渡し", L"handed over", noItems, pass, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) void RegisterPlugin(HOST_APP_TABLE* host) {
    host->register_filter_plugin(&table);
    host->register_filter_plugin(nullptr);
}
