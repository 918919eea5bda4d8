// The layer's local memory (LocalAlloc, LocalSize, LocalFree) on the real C
// library: the blocks it hands out, the requests it refuses, and null.
#include "platform/platform.h"
#include "support/check.h"

#include <errno.h>
#include <stdint.h>

namespace {

// LMEM_MOVEABLE, which the layer does not declare.
const UINT kMoveable = 0x0002;
// Left by the test before each call: a successful call must not change it.
const DWORD kMarker = 4321;

struct AllocCase {
    const char* lpszName;
    UINT uFlags;
    SIZE_T cbSize;
    DWORD dwFailure; // 0: the block is handed out
};

const AllocCase kAllocCases[] = {
    {"zero-filled block", LMEM_FIXED | LMEM_ZEROINIT, 10, 0},
    {"plain fixed block", LMEM_FIXED, 10, 0},
    {"large zero-filled block", LMEM_ZEROINIT, 1 << 20, 0},
    {"empty block is a block of its own", LMEM_FIXED, 0, 0},
    {"movable block is refused", kMoveable, 10, EINVAL},
    {"size beyond the address space", LMEM_FIXED, SIZE_MAX, ENOMEM},
};

// A handed-out block has the size asked for, is zero-filled when asked,
// can be written whole (the sanitizer build sees any shortfall) and is
// freed; a refused request gives null and its reason.
void TestAllocations() {
    for (const AllocCase& c : kAllocCases) {
        SetLastError(kMarker);
        HLOCAL hBlock = LocalAlloc(c.uFlags, c.cbSize);
        if (c.dwFailure != 0) {
            CHECK_CASE(hBlock == nullptr, c.lpszName);
            CHECK_CASE(GetLastError() == c.dwFailure, c.lpszName);
            continue;
        }
        CHECK_CASE(hBlock != nullptr, c.lpszName);
        if (hBlock == nullptr) {
            continue;
        }
        CHECK_CASE(LocalSize(hBlock) == c.cbSize, c.lpszName);
        unsigned char* pBytes = static_cast<unsigned char*>(hBlock);
        if ((c.uFlags & LMEM_ZEROINIT) != 0) {
            bool bZero = true;
            for (SIZE_T i = 0; i < c.cbSize; i++) {
                bZero = bZero && pBytes[i] == 0;
            }
            CHECK_CASE(bZero, c.lpszName);
        }
        for (SIZE_T i = 0; i < c.cbSize; i++) {
            pBytes[i] = 0xA5;
        }
        CHECK_CASE(LocalFree(hBlock) == nullptr, c.lpszName);
        CHECK_CASE(GetLastError() == kMarker, c.lpszName);
    }
}

// A zero-filled block is zeroed whatever the memory held before: here a
// block just freed with every byte set, which the C library hands out
// again.
void TestZeroFillOfReusedMemory() {
    const SIZE_T cbBlock = 64;
    unsigned char* pDirty = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, cbBlock));
    CHECK(pDirty != nullptr);
    if (pDirty == nullptr) {
        return;
    }
    for (SIZE_T i = 0; i < cbBlock; i++) {
        pDirty[i] = 0xA5;
    }
    LocalFree(pDirty);
    const unsigned char* pBytes =
        static_cast<const unsigned char*>(LocalAlloc(LMEM_ZEROINIT, cbBlock));
    CHECK(pBytes != nullptr);
    if (pBytes == nullptr) {
        return;
    }
    bool bZero = true;
    for (SIZE_T i = 0; i < cbBlock; i++) {
        bZero = bZero && pBytes[i] == 0;
    }
    CHECK(bZero);
    LocalFree(const_cast<unsigned char*>(pBytes));
}

// A size the header leaves room for but the C library cannot give is
// refused like one beyond the address space. The sanitizers' allocator
// ends the process at such a request instead of failing it.
void TestSizeTheLibraryRefuses() {
#ifdef __SANITIZE_ADDRESS__
    SkipCheck(nullptr, "the sanitizers' allocator ends the process at a size it cannot give");
#else
    SetLastError(kMarker);
    CHECK(LocalAlloc(LMEM_FIXED, SIZE_MAX - 64) == nullptr);
    CHECK(GetLastError() == static_cast<DWORD>(ENOMEM));
    SetLastError(kMarker);
    CHECK(LocalAlloc(LMEM_ZEROINIT, SIZE_MAX - 64) == nullptr);
    CHECK(GetLastError() == static_cast<DWORD>(ENOMEM));
#endif
}

// Two live blocks are distinct, also when both are empty.
void TestBlocksAreDistinct() {
    HLOCAL hFirst = LocalAlloc(LMEM_FIXED, 0);
    HLOCAL hSecond = LocalAlloc(LMEM_FIXED, 0);
    CHECK(hFirst != nullptr && hSecond != nullptr);
    CHECK(hFirst != hSecond);
    CHECK(LocalFree(hFirst) == nullptr);
    CHECK(LocalFree(hSecond) == nullptr);
}

// Null is no block: its size is refused, and freeing it is nothing, as on
// the platform.
void TestNull() {
    SetLastError(0);
    CHECK(LocalSize(nullptr) == 0);
    CHECK(GetLastError() == static_cast<DWORD>(EBADF));
    SetLastError(kMarker);
    CHECK(LocalFree(nullptr) == nullptr);
    CHECK(GetLastError() == kMarker);
}

const TestCase kTests[] = {
    {"local memory: allocations", TestAllocations},
    {"local memory: zero-filled when reused", TestZeroFillOfReusedMemory},
    {"local memory: a size the C library refuses", TestSizeTheLibraryRefuses},
    {"local memory: blocks are distinct", TestBlocksAreDistinct},
    {"local memory: null", TestNull},
};

} // namespace

int main() {
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
