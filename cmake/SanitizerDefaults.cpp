// Linked into tavrin2 in sanitizer builds only: the options the tests pass through their environment,
// so that the program started by hand reports the same things. The environment still overrides them.

extern "C" {

const char* __asan_default_options() {
    return TAVRIN2_ASAN_OPTIONS;
}

const char* __lsan_default_options() {
    return TAVRIN2_LSAN_OPTIONS;
}

const char* __ubsan_default_options() {
    return TAVRIN2_UBSAN_OPTIONS;
}

const char* __tsan_default_options() {
    return TAVRIN2_TSAN_OPTIONS;
}
}
