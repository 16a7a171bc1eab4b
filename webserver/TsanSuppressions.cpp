// Linked into the tests of a ThreadSanitizer build only.
//
// libmicrohttpd is a library built without ThreadSanitizer: its own locks
// (the per-thread connection lists, the resume list) are invisible to the
// sanitizer, whose view of the library's memory is limited to the functions
// it intercepts (memcpy, memcmp, ...), which appear as the top frame. We drop
// exactly those accesses, made by the library itself, whose synchronisation
// the sanitizer cannot see. A race in our own code (handlers, sessions,
// filters) is still reported, although the library is further down its stack.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libmicrohttpd.so.12\n";
}
