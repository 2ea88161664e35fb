/*
 * A plug-in that never returns from one call, in C, built in two forms (see the CMake file): HANG_START
 * never returns from InitializePlugin; HANG_FILTER is the video input effect "試験停止", whose processing
 * never returns. Before it stops, it creates the file named by TAVRIN2_TEST_HANG_MARK (when set), so that
 * a test knows the call is under way.
 */

#include "plugin/PluginAbi.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

static void stopHere(void) {
    const char* mark = getenv("TAVRIN2_TEST_HANG_MARK");
    if (mark != NULL) {
        int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    for (;;)
        pause();
}

#ifdef HANG_START
bool InitializePlugin(uint32_t version) {
    (void)version;
    stopHere();
    return true;
}

static int table[4] = {1, 2, 3, 4};

void* GetFilterPluginTable(void) {
    return table;
}
#endif

#ifdef HANG_FILTER
static bool procVideo(FILTER_PROC_VIDEO* video) {
    (void)video;
    stopHere();
    return false;
}

static void* noItems[] = {NULL};

static FILTER_PLUGIN_TABLE filter = {FILTER_PLUGIN_FLAG_VIDEO | FILTER_PLUGIN_FLAG_INPUT,
                                     L"試験停止",
                                     NULL,
                                     L"stopping test filter",
                                     noItems,
                                     procVideo,
                                     NULL};

void* GetFilterPluginTable(void) {
    return &filter;
}
#endif
