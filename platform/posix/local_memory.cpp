// Local memory as malloc blocks behind a small header. The header keeps the
// size the caller asked for (LocalSize reports it) and a check word derived
// from it, so that a pointer this allocator did not hand out is refused
// rather than passed to free().
#include "win32_api.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

const size_t kMagic = static_cast<size_t>(0x4C4D454D4C4D454DULL); // "LMEMLMEM"

struct LOCAL_HEADER {
    size_t cbSize;
    size_t uCheck; // cbSize ^ kMagic while the block is live
};

// The header is padded so that the block after it keeps malloc's alignment.
const size_t kHeaderSize =
    (sizeof(LOCAL_HEADER) + alignof(max_align_t) - 1) / alignof(max_align_t) * alignof(max_align_t);

// The header of a live block, or null (with EBADF) for anything else. Only
// cheap checks are possible: a misaligned pointer is refused before its
// header is read, a wild aligned pointer may still fault.
LOCAL_HEADER* HeaderOf(HLOCAL hMem) {
    uintptr_t uBlock = reinterpret_cast<uintptr_t>(hMem);
    if (hMem == nullptr || uBlock % alignof(max_align_t) != 0 || uBlock < kHeaderSize) {
        return nullptr;
    }
    LOCAL_HEADER* pHeader =
        reinterpret_cast<LOCAL_HEADER*>(static_cast<unsigned char*>(hMem) - kHeaderSize);
    if ((pHeader->cbSize ^ kMagic) != pHeader->uCheck) {
        return nullptr;
    }
    return pHeader;
}

} // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    if ((uFlags & ~LMEM_ZEROINIT) != LMEM_FIXED) {
        SetLastError(EINVAL);
        return nullptr;
    }
    if (uBytes > SIZE_MAX - kHeaderSize) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    // Zero bytes still give a block of its own, as the platform's does.
    void* pBase = (uFlags & LMEM_ZEROINIT) != 0 ? calloc(1, kHeaderSize + uBytes)
                                                : malloc(kHeaderSize + uBytes);
    if (pBase == nullptr) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    LOCAL_HEADER* pHeader = static_cast<LOCAL_HEADER*>(pBase);
    pHeader->cbSize = uBytes;
    pHeader->uCheck = uBytes ^ kMagic;
    return static_cast<unsigned char*>(pBase) + kHeaderSize;
}

// Zero for an empty block too; only the last-error code (EBADF, set just
// for an invalid handle) tells the two apart.
SIZE_T LocalSize(HLOCAL hMem) {
    LOCAL_HEADER* pHeader = HeaderOf(hMem);
    if (pHeader == nullptr) {
        SetLastError(EBADF);
        return 0;
    }
    return pHeader->cbSize;
}

HLOCAL LocalFree(HLOCAL hMem) {
    if (hMem == nullptr) {
        return nullptr;
    }
    LOCAL_HEADER* pHeader = HeaderOf(hMem);
    if (pHeader == nullptr) {
        SetLastError(EBADF);
        return hMem;
    }
    // Spoil the check word so that a stale copy of the handle is unlikely to
    // pass for a live block later (best effort: the memory is free()'s now).
    pHeader->uCheck = ~(pHeader->cbSize ^ kMagic);
    free(pHeader);
    return nullptr;
}
