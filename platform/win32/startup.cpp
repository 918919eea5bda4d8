// Start-up of the Windows build. The C runtime's own start-up code splits
// the command line into the wide argument vector and calls wmain(); this
// only sets how it does so.
#include <locale.h>

// Arguments arrive as typed: "*.txt" is not expanded against the current
// directory.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The runtime's wide output converts each character through the locale's
// code page and stops at the first one the "C" locale cannot convert; the
// user's locale lets non-ASCII names and arguments through.
int SetUserLocale() {
    setlocale(LC_ALL, "");
    return 0;
}

const int g_nLocaleSet = SetUserLocale();

} // namespace
