// The process start-up: turns the byte arguments and the environment into
// wide text and hands them to the entry, wmain(), whose result becomes the
// exit status by the normal return from main().
#include "text_conversion.h"

#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int wmain(int argc, wchar_t** argv, wchar_t** envp);

namespace {

void FreeWideVector(wchar_t** rgWide, size_t cEntries) {
    if (rgWide == nullptr) {
        return;
    }
    for (size_t i = 0; i < cEntries; i++) {
        free(rgWide[i]);
    }
    free(rgWide);
}

// A null-terminated wide copy of cEntries byte strings, or null when memory
// runs out (nothing is left allocated then).
wchar_t** ConvertVector(char* const* rgBytes, size_t cEntries) {
    wchar_t** rgWide = static_cast<wchar_t**>(calloc(cEntries + 1, sizeof(wchar_t*)));
    if (rgWide == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < cEntries; i++) {
        rgWide[i] = BytesToWideEscaped(rgBytes[i]);
        if (rgWide[i] == nullptr) {
            FreeWideVector(rgWide, i);
            return nullptr;
        }
    }
    return rgWide;
}

// A launcher started with SIGCHLD ignored would have its children reaped by
// the kernel and could not await them; the platform default is put back.
// This installs no handler.
void RestoreDefaultChildSignal() {
    struct sigaction saCurrent;
    memset(&saCurrent, 0, sizeof saCurrent);
    if (sigaction(SIGCHLD, nullptr, &saCurrent) != 0 || saCurrent.sa_handler != SIG_IGN) {
        return;
    }
    struct sigaction saDefault;
    memset(&saDefault, 0, sizeof saDefault);
    saDefault.sa_handler = SIG_DFL;
    sigemptyset(&saDefault.sa_mask);
    sigaction(SIGCHLD, &saDefault, nullptr);
}

} // namespace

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
    RestoreDefaultChildSignal();

    size_t cArgs = argc > 0 ? static_cast<size_t>(argc) : 0;
    size_t cEnv = 0;
    while (environ != nullptr && environ[cEnv] != nullptr) {
        cEnv++;
    }
    wchar_t** rgArgvW = ConvertVector(argv, cArgs);
    wchar_t** rgEnvW = rgArgvW != nullptr ? ConvertVector(environ, cEnv) : nullptr;
    if (rgEnvW == nullptr) {
        FreeWideVector(rgArgvW, cArgs);
        fputs("launcher: out of memory while reading the command line\n", stderr);
        return 1;
    }

    // The entry may change the texts but must leave the vectors' pointers
    // in place: they are what is freed here.
    int nResult = wmain(static_cast<int>(cArgs), rgArgvW, rgEnvW);

    FreeWideVector(rgEnvW, cEnv);
    FreeWideVector(rgArgvW, cArgs);
    return nResult;
}
