// The command-line splitting rules, row by row, and the quoting helper as
// their inverse on pseudo-random argument vectors.
#include "platform/posix/command_line.h"
#include "support/check.h"
#include "support/quote_argument.h"

#include <stdint.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace {

const int kMaxExpected = 6;

struct SplitCase {
    const char* lpszName;
    const wchar_t* lpszCommandLine;
    // The expected arguments, ended by the first null.
    const wchar_t* rgExpected[kMaxExpected + 1];
};

const SplitCase g_rgSplitCases[] = {
    {"empty", L"", {nullptr}},
    {"blanks only", L"  \t \t ", {nullptr}},
    {"spaces separate", L"p a b", {L"p", L"a", L"b"}},
    {"runs of blanks and tabs", L" \t p\t\ta  \t b \t", {L"p", L"a", L"b"}},
    {"only space and tab separate", L"p a\nb\rc\vd", {L"p", L"a\nb\rc\vd"}},
    {"quotes in mid-word", L"p a\"b c\"d e", {L"p", L"ab cd", L"e"}},
    {"quoted blanks kept", L"p \" a\tb \"", {L"p", L" a\tb "}},
    {"adjacent quoted parts join", L"p \"a\"\"b\"", {L"p", L"ab"}},
    {"empty quoted arguments", L"p \"\" a \"\"", {L"p", L"", L"a", L""}},
    {"1 backslash before quote", L"p a\\\"b c", {L"p", L"a\"b", L"c"}},
    {"2 backslashes before quote", L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
    {"3 backslashes before quote", L"p a\\\\\\\"b c", {L"p", L"a\\\"b", L"c"}},
    {"4 backslashes before quote", L"p a\\\\\\\\\"b c\"", {L"p", L"a\\\\b c"}},
    {"5 backslashes before quote", L"p a\\\\\\\\\\\"b c", {L"p", L"a\\\\\"b", L"c"}},
    {"backslashes without quote are literal", L"p a\\\\b \\c\\", {L"p", L"a\\\\b", L"\\c\\"}},
    {"trailing backslashes", L"p a\\\\ b\\", {L"p", L"a\\\\", L"b\\"}},
    {"doubled backslashes before closing quote", L"p \"a b\\\\\" c", {L"p", L"a b\\", L"c"}},
    {"escaped closing quote leaves it open", L"p \"a\\\" b", {L"p", L"a\" b"}},
    {"unterminated quote runs to the end", L"p \"a  b\t", {L"p", L"a  b\t"}},
    {"lone quote", L"p \"", {L"p", L""}},
    {"quoted program name",
     L"\"C:\\Program Files\\x.exe\" -a",
     {L"C:\\Program Files\\x.exe", L"-a"}},
    {"program name takes no backslash escape", L"C:\\a\\\"b c\" d", {L"C:\\a\\b c", L"d"}},
    {"program name keeps backslashes before quote", L"\"C:\\d\\\\\" x", {L"C:\\d\\\\", L"x"}},
    {"program name quotes in mid-word", L"a\"b c\"d e", {L"ab cd", L"e"}},
    {"empty program name", L"\"\" a", {L"", L"a"}},
    {"unterminated quote in program name", L"\"a b", {L"a b"}},
    {"rules after program name", L"C:\\x\\ \\\"", {L"C:\\x\\", L"\""}},
    {"non-ASCII",
     L"pr\u00f6g \u00e9t\u00e9 \"\u65e5 \u672c\" \U0001F600",
     {L"pr\u00f6g", L"\u00e9t\u00e9", L"\u65e5 \u672c", L"\U0001F600"}},
    {"escaped bytes pass through", L"p \xDC80\xDCFF", {L"p", L"\xDC80\xDCFF"}},
};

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

void TestSplitNullIsEmpty() {
    int nArgs = -1;
    LPWSTR* rgArgv = SplitCommandLineW(nullptr, &nArgs);
    CHECK(rgArgv != nullptr);
    CHECK(nArgs == 0);
    if (rgArgv != nullptr) {
        CHECK(rgArgv[0] == nullptr);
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
        {"split of null is empty", TestSplitNullIsEmpty},
        {"quote table", TestQuoteTable},
        {"quote then split round trip", TestRoundTrip},
    };
    return RunTestCases(rgCases, sizeof rgCases / sizeof rgCases[0]);
}
