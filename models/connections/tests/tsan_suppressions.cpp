// ThreadSanitizer cannot see Qt's own futex locks, so it reports the internals of the blocking pool and of
// QPromise as races; only reports inside Qt's core library are left out.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }
