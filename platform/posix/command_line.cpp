// Splits a wide command line into arguments by the Windows start-up rules.
#include "command_line.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

bool IsBlank(WCHAR wc) {
    return wc == L' ' || wc == L'\t';
}

// One pass over the command line. With rgArgv and lpText null it only
// counts the arguments and the code units of their texts (terminators
// included); otherwise it also stores them, so both passes of
// SplitCommandLineW share one reading of the rules.
void ParseCommandLine(LPCWSTR lpszCommandLine, LPWSTR* rgArgv, LPWSTR lpText, size_t* pcArgs,
                      size_t* pcchText) {
    size_t cArgs = 0;
    size_t cchText = 0;
    LPCWSTR p = lpszCommandLine;
    for (;;) {
        // The program name starts at the first character, as the C runtime
        // reads it: a leading blank ends it empty, and even an empty line
        // has one. Blanks before a later argument only separate.
        if (cArgs > 0) {
            while (IsBlank(*p)) {
                p++;
            }
            if (*p == L'\0') {
                break;
            }
        }
        if (rgArgv != nullptr) {
            rgArgv[cArgs] = lpText + cchText;
        }
        bool bProgramName = cArgs == 0;
        bool bInQuotes = false;
        while (*p != L'\0' && (bInQuotes || !IsBlank(*p))) {
            if (*p == L'"') {
                // Inside quotes a doubled quote is one literal quote and the
                // quotes go on, as the Windows runtime reads it.
                if (bInQuotes && !bProgramName && p[1] == L'"') {
                    if (lpText != nullptr) {
                        lpText[cchText] = L'"';
                    }
                    cchText++;
                    p += 2;
                    continue;
                }
                bInQuotes = !bInQuotes;
                p++;
                continue;
            }
            if (*p == L'\\' && !bProgramName) {
                size_t cBackslashes = 0;
                while (*p == L'\\') {
                    cBackslashes++;
                    p++;
                }
                // Backslashes only escape when a quote follows them: each
                // pair gives one, and an odd one out makes the quote literal.
                size_t cKept = *p == L'"' ? cBackslashes / 2 : cBackslashes;
                for (size_t i = 0; i < cKept; i++) {
                    if (lpText != nullptr) {
                        lpText[cchText] = L'\\';
                    }
                    cchText++;
                }
                if (*p == L'"' && cBackslashes % 2 == 1) {
                    if (lpText != nullptr) {
                        lpText[cchText] = L'"';
                    }
                    cchText++;
                    p++;
                }
                continue;
            }
            if (lpText != nullptr) {
                lpText[cchText] = *p;
            }
            cchText++;
            p++;
        }
        if (lpText != nullptr) {
            lpText[cchText] = L'\0';
        }
        cchText++;
        cArgs++;
    }
    if (rgArgv != nullptr) {
        rgArgv[cArgs] = nullptr;
    }
    *pcArgs = cArgs;
    *pcchText = cchText;
}

} // namespace

size_t SplitCommandLineSize(LPCWSTR lpszCommandLine) {
    if (lpszCommandLine == nullptr) {
        lpszCommandLine = L"";
    }
    size_t cArgs = 0;
    size_t cchText = 0;
    ParseCommandLine(lpszCommandLine, nullptr, nullptr, &cArgs, &cchText);

    // Both counts are bounded by the command line's length, but the sizes in
    // bytes and the int count can still overflow on a huge one.
    if (cArgs > static_cast<size_t>(INT_MAX) || cArgs + 1 > SIZE_MAX / sizeof(LPWSTR) ||
        cchText > SIZE_MAX / sizeof(WCHAR) ||
        (cArgs + 1) * sizeof(LPWSTR) > SIZE_MAX - cchText * sizeof(WCHAR)) {
        return 0;
    }
    return (cArgs + 1) * sizeof(LPWSTR) + cchText * sizeof(WCHAR);
}

LPWSTR* SplitCommandLineIntoW(LPCWSTR lpszCommandLine, void* pBlock, int* pnArgs) {
    if (lpszCommandLine == nullptr) {
        lpszCommandLine = L"";
    }
    size_t cArgs = 0;
    size_t cchText = 0;
    ParseCommandLine(lpszCommandLine, nullptr, nullptr, &cArgs, &cchText);
    // The texts follow the vector; a pointer's alignment suits WCHAR too.
    LPWSTR* rgArgv = static_cast<LPWSTR*>(pBlock);
    LPWSTR lpText =
        reinterpret_cast<LPWSTR>(static_cast<char*>(pBlock) + (cArgs + 1) * sizeof(LPWSTR));
    ParseCommandLine(lpszCommandLine, rgArgv, lpText, &cArgs, &cchText);
    if (pnArgs != nullptr) {
        *pnArgs = static_cast<int>(cArgs);
    }
    return rgArgv;
}

LPWSTR* SplitCommandLineW(LPCWSTR lpszCommandLine, int* pnArgs) {
    size_t cbBlock = SplitCommandLineSize(lpszCommandLine);
    void* pBlock = cbBlock != 0 ? malloc(cbBlock) : nullptr;
    if (pBlock == nullptr) {
        return nullptr;
    }
    return SplitCommandLineIntoW(lpszCommandLine, pBlock, pnArgs);
}
