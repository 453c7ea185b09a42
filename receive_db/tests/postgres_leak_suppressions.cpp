// Linked into the PostgreSQL test programs of a sanitizer build only: the
// PostgreSQL ODBC driver keeps two small blocks of each statement that
// failed after its statement, connection and environment handles have all
// been freed without error, which LeakSanitizer would report as ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbca.so\n"; }
