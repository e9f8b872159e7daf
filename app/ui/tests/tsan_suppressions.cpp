// ThreadSanitizer cannot see Qt's own futex locks, so it reports the internals of Qt's thread pools (the
// models' blocking pool, and Qt Gui's image work on its own pooled threads) as races; only reports inside
// Qt's libraries are left out.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6Widgets.so.6\n";
}
