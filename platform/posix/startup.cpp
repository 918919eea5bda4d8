// The process start-up: turns the byte arguments into wide text and hands
// them to the entry, wmain(), whose result becomes the exit status by the
// normal return from main().
#include "text_conversion.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int wmain(int argc, wchar_t** argv, wchar_t** envp);

namespace {

// Room on the stack for a usual launch's wide arguments, so that reading
// them allocates nothing; longer ones take a heap block.
const size_t kStackArgumentBytes = 8192;

// The wide arguments in one block: the null-terminated vector of cArgs
// pointers, then the texts; its size in bytes, or 0 where it would not fit
// in a size_t.
size_t ArgumentBlockSize(char** argv, size_t cArgs) {
    if (cArgs + 1 > SIZE_MAX / sizeof(wchar_t*)) {
        return 0;
    }
    size_t cbBlock = (cArgs + 1) * sizeof(wchar_t*);
    for (size_t i = 0; i < cArgs; i++) {
        // A byte never gives more than one unit.
        size_t cchText = strlen(argv[i]) + 1;
        if (cchText > (SIZE_MAX - cbBlock) / sizeof(wchar_t)) {
            return 0;
        }
        cbBlock += cchText * sizeof(wchar_t);
    }
    return cbBlock;
}

} // namespace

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
    alignas(wchar_t*) char aStack[kStackArgumentBytes];
    void* pHeap = nullptr;
    void* pBlock = aStack;
    size_t cbBlock = ArgumentBlockSize(argv, cArgs);
    if (cbBlock == 0 || cbBlock > sizeof aStack) {
        pHeap = cbBlock != 0 ? malloc(cbBlock) : nullptr;
        if (pHeap == nullptr) {
            fputs("launcher: out of memory while reading the command line\n", stderr);
            return 1;
        }
        pBlock = pHeap;
    }
    wchar_t** rgArgvW = static_cast<wchar_t**>(pBlock);
    // The texts follow the vector; a pointer's alignment suits wchar_t too.
    wchar_t* lpText = reinterpret_cast<wchar_t*>(rgArgvW + cArgs + 1);
    for (size_t i = 0; i < cArgs; i++) {
        rgArgvW[i] = lpText;
        lpText += BytesToWideInto(argv[i], strlen(argv[i]), lpText) + 1;
    }
    rgArgvW[cArgs] = nullptr;

    // The entry ignores its environment vector and the child gets this
    // process's own environment, so the vector holds no entry: converting
    // the environment would cost time and memory that grow with its size,
    // and could fail a launch that a direct start makes, for nothing.
    wchar_t* rgEnvW[1] = {nullptr};

    int nResult = wmain(static_cast<int>(cArgs), rgArgvW, rgEnvW);
    free(pHeap);
    return nResult;
}
