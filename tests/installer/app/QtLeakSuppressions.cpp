// LeakSanitizer's built-in suppressions for the tests that open a Qt window
// on an X server. Qt's platform plugin connects to the session bus there, and
// libdbus keeps a buffer for the life of the process that it never frees: a
// leak in a system library, not in ours, so only it is silenced.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
