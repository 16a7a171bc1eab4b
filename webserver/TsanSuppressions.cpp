// Linked into the tests of a ThreadSanitizer build only.
//
// cpp-httplib is a library built without ThreadSanitizer. Its function-local
// statics (the set of request methods, for example) are initialised once
// under the compiler's thread-safe guard, whose fast path is inlined in the
// library where the sanitizer cannot see it; the first requests of two
// connections at once then look like a race on the static's memory. The
// sanitizer sees the library's memory accesses only in the functions it
// intercepts (memcpy, memcmp, ...), and those appear as the top frame, so a
// rule on the top frame cannot name the library. We drop exactly those
// accesses, made by the library itself, whose synchronisation the sanitizer
// cannot see. A race in our own code (handlers, sessions, filters) is still
// reported, although the library is further down its stack.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
