// Linked into the tests of a ThreadSanitizer build only.
//
// cpp-httplib is a library built without ThreadSanitizer. Its function-local
// statics (the set of request methods, for example) are initialised once
// under the compiler's thread-safe guard, whose fast path is inlined in the
// library where the sanitizer cannot see it; the first requests of two
// connections at once then look like a race on the static's memory. Only
// reports whose innermost frame lies inside the library are dropped: a race
// in our handlers (sessions, filters) still has our code on top and is
// reported, although the library is further down its stack.
extern "C" const char* __tsan_default_suppressions() {
  return "race_top:libcpp-httplib.so\n";
}
