// The process entry: the toolkit's own, for the application class App.
#include "app.h"

wxIMPLEMENT_APP(App);
