// The command-line splitting rules, row by row, and the quoting helper as
// their inverse on pseudo-random argument vectors.
#include "platform/posix/command_line.h"
#include "support/check.h"
#include "support/command_line_cases.h"
#include "support/quote_argument.h"

#include <stdint.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace {

void TestSplitTable() {
    for (const SplitCase& c : g_rgSplitCases) {
        int nExpected = 0;
        while (nExpected < kMaxExpected && c.rgExpected[nExpected] != nullptr) {
            nExpected++;
        }
        int nArgs = -1;
        LPWSTR* rgArgv = SplitCommandLineW(c.lpszCommandLine, &nArgs);
        CHECK_CASE(rgArgv != nullptr, c.lpszName);
        if (rgArgv == nullptr) {
            continue;
        }
        CHECK_CASE(nArgs == nExpected, c.lpszName);
        CHECK_CASE(nArgs >= 0 && rgArgv[nArgs] == nullptr, c.lpszName);
        for (int i = 0; i < nArgs && i < nExpected; i++) {
            CHECK_CASE(wcscmp(rgArgv[i], c.rgExpected[i]) == 0, c.lpszName);
        }
        // One block: the vector and the texts go with this one free.
        free(rgArgv);
    }
}

// No command line reads as the empty one: one empty program name.
void TestSplitNullIsEmpty() {
    int nArgs = -1;
    LPWSTR* rgArgv = SplitCommandLineW(nullptr, &nArgs);
    CHECK(rgArgv != nullptr);
    CHECK(nArgs == 1);
    if (rgArgv != nullptr && nArgs == 1) {
        CHECK(rgArgv[0][0] == L'\0');
        CHECK(rgArgv[1] == nullptr);
    }
    free(rgArgv);
}

struct QuoteCase {
    const char* lpszName;
    const wchar_t* lpszArgument;
    bool bProgramName;
    const wchar_t* lpszQuoted;
};

// Only what needs it gets quoted: a plain word, backslashes included, is
// left as it is.
const QuoteCase g_rgQuoteCases[] = {
    {"plain word", L"a\\b\\", false, L"a\\b\\"},
    {"empty", L"", false, L"\"\""},
    {"blank", L"a b", false, L"\"a b\""},
    {"tab", L"a\tb", false, L"\"a\tb\""},
    {"quote", L"a\"b", false, L"\"a\\\"b\""},
    {"backslashes before quote", L"a\\\\\"b", false, L"\"a\\\\\\\\\\\"b\""},
    {"backslashes before closing quote", L"a b\\\\", false, L"\"a b\\\\\\\\\""},
    {"program name plain", L"C:\\x\\", true, L"C:\\x\\"},
    {"program name empty", L"", true, L"\"\""},
    {"program name with blank", L"C:\\a b\\", true, L"\"C:\\a b\\\""},
};

void TestQuoteTable() {
    for (const QuoteCase& c : g_rgQuoteCases) {
        CHECK_CASE(QuoteArgumentW(c.lpszArgument, c.bProgramName) == c.lpszQuoted, c.lpszName);
    }
}

// A small fixed-seed generator of our own, so every run sees the same
// vectors whatever the C library.
// Prints wide text as ASCII, escaping the rest, so a failure shows in any
// locale.
void PrintEscaped(const std::wstring& str) {
    for (wchar_t wc : str) {
        if (wc >= 0x20 && wc < 0x7F) {
            fputc(static_cast<int>(wc), stdout);
        } else {
            fprintf(stdout, "\\x{%lx}", static_cast<unsigned long>(wc));
        }
    }
}

uint32_t NextRandom(uint32_t* pState) {
    uint32_t x = *pState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *pState = x;
    return x;
}

std::wstring RandomArgument(uint32_t* pState, bool bProgramName) {
    // Weighted toward the characters the rules treat specially.
    static const wchar_t rgAlphabet[] = {L' ',  L' ',  L'\t',     L'"',     L'"', L'"',
                                         L'\\', L'\\', L'\\',     L'\\',    L'a', L'b',
                                         L'\n', L'\'', L'\u00e9', L'\xDC80'};
    const size_t cAlphabet = sizeof rgAlphabet / sizeof rgAlphabet[0];
    size_t cch = NextRandom(pState) % 9;
    std::wstring str;
    while (str.size() < cch) {
        wchar_t wc = rgAlphabet[NextRandom(pState) % cAlphabet];
        // A quote cannot be spelt in a program name.
        if (bProgramName && wc == L'"') {
            continue;
        }
        str += wc;
    }
    return str;
}

void TestRoundTrip() {
    uint32_t nState = 0x2545F491u;
    int nMismatches = 0;
    for (int iIteration = 0; iIteration < 5000; iIteration++) {
        std::vector<std::wstring> rgArguments;
        size_t cArguments = 1 + NextRandom(&nState) % 6;
        for (size_t i = 0; i < cArguments; i++) {
            rgArguments.push_back(RandomArgument(&nState, i == 0));
        }
        std::wstring strCommandLine;
        for (size_t i = 0; i < cArguments; i++) {
            if (i > 0) {
                strCommandLine += L' ';
            }
            strCommandLine += QuoteArgumentW(rgArguments[i], i == 0);
        }

        int nArgs = -1;
        LPWSTR* rgArgv = SplitCommandLineW(strCommandLine.c_str(), &nArgs);
        bool bSame =
            rgArgv != nullptr && nArgs == static_cast<int>(cArguments) && rgArgv[nArgs] == nullptr;
        for (size_t i = 0; bSame && i < cArguments; i++) {
            bSame = rgArguments[i] == rgArgv[i];
        }
        free(rgArgv);
        if (!bSame && nMismatches++ < 5) {
            fprintf(stdout, "round trip failed at iteration %d: [", iIteration);
            PrintEscaped(strCommandLine);
            fprintf(stdout, "]\n");
        }
    }
    CHECK(nMismatches == 0);
}

} // namespace

int main() {
    static const TestCase rgCases[] = {
        {"split table", TestSplitTable},
        {"split of null is the empty line", TestSplitNullIsEmpty},
        {"quote table", TestQuoteTable},
        {"quote then split round trip", TestRoundTrip},
    };
    return RunTestCases(rgCases, sizeof rgCases / sizeof rgCases[0]);
}
