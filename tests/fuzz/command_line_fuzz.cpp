// Fuzzes the command-line splitting. Each input is used twice:
//   - as the bytes of the launcher's argument: turned into wide text the way
//     the start-up does, split, each argument turned back into the bytes the
//     child gets; the arguments are then quoted, joined and split again and
//     must come back unchanged; a line that starts with a blank must split
//     into an empty program name and the arguments the same line gives
//     after a name;
//   - as the recipe for an argument vector drawn mostly from spaces, tabs,
//     double quotes and backslashes, which must survive quoting, joining and
//     splitting.
// Texts live in heap blocks of their exact size, so a read past a
// terminator shows to AddressSanitizer.
#include "platform/posix/command_line.h"
#include "platform/posix/text_conversion.h"
#include "support/quote_argument.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const size_t kMaxVectorArgs = 64;
const size_t kMaxArgLength = 64;

void Fail() {
    __builtin_trap();
}

// Splits a copy of the text in a block of its exact size.
std::vector<std::wstring> Split(const std::wstring& strCommandLine) {
    size_t cchBlock = strCommandLine.size() + 1;
    wchar_t* lpszCopy = static_cast<wchar_t*>(malloc(cchBlock * sizeof(wchar_t)));
    wmemcpy(lpszCopy, strCommandLine.c_str(), cchBlock);
    int nArgs = -1;
    LPWSTR* rgArgv = SplitCommandLineW(lpszCopy, &nArgs);
    if (rgArgv == nullptr || nArgs < 0 || rgArgv[nArgs] != nullptr) {
        Fail();
    }
    std::vector<std::wstring> vArgs;
    size_t cchTotal = 0;
    for (int i = 0; i < nArgs; i++) {
        vArgs.emplace_back(rgArgv[i]);
        cchTotal += vArgs.back().size();
    }
    // Splitting only ever drops characters.
    if (cchTotal > strCommandLine.size()) {
        Fail();
    }
    free(rgArgv);
    free(lpszCopy);
    return vArgs;
}

std::wstring Join(const std::vector<std::wstring>& vArgs) {
    std::wstring strJoined;
    for (size_t i = 0; i < vArgs.size(); i++) {
        if (i > 0) {
            strJoined += L' ';
        }
        strJoined += QuoteArgumentW(vArgs[i], i == 0);
    }
    return strJoined;
}

void CheckRoundTrip(const std::vector<std::wstring>& vArgs) {
    if (Split(Join(vArgs)) != vArgs) {
        Fail();
    }
}

// The launcher's own path: bytes to wide text, split, back to bytes.
void CheckBytes(const uint8_t* pData, size_t cbData) {
    std::string strBytes(reinterpret_cast<const char*>(pData), cbData);
    // The kernel passes no byte 0 inside an argument.
    strBytes.resize(strlen(strBytes.c_str()));
    LPWSTR lpszWide = BytesToWideEscaped(strBytes.c_str());
    if (lpszWide == nullptr) {
        Fail();
    }
    char* lpszBack = WideToBytesEscaped(lpszWide);
    // Every byte, valid text or not, comes back as it was.
    if (lpszBack == nullptr || strBytes != lpszBack) {
        Fail();
    }
    free(lpszBack);
    std::vector<std::wstring> vArgs = Split(lpszWide);
    // Every line has a program name, up to its first blank.
    if (vArgs.empty()) {
        Fail();
    }
    if (lpszWide[0] == L' ' || lpszWide[0] == L'\t') {
        std::vector<std::wstring> vNamed = Split(std::wstring(L"p") + lpszWide);
        if (!vArgs[0].empty() || vNamed.size() != vArgs.size() ||
            !std::equal(vArgs.begin() + 1, vArgs.end(), vNamed.begin() + 1)) {
            Fail();
        }
    }
    free(lpszWide);
    for (const std::wstring& strArg : vArgs) {
        char* lpszArg = WideToBytesEscaped(strArg.c_str());
        if (lpszArg == nullptr) {
            Fail();
        }
        free(lpszArg);
    }
    // A program name never keeps a double quote, so every split vector has
    // a spelling that gives it back.
    CheckRoundTrip(vArgs);
}

// Mostly the characters that have a meaning of their own in a command line.
const wchar_t kWeighted[] = {L' ', L' ', L' ',   L'\t',  L'\t',  L'\t', L'"',
                             L'"', L'"', L'"',   L'\\',  L'\\',  L'\\', L'\\',
                             L'a', L'b', 0x00E9, 0x65E5, 0xDC80, L'\n'};

// The input's bytes one by one, then zeros.
unsigned NextByte(const uint8_t* pData, size_t cbData, size_t* piByte) {
    return *piByte < cbData ? pData[(*piByte)++] : 0;
}

void CheckVector(const uint8_t* pData, size_t cbData) {
    size_t iByte = 0;
    std::vector<std::wstring> vArgs(1 + NextByte(pData, cbData, &iByte) % kMaxVectorArgs);
    for (size_t i = 0; i < vArgs.size(); i++) {
        size_t cchLength = NextByte(pData, cbData, &iByte) % (kMaxArgLength + 1);
        for (size_t j = 0; j < cchLength; j++) {
            wchar_t wc = kWeighted[NextByte(pData, cbData, &iByte) %
                                   (sizeof kWeighted / sizeof kWeighted[0])];
            // A program name with a double quote has no spelling at all.
            if (i == 0 && wc == L'"') {
                continue;
            }
            vArgs[i] += wc;
        }
    }
    CheckRoundTrip(vArgs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
    CheckBytes(pData, cbData);
    CheckVector(pData, cbData);
    return 0;
}
