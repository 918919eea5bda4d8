// The search for a program on PATH: the candidates and the error left.
#include "path_search.h"

#include <errno.h>
#include <limits.h>
#include <string.h>

namespace {

// Errors after which the program may still be found in a later entry.
bool MeansNotHere(int nError) {
    switch (nError) {
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ENODEV:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

} // namespace

int SearchPathAndTry(const char* lpszFile, const char* lpszPath, PFN_TRY_CANDIDATE pfnTry,
                     void* pContext) {
    if (lpszFile[0] == '\0') {
        return ENOENT;
    }
    if (strchr(lpszFile, '/') != nullptr) {
        return pfnTry(lpszFile, pContext);
    }
    size_t cbFile = strlen(lpszFile);
    if (cbFile > NAME_MAX) {
        return ENAMETOOLONG;
    }
    if (lpszPath == nullptr) {
        lpszPath = "/bin:/usr/bin";
    }
    char szCandidate[PATH_MAX];
    bool bSawDenied = false;
    int nLastError = ENOENT;
    const char* p = lpszPath;
    for (;;) {
        size_t cbDir = strcspn(p, ":");
        const char* pEnd = p + cbDir;
        if (cbDir + 1 + cbFile + 1 > sizeof szCandidate) {
            nLastError = ENAMETOOLONG;
        } else {
            size_t cb = 0;
            if (cbDir > 0) {
                memcpy(szCandidate, p, cbDir);
                cb = cbDir;
                szCandidate[cb++] = '/';
            }
            memcpy(szCandidate + cb, lpszFile, cbFile + 1);
            int nError = pfnTry(szCandidate, pContext);
            if (nError == EACCES) {
                bSawDenied = true;
            } else if (!MeansNotHere(nError)) {
                return nError;
            }
        }
        if (*pEnd == '\0') {
            break;
        }
        p = pEnd + 1;
    }
    return bSawDenied ? EACCES : nLastError;
}
