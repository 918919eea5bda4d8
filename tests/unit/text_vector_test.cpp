// The vector conversion: every entry converted in order behind a null
// terminator, and nothing left allocated when an entry cannot be had.
#include "platform/posix/text_vector.h"
#include "support/check.h"

#include <string.h>

namespace {

// A converter that copies its text, failing at one chosen call.
int g_nCallsLeft = 0;

char* CopyOrFail(const char* lpszText) {
    if (g_nCallsLeft-- == 0) {
        return nullptr;
    }
    return strdup(lpszText);
}

void TestConversionTable() {
    const char* rgTexts[] = {"first", "", "third entry"};
    struct {
        const char* lpszName;
        size_t cEntries;
        // The call that fails, or -1 for none.
        int nFailingCall;
    } rgCases[] = {
        {"no entries", 0, -1},        {"every entry", 3, -1},     {"first entry fails", 3, 0},
        {"middle entry fails", 3, 1}, {"last entry fails", 3, 2},
    };
    for (const auto& c : rgCases) {
        g_nCallsLeft = c.nFailingCall;
        char** rgCopies = ConvertTextVector(const_cast<char**>(rgTexts), c.cEntries, CopyOrFail);
        if (c.nFailingCall >= 0) {
            // Whatever was converted before the failure is freed: the
            // sanitizer build's leak check sees it otherwise.
            CHECK_CASE(rgCopies == nullptr, c.lpszName);
            continue;
        }
        CHECK_CASE(rgCopies != nullptr, c.lpszName);
        if (rgCopies == nullptr) {
            continue;
        }
        for (size_t i = 0; i < c.cEntries; i++) {
            CHECK_CASE(strcmp(rgCopies[i], rgTexts[i]) == 0, c.lpszName);
            CHECK_CASE(rgCopies[i] != rgTexts[i], c.lpszName);
        }
        CHECK_CASE(rgCopies[c.cEntries] == nullptr, c.lpszName);
        FreeTextVector(rgCopies, c.cEntries);
    }
    // Freeing no vector is nothing.
    FreeTextVector(static_cast<char**>(nullptr), 3);
}

const TestCase g_rgCases[] = {
    {"conversion table", TestConversionTable},
};

} // namespace

int main() {
    return RunTestCases(g_rgCases, sizeof g_rgCases / sizeof g_rgCases[0]);
}
