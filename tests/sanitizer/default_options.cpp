// Linked into the programs of a sanitizer build only (the test programs, and
// the application and shell host that tests start): the runtimes ask for these
// before main, so every way of starting them (ctest, the listing run that
// discovers the cases, a developer running one by hand, a test spawning the
// application) gets the same suppressions and the same stop on undefined
// behaviour.

extern "C" {

const char* __lsan_default_options()
{
    return "suppressions=" ORVANE_LEAK_SUPPRESSIONS ":print_suppressions=0";
}

const char* __ubsan_default_options()
{
    return "suppressions=" ORVANE_UNDEFINED_SUPPRESSIONS ":print_stacktrace=1:halt_on_error=1";
}
}
