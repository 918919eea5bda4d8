// Local memory as malloc blocks behind a small header that keeps the size
// the caller asked for, which LocalSize reports.
#include "win32_api.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

// The header is padded so that the block after it keeps malloc's alignment.
const size_t kHeaderSize =
    (sizeof(size_t) + alignof(max_align_t) - 1) / alignof(max_align_t) * alignof(max_align_t);

size_t* HeaderOf(HLOCAL hMem) {
    return reinterpret_cast<size_t*>(static_cast<unsigned char*>(hMem) - kHeaderSize);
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
    *static_cast<size_t*>(pBase) = uBytes;
    return static_cast<unsigned char*>(pBase) + kHeaderSize;
}

// Zero for an empty block too; only the last-error code (EBADF, set just
// for a null handle) tells the two apart.
SIZE_T LocalSize(HLOCAL hMem) {
    if (hMem == nullptr) {
        SetLastError(EBADF);
        return 0;
    }
    return *HeaderOf(hMem);
}

HLOCAL LocalFree(HLOCAL hMem) {
    if (hMem != nullptr) {
        free(HeaderOf(hMem));
    }
    return nullptr;
}
