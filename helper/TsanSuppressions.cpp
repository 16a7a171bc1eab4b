// Linked into the tests of a ThreadSanitizer build only.
//
// Qt is built without ThreadSanitizer: the hand-over of objects to its
// network thread (moveToThread, posted events) is synchronised by atomics
// inside Qt that the sanitizer cannot see, so memory that Qt allocates on one
// thread and frees on another looks like a race. We drop exactly the
// accesses that Qt's libraries make themselves through the functions the
// sanitizer intercepts (new, delete, memcpy, ...); a race in our own code is
// still reported even when Qt is further down its stack.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Network.so\n"
         "called_from_lib:libQt6Gui.so\n"
         "called_from_lib:libQt6Widgets.so\n"
         "called_from_lib:libQt6DBus.so\n"
         // The main loop under Qt's event dispatcher, the D-Bus library under QtDBus.
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libdbus-1.so\n";
}
