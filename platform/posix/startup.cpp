// The process start-up: turns the byte arguments and the environment into
// wide text and hands them to the entry, wmain(), whose result becomes the
// exit status by the normal return from main().
#include "text_conversion.h"
#include "text_vector.h"

#include <stdio.h>

extern "C" char** environ;

int wmain(int argc, wchar_t** argv, wchar_t** envp);

// Signal dispositions are left as the caller set them, so the child
// inherits them as from a direct start: an ignored SIGCHLD included, which
// the wait copes with (process.cpp).
int main(int argc, char** argv) {
    // Arguments in ASCII read and print the same in every locale.
    for (int i = 0; i < argc; i++) {
        for (const char* p = argv[i]; *p != '\0'; p++) {
            if (static_cast<unsigned char>(*p) >= 0x80) {
                UseUserLocale();
                break;
            }
        }
    }

    size_t cArgs = argc > 0 ? static_cast<size_t>(argc) : 0;
    size_t cEnv = 0;
    while (environ != nullptr && environ[cEnv] != nullptr) {
        cEnv++;
    }
    wchar_t** rgArgvW = ConvertTextVector(argv, cArgs, BytesToWideEscaped);
    wchar_t** rgEnvW =
        rgArgvW != nullptr ? ConvertTextVector(environ, cEnv, BytesToWideEscaped) : nullptr;
    if (rgEnvW == nullptr) {
        FreeTextVector(rgArgvW, cArgs);
        fputs("launcher: out of memory while reading the command line\n", stderr);
        return 1;
    }

    // The entry may change the texts but must leave the vectors' pointers
    // in place: they are what is freed here.
    int nResult = wmain(static_cast<int>(cArgs), rgArgvW, rgEnvW);

    FreeTextVector(rgEnvW, cEnv);
    FreeTextVector(rgArgvW, cArgs);
    return nResult;
}
