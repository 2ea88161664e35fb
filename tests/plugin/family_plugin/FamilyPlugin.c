/*
 * A minimal plug-in of any family, in C, built in several forms (see the CMake file): ENTRY names the
 * family's entry point; WITH_START exports InitializeLogger, InitializePlugin and UninitializePlugin;
 * REFUSE refuses the load; NO_ENTRY lacks the entry point; NULL_TABLE answers no table; CRASH_ENTRY and
 * CRASH_UNLOAD fault there; LATE_LOG crashes in its start after starting a thread that logs later.
 */

#include "plugin/PluginAbi.h"

#include <pthread.h>
#include <time.h>

__attribute__((unused)) static LOG_HANDLE* logger;
__attribute__((unused)) static int table[4] = {1, 2, 3, 4}; /* stands in for the family's table */

/* Faults on purpose: the undefined-behaviour sanitizer would stop before the host's guard sees it. */
__attribute__((no_sanitize("undefined"), unused)) static void writeThrough(volatile int* pointer) {
    *pointer = 1;
}

/* Calls a host function while the plug-in runs: the host's failure must not unwind through here. */
void CallHost(void (*host)(void)) {
    host();
}

#ifdef WITH_START
#ifdef LATE_LOG
static void* logLater(void* unused) {
    (void)unused;
    struct timespec wait = {0, 50 * 1000 * 1000};
    nanosleep(&wait, NULL);
    logger->log(logger, L"still here");
    return NULL;
}
#endif

void InitializeLogger(LOG_HANDLE* handle) {
    logger = handle;
    logger->warn(logger, L"start %s");
}

bool InitializePlugin(uint32_t version) {
#if defined(REFUSE)
    (void)version;
    return false;
#elif defined(LATE_LOG)
    (void)version;
    pthread_t thread;
    if (pthread_create(&thread, NULL, logLater, NULL) == 0)
        pthread_detach(thread);
    writeThrough(NULL);
    return false;
#else
    return version == TAVRIN2_PLUGIN_HOST_VERSION;
#endif
}

void UninitializePlugin(void) {
#ifdef CRASH_UNLOAD
    writeThrough(NULL);
#endif
}
#endif

#ifndef NO_ENTRY
void* ENTRY(void) {
#if defined(CRASH_ENTRY)
    writeThrough(NULL);
#endif
#if defined(NULL_TABLE)
    return NULL;
#else
    return table;
#endif
}
#endif
