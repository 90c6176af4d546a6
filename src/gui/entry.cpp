// The process entry: the toolkit's own, for the application class App. On
// POSIX systems --help and --version are answered first, on the terminal,
// and need no display.
#include "app.h"

#ifdef __WXMSW__
wxIMPLEMENT_APP(App);
#else
wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv)
{
    if (argc == 2 && AnswerOnTerminal(argv[1]))
        return 0;
    return wxEntry(argc, argv);
}
#endif
