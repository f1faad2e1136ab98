// The library needs_missing_library is linked against.
int throwawayLibraryValue() { return 0; }
