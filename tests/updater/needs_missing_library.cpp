// A program that needs a library its tests leave out (built beside it,
// found only next to the program itself): the system's loader refuses to
// start it when it is copied alone.
int throwawayLibraryValue();

int main() { return throwawayLibraryValue(); }
