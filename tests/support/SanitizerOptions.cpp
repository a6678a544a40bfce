// Linked into the end-to-end test programs of the sanitized build.

// GLib and the libraries on top of it are built without frame pointers: with the
// fast unwinder the stack of memory they allocate stops at g_malloc and names neither
// the library function that owns it nor our code that asked for it. The full unwinder
// names both, so a leak can be told from the libraries' own by its owner. The
// environment's ASAN_OPTIONS still win over this default.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
