// The test harness: runs each case and tallies its checks and skips.
#include "check.h"

int g_nChecksRun = 0;
int g_nCheckFailures = 0;

namespace {

int g_nSkips = 0;

} // namespace

void SkipCheck(const char* lpszRow, const char* lpszReason) {
    g_nSkips++;
    if (lpszRow != nullptr) {
        fprintf(stderr, "skipped [case: %s]: %s\n", lpszRow, lpszReason);
    } else {
        fprintf(stderr, "skipped: %s\n", lpszReason);
    }
}

int RunTestCases(const TestCase* pCases, int nCases) {
    int nPassed = 0;
    int nFailed = 0;
    int nSkipped = 0;
    for (int i = 0; i < nCases; i++) {
        int nFailuresBefore = g_nCheckFailures;
        int nChecksBefore = g_nChecksRun;
        int nSkipsBefore = g_nSkips;
        pCases[i].pfnRun();
        bool bChecked = g_nChecksRun > nChecksBefore;
        bool bSkipped = g_nSkips > nSkipsBefore;
        if (g_nCheckFailures > nFailuresBefore) {
            nFailed++;
            fprintf(stderr, "FAIL %s\n", pCases[i].lpszName);
        } else if (!bChecked && !bSkipped) {
            // A case that checked nothing shows nothing.
            nFailed++;
            fprintf(stderr, "FAIL %s: no check ran\n", pCases[i].lpszName);
        } else if (!bChecked) {
            nSkipped++;
            fprintf(stderr, "skip %s\n", pCases[i].lpszName);
        } else {
            nPassed++;
            fprintf(stderr, "ok   %s%s\n", pCases[i].lpszName, bSkipped ? " (rows skipped)" : "");
        }
    }
    fprintf(stderr, "%d passed, %d failed, %d skipped\n", nPassed, nFailed, nSkipped);
    fflush(stderr);
    return nFailed == 0 ? 0 : 1;
}
