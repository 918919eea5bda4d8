// Fuzzes FormatBoundedW over our _vsnwprintf. The input picks a format, its
// arguments and one capacity; the same text is then formatted at every
// capacity from 0 to its length + 1 and compared with what the C library's
// vswprintf gives for the equivalent format. Buffers are heap blocks of the
// exact size with guard slots after them, so a stray write shows both as a
// changed guard and to AddressSanitizer.
#include "error_report/format_bounded.h"

#include <locale.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace {

const HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
const HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007A);
const DWORD kMaxCapacity = 0x7FFFFFFF;
const size_t kGuardSlots = 8;
const wchar_t kGuard = static_cast<wchar_t>(0xA5A5);
const size_t kMaxArgs = 4;
const size_t kMaxPieces = 12;
const size_t kMaxText = 16384;
const int kMaxField = 40;

// The input as a stream of choices; once it runs out every choice is 0.
struct INPUT_READER {
    const uint8_t* pData;
    size_t cbLeft;
};

unsigned ReadByte(INPUT_READER* pIn) {
    if (pIn->cbLeft == 0) {
        return 0;
    }
    pIn->cbLeft--;
    return *pIn->pData++;
}

unsigned ReadBelow(INPUT_READER* pIn, unsigned uLimit) {
    return ReadByte(pIn) % uLimit;
}

unsigned long long Read64(INPUT_READER* pIn) {
    unsigned long long ull = 0;
    for (int i = 0; i < 8; i++) {
        ull = (ull << 8) | ReadByte(pIn);
    }
    return ull;
}

// Wide characters the texts are drawn from: ASCII, accented and CJK
// letters, one outside the 16-bit range, an escaped byte and a noncharacter.
const wchar_t kAlphabet[] = {L'a',   L'b',   L' ',    L'\t',  L'\n', L'Z',
                             0x00E9, 0x65E5, 0x1F600, 0xDC80, 0xFFFF};
const char* const kNarrowPieces[] = {"a", "b", " ", "Z", "\xC3\xA9", "\xE6\x97\xA5"};

wchar_t ReadChar(INPUT_READER* pIn) {
    return kAlphabet[ReadBelow(pIn, sizeof kAlphabet / sizeof kAlphabet[0])];
}

enum ArgKind { kInt, kLong, kLongLong, kWide, kNarrow, kPointer };

// One generated format in our conventions and the C library's, with the
// arguments both take.
struct PLAN {
    std::wstring strOurs;
    std::wstring strLibc;
    ArgKind rgKinds[kMaxArgs];
    unsigned long long rgValues[kMaxArgs];
    std::wstring rgWide[kMaxArgs];
    std::string rgNarrow[kMaxArgs];
    // A text cut to its precision lives here, unterminated, in a block of
    // its exact size.
    void* rgpCut[kMaxArgs];
    size_t cArgs;
    bool fBadTail;
    unsigned long long ullCapacity;
};

void AddArg(PLAN* pPlan, ArgKind kind, unsigned long long ullValue) {
    pPlan->rgKinds[pPlan->cArgs] = kind;
    pPlan->rgValues[pPlan->cArgs] = ullValue;
    pPlan->cArgs++;
}

void AddBoth(PLAN* pPlan, const std::wstring& str) {
    pPlan->strOurs += str;
    pPlan->strLibc += str;
}

// Room for one more argument from the list besides the conversion's value.
bool RoomForStar(const PLAN* pPlan) {
    return pPlan->cArgs + 2 <= kMaxArgs;
}

// Width: none, digits, or '*' with a value of either sign from the list.
void AddWidth(PLAN* pPlan, INPUT_READER* pIn) {
    unsigned uChoice = ReadBelow(pIn, 3);
    if (uChoice == 2 && !RoomForStar(pPlan)) {
        uChoice = 1;
    }
    switch (uChoice) {
    case 1:
        AddBoth(pPlan, std::to_wstring(1 + ReadBelow(pIn, kMaxField)));
        break;
    case 2:
        AddBoth(pPlan, L"*");
        AddArg(pPlan, kInt,
               static_cast<unsigned long long>(static_cast<int>(ReadBelow(pIn, 2 * kMaxField + 1)) -
                                               kMaxField));
        break;
    default:
        break;
    }
}

// Precision: none, '.', '.' digits, or ".*" (a negative value means none).
// Returns the precision in effect, or -1.
int AddPrecision(PLAN* pPlan, INPUT_READER* pIn) {
    unsigned uChoice = ReadBelow(pIn, 4);
    if (uChoice == 3 && !RoomForStar(pPlan)) {
        uChoice = 2;
    }
    switch (uChoice) {
    case 1:
        AddBoth(pPlan, L".");
        return 0;
    case 2: {
        int nPrecision = static_cast<int>(ReadBelow(pIn, kMaxField + 1));
        AddBoth(pPlan, L"." + std::to_wstring(nPrecision));
        return nPrecision;
    }
    case 3: {
        int nPrecision = static_cast<int>(ReadBelow(pIn, kMaxField + 6)) - 5;
        AddBoth(pPlan, L".*");
        AddArg(pPlan, kInt, static_cast<unsigned long long>(nPrecision));
        return nPrecision < 0 ? -1 : nPrecision;
    }
    default:
        return -1;
    }
}

void AddFlags(PLAN* pPlan, INPUT_READER* pIn, const wchar_t* lpszAllowed) {
    size_t cchAllowed = wcslen(lpszAllowed);
    unsigned uCount = ReadBelow(pIn, 3);
    for (unsigned i = 0; i < uCount; i++) {
        AddBoth(pPlan,
                std::wstring(1, lpszAllowed[ReadBelow(pIn, static_cast<unsigned>(cchAllowed))]));
    }
}

// Room for a conversion's value; its '*' fields take one only if there is more.
bool RoomForConversion(const PLAN* pPlan) {
    return pPlan->cArgs < kMaxArgs;
}

void AddString(PLAN* pPlan, INPUT_READER* pIn) {
    AddBoth(pPlan, L"%");
    AddFlags(pPlan, pIn, L"-");
    AddWidth(pPlan, pIn);
    int nPrecision = AddPrecision(pPlan, pIn);
    size_t iArg = pPlan->cArgs;
    size_t cchLength = ReadBelow(pIn, 25);
    // A precision that ends the text early: it need not be terminated.
    bool fCut = nPrecision >= 0 && static_cast<size_t>(nPrecision) <= cchLength;
    size_t cchCut = fCut ? static_cast<size_t>(nPrecision) : 0;
    if (ReadBelow(pIn, 3) == 0) {
        // Ours: "%hs" is narrow; the C library's wide output calls it "%s".
        pPlan->strOurs += L"hs";
        pPlan->strLibc += L"s";
        // A cut text is ASCII, so that the precision's characters are bytes.
        unsigned uPieces = fCut ? 4 : 6;
        for (size_t i = 0; i < cchLength; i++) {
            pPlan->rgNarrow[iArg] += kNarrowPieces[ReadBelow(pIn, uPieces)];
        }
        if (fCut) {
            // A precision of 0 gives a block of 0 bytes: nothing may be read.
            // NOLINTNEXTLINE(clang-analyzer-optin.portability.UnixAPI)
            pPlan->rgpCut[iArg] = malloc(cchCut);
            if (pPlan->rgpCut[iArg] != nullptr) {
                memcpy(pPlan->rgpCut[iArg], pPlan->rgNarrow[iArg].data(), cchCut);
            }
        }
        AddArg(pPlan, kNarrow, 0);
        return;
    }
    // Ours: "%s" and "%ls" are both wide.
    pPlan->strOurs += ReadBelow(pIn, 2) == 0 ? L"s" : L"ls";
    pPlan->strLibc += L"ls";
    for (size_t i = 0; i < cchLength; i++) {
        pPlan->rgWide[iArg] += ReadChar(pIn);
    }
    if (fCut) {
        // NOLINTNEXTLINE(clang-analyzer-optin.portability.UnixAPI)
        pPlan->rgpCut[iArg] = malloc(cchCut * sizeof(wchar_t));
        if (pPlan->rgpCut[iArg] != nullptr) {
            wmemcpy(static_cast<wchar_t*>(pPlan->rgpCut[iArg]), pPlan->rgWide[iArg].c_str(),
                    cchCut);
        }
    }
    AddArg(pPlan, kWide, 0);
}

void AddChar(PLAN* pPlan, INPUT_READER* pIn) {
    AddBoth(pPlan, L"%");
    AddFlags(pPlan, pIn, L"-");
    AddWidth(pPlan, pIn);
    if (ReadBelow(pIn, 3) == 0) {
        pPlan->strOurs += L"hc";
        pPlan->strLibc += L"c";
        AddArg(pPlan, kInt, ReadBelow(pIn, 128));
        return;
    }
    pPlan->strOurs += ReadBelow(pIn, 2) == 0 ? L"c" : L"lc";
    pPlan->strLibc += L"lc";
    AddArg(pPlan, kInt,
           ReadBelow(pIn, 8) == 0 ? 0 : static_cast<unsigned long long>(ReadChar(pIn)));
}

void AddInteger(PLAN* pPlan, INPUT_READER* pIn) {
    const wchar_t kConversions[] = L"diuxXo";
    wchar_t wcConversion = kConversions[ReadBelow(pIn, 6)];
    AddBoth(pPlan, L"%");
    bool fHex = wcConversion == L'x' || wcConversion == L'X' || wcConversion == L'o';
    AddFlags(pPlan, pIn, fHex ? L"-+ #0" : L"-+ 0");
    AddWidth(pPlan, pIn);
    AddPrecision(pPlan, pIn);
    unsigned long long ullValue = Read64(pIn);
    switch (ReadBelow(pIn, 5)) {
    case 1:
        AddBoth(pPlan, L"h");
        AddArg(pPlan, kInt, ullValue);
        break;
    case 2:
        AddBoth(pPlan, L"l");
        AddArg(pPlan, kLong, ullValue);
        break;
    case 3:
        AddBoth(pPlan, L"ll");
        AddArg(pPlan, kLongLong, ullValue);
        break;
    case 4:
        pPlan->strOurs += L"I64";
        pPlan->strLibc += L"ll";
        AddArg(pPlan, kLongLong, ullValue);
        break;
    default:
        AddArg(pPlan, kInt, ullValue);
        break;
    }
    AddBoth(pPlan, std::wstring(1, wcConversion));
}

// Ours prints the address as 16 upper-case digits without a prefix and
// keeps only '-' and the width: the C library's "%.16lX" of the same value.
void AddPointer(PLAN* pPlan, INPUT_READER* pIn) {
    AddBoth(pPlan, L"%");
    AddFlags(pPlan, pIn, L"-");
    AddWidth(pPlan, pIn);
    pPlan->strOurs += L"p";
    pPlan->strLibc += L".16lX";
    AddArg(pPlan, kPointer, Read64(pIn));
}

void AddLiteral(PLAN* pPlan, INPUT_READER* pIn) {
    size_t cchLength = 1 + ReadBelow(pIn, 8);
    for (size_t i = 0; i < cchLength; i++) {
        AddBoth(pPlan, std::wstring(1, ReadChar(pIn)));
    }
}

void BuildPlan(PLAN* pPlan, INPUT_READER* pIn) {
    pPlan->cArgs = 0;
    for (size_t i = 0; i < kMaxArgs; i++) {
        pPlan->rgpCut[i] = nullptr;
    }
    pPlan->ullCapacity = Read64(pIn) >> 32;
    size_t cPieces = ReadBelow(pIn, kMaxPieces + 1);
    for (size_t i = 0; i < cPieces; i++) {
        unsigned uPiece = ReadBelow(pIn, 6);
        if (uPiece >= 1 && uPiece <= 4 && !RoomForConversion(pPlan)) {
            uPiece = 0;
        }
        switch (uPiece) {
        case 1:
            AddString(pPlan, pIn);
            break;
        case 2:
            AddChar(pPlan, pIn);
            break;
        case 3:
            AddInteger(pPlan, pIn);
            break;
        case 4:
            AddPointer(pPlan, pIn);
            break;
        case 5:
            AddBoth(pPlan, L"%%");
            break;
        default:
            AddLiteral(pPlan, pIn);
            break;
        }
    }
    // A malformed conversion at the very end, after every argument: ours
    // must treat it like a text that does not fit.
    pPlan->fBadTail = ReadBelow(pIn, 8) == 7;
    if (pPlan->fBadTail) {
        const wchar_t* const kTails[] = {L"%",  L"%q",   L"%-",  L"%5",
                                         L"%.", L"%lls", L"%hp", L"%99999999999d"};
        pPlan->strOurs += kTails[ReadBelow(pIn, 8)];
    }
}

void FreePlan(PLAN* pPlan) {
    for (size_t i = 0; i < kMaxArgs; i++) {
        free(pPlan->rgpCut[i]);
    }
}

int LibcFormat(wchar_t* lpOut, size_t cchOut, const wchar_t* lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    int n = vswprintf(lpOut, cchOut, lpszFormat, args);
    va_end(args);
    return n;
}

// What the C library takes in place of each of our arguments.
template <typename T> T ForLibc(T value) {
    return value;
}

unsigned long ForLibc(void* pAddress) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pAddress));
}

void Fail() {
    __builtin_trap();
}

template <typename... Args>
void CheckCapacity(const PLAN& plan, const wchar_t* lpszExpected, size_t cchText,
                   unsigned long long ullCapacity, Args... args) {
    bool fAccepted = ullCapacity >= 1 && ullCapacity <= kMaxCapacity;
    // A malformed format puts the terminator in the last slot, so the
    // capacity must be real; for a well-formed one the formatter writes no
    // more than the text and its terminator, and a block that holds them
    // stands in for a larger capacity.
    if (fAccepted && plan.fBadTail) {
        ullCapacity = 1 + ullCapacity % (cchText + kGuardSlots);
    }
    size_t cchBlock = fAccepted ? static_cast<size_t>(ullCapacity) : 0;
    if (!plan.fBadTail && cchBlock > cchText + 1) {
        cchBlock = cchText + 1;
    }
    size_t cSlots = cchBlock + kGuardSlots;
    wchar_t* pBuffer = static_cast<wchar_t*>(malloc(cSlots * sizeof(wchar_t)));
    for (size_t i = 0; i < cSlots; i++) {
        pBuffer[i] = kGuard;
    }
    HRESULT hr =
        FormatBoundedW(pBuffer, static_cast<DWORD>(ullCapacity), plan.strOurs.c_str(), args...);
    size_t iTerminator = 0;
    if (!fAccepted) {
        if (hr != kInvalidArg) {
            Fail();
        }
        iTerminator = SIZE_MAX;
    } else {
        size_t cchRoom = static_cast<size_t>(ullCapacity) - 1;
        bool fFits = !plan.fBadTail && cchText <= cchRoom;
        if (hr != (fFits ? S_OK : kInsufficientBuffer)) {
            Fail();
        }
        size_t cchWritten = cchText < cchRoom ? cchText : cchRoom;
        if (wmemcmp(pBuffer, lpszExpected, cchWritten) != 0) {
            Fail();
        }
        // Whole: terminated right after the text; cut or malformed: in the
        // last slot, with nothing written between.
        iTerminator = fFits ? cchText : cchRoom;
        if (pBuffer[iTerminator] != L'\0') {
            Fail();
        }
        for (size_t i = cchWritten; i < iTerminator; i++) {
            if (pBuffer[i] != kGuard) {
                Fail();
            }
        }
    }
    for (size_t i = iTerminator + 1; i < cSlots; i++) {
        if (pBuffer[i] != kGuard) {
            Fail();
        }
    }
    free(pBuffer);
}

template <typename... Args> void CheckAll(const PLAN& plan, Args... args) {
    static wchar_t szExpected[kMaxText];
    int n = LibcFormat(szExpected, kMaxText, plan.strLibc.c_str(), ForLibc(args)...);
    // Every generated format is one the C library accepts.
    if (n < 0) {
        Fail();
    }
    size_t cchText = static_cast<size_t>(n);
    for (size_t cch = 0; cch <= cchText + 1; cch++) {
        CheckCapacity(plan, szExpected, cchText, cch, args...);
    }
    CheckCapacity(plan, szExpected, cchText, plan.ullCapacity, args...);
}

// The arguments' types are only known at run time; each list of up to
// kMaxArgs types gets its own instance, so both formatters read every
// argument with the type it was passed with.
template <typename... Args> void Dispatch(const PLAN& plan, size_t iArg, Args... args) {
    if (iArg == plan.cArgs) {
        CheckAll(plan, args...);
        return;
    }
    if constexpr (sizeof...(Args) < kMaxArgs) {
        unsigned long long ullValue = plan.rgValues[iArg];
        switch (plan.rgKinds[iArg]) {
        case kInt:
            Dispatch(plan, iArg + 1, args..., static_cast<int>(ullValue));
            break;
        case kLong:
            Dispatch(plan, iArg + 1, args..., static_cast<long>(ullValue));
            break;
        case kLongLong:
            Dispatch(plan, iArg + 1, args..., static_cast<long long>(ullValue));
            break;
        case kWide: {
            const wchar_t* lpszText = plan.rgpCut[iArg] != nullptr
                                          ? static_cast<const wchar_t*>(plan.rgpCut[iArg])
                                          : plan.rgWide[iArg].c_str();
            Dispatch(plan, iArg + 1, args..., lpszText);
            break;
        }
        case kNarrow: {
            const char* lpszText = plan.rgpCut[iArg] != nullptr
                                       ? static_cast<const char*>(plan.rgpCut[iArg])
                                       : plan.rgNarrow[iArg].c_str();
            Dispatch(plan, iArg + 1, args..., lpszText);
            break;
        }
        case kPointer: {
            // An address only printed, never followed.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            void* pAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(ullValue));
            Dispatch(plan, iArg + 1, args..., pAddress);
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv) {
    (void)pArgc;
    (void)pArgv;
    // Narrow arguments are UTF-8, as in the launcher's usual locale.
    setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
    INPUT_READER in = {pData, cbData};
    PLAN plan;
    BuildPlan(&plan, &in);
    Dispatch(plan, 0);
    FreePlan(&plan);
    return 0;
}
