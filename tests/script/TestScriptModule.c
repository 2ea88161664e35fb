/*
 * A script module for the tests, built in several variants: plain, crashing in "InitializePlugin" or in
 * "GetScriptModuleTable", and offering no functions. Its functions exercise the host table: results,
 * errors, edge indices, tables, a crash, and a replay of host calls that the fuzz target drives.
 */

#include "plugin/PluginAbi.h"

#include <limits.h>
#include <stddef.h>

/* Variants leave some of these out of their tables. */
#define MODULE_FUNCTION static __attribute__((unused)) void

MODULE_FUNCTION sum2(SCRIPT_MODULE_HOST_TABLE* h) {
    double a = h->getParamDouble(0), b = h->getParamDouble(1);
    h->pushResultDouble(a + b);
    h->pushResultDouble(a * b);
}

/* Pushes a result, then fails: the results are dropped. */
MODULE_FUNCTION fail(SCRIPT_MODULE_HOST_TABLE* h) {
    h->pushResultInt(1);
    h->setError("module failure");
}

/* Faults on purpose: the undefined-behaviour sanitizer would stop the test before the signal that the
 * host's guard is there to catch. */
static __attribute__((no_sanitize("undefined"), unused)) int readNowhere(void) {
    volatile int* nowhere = NULL;
    return *nowhere;
}

MODULE_FUNCTION crash(SCRIPT_MODULE_HOST_TABLE* h) {
    h->pushResultInt(readNowhere());
}

/* The readers at their edges: index == count, -1, element 0, non-table arguments. */
MODULE_FUNCTION edges(SCRIPT_MODULE_HOST_TABLE* h) {
    int count = h->getParamCount();
    h->pushResultInt(h->getParamInt(count));
    h->pushResultInt(h->getParamInt(-1));
    h->pushResultInt(h->getParamArrayInt(0, 0));
    h->pushResultInt(h->getParamArrayCount(0));
    h->pushResultInt(h->getParamTableInt(1, "k"));
    h->pushResultBoolean(h->getParamString(1) == NULL);
    h->pushResultString(h->getParamArrayString(0, 1));
    h->pushResultDouble(h->getParamTableDouble(0, "k"));
    h->pushResultBoolean(h->getParamTableBoolean(2, "flag"));
    h->pushResultBoolean(h->getParamBoolean(3));
}

MODULE_FUNCTION tables(SCRIPT_MODULE_HOST_TABLE* h) {
    const char* keys[2] = {"a", "b"};
    int ints[2] = {1, 2};
    double doubles[3] = {0.5, 1.5, 2.5};
    const char* strings[2] = {"x", "y"};
    h->pushResultTableInt(keys, ints, 2);
    h->pushResultArrayDouble(doubles, 3);
    h->pushResultTableString(keys, strings, 2);
    h->pushResultArrayInt(ints, -5);
    h->pushResultData(h->getParamData(0));
}

/*
 * Replays host calls: argument 1 is a string of operation bytes, each with one more byte of value.
 * The fuzz target and the tests drive the host table through it.
 */
MODULE_FUNCTION replay(SCRIPT_MODULE_HOST_TABLE* h) {
    const char* ops = h->getParamString(0);
    static const int indices[] = {-1, 0, 1, 2, 3, INT_MAX, INT_MIN};
    static int ints[1000];
    static double doubles[1000];
    static const char* strings[1000];
    if (ops == NULL)
        return;
    for (int i = 0; i < 1000; ++i) {
        ints[i] = i;
        doubles[i] = i * 0.5;
        strings[i] = "s";
    }
    for (; ops[0] != 0 && ops[1] != 0; ops += 2) {
        unsigned char op = (unsigned char)ops[0], value = (unsigned char)ops[1];
        int index = indices[value % 7];
        int count = h->getParamCount();
        if (value % 11 == 0)
            index = count;
        if (value % 13 == 0)
            index = count + 1;
        int n = (value * 7) % 1001 - (value % 3 == 0 ? 5 : 0);
        if (n > 1000)
            n = 1000;
        switch (op % 26) {
        case 0: h->getParamCount(); break;
        case 1: h->getParamInt(index); break;
        case 2: h->getParamDouble(index); break;
        case 3: h->getParamString(index); break;
        case 4: h->getParamData(index); break;
        case 5: h->getParamTableInt(index, "k"); break;
        case 6: h->getParamTableDouble(index, "k"); break;
        case 7: h->getParamTableString(index, "k"); break;
        case 8: h->getParamArrayCount(index); break;
        case 9: h->getParamArrayInt(index, indices[(value / 7) % 7]); break;
        case 10: h->getParamArrayDouble(index, value); break;
        case 11: h->getParamArrayString(index, value); break;
        case 12: h->pushResultInt(value); break;
        case 13: h->pushResultDouble(value); break;
        case 14: h->pushResultString("r"); break;
        case 15: h->pushResultData(NULL); break;
        case 16: h->pushResultTableInt(strings, ints, n); break;
        case 17: h->pushResultTableDouble(strings, doubles, n); break;
        case 18: h->pushResultTableString(strings, strings, n); break;
        case 19: h->pushResultArrayInt(ints, n); break;
        case 20: h->pushResultArrayDouble(doubles, n); break;
        case 21:
            for (int i = 0; i < n; ++i)
                h->pushResultInt(i);
            break;
        case 22: h->getParamBoolean(index); break;
        case 23: h->pushResultBoolean(value & 1); break;
        case 24: h->getParamTableBoolean(index, "k"); break;
        default: h->pushResultArrayString(strings, n); break;
        }
    }
}

#ifdef TEST_MODULE_NO_FUNCTIONS
static SCRIPT_MODULE_ENTRY functions[] = {{NULL, NULL}};
#else
static SCRIPT_MODULE_ENTRY functions[] = {
    {L"sum2", sum2},     {L"fail", fail},   {L"crash", crash}, {L"edges", edges},
    {L"tables", tables}, {L"replay", replay}, {L"sum2", sum2}, {NULL, NULL},
};
#endif

static __attribute__((unused)) SCRIPT_MODULE_TABLE table = {L"test module", functions};

__attribute__((visibility("default"))) bool InitializePlugin(uint32_t version) {
#ifdef TEST_MODULE_CRASH_INIT
    return readNowhere() == (int)version;
#else
    return version != 0;
#endif
}

__attribute__((visibility("default"))) SCRIPT_MODULE_TABLE* GetScriptModuleTable(void) {
#ifdef TEST_MODULE_CRASH_TABLE
    return (SCRIPT_MODULE_TABLE*)(size_t)readNowhere();
#else
    return &table;
#endif
}
