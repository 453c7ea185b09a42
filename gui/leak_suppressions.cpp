// Linked into the Qt programs of a sanitizer build only: the desktop
// libraries under Qt keep some of what they allocate until the process ends
// (fontconfig its parsed configuration and fallback patterns, libdbus its
// connection), which LeakSanitizer would report as the station's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
