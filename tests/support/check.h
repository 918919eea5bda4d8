// A minimal test harness shared by the unit tests of both targets: each
// test program lists its cases, runs them all and closes with the summary
// line "N passed, N failed, N skipped", all on standard error: standard
// output is left to the code under test, whose wide output must not meet
// narrow writes.
#ifndef LAUNCHER_TESTS_SUPPORT_CHECK_H
#define LAUNCHER_TESTS_SUPPORT_CHECK_H

#include <stdio.h>

struct TestCase {
    const char* lpszName;
    void (*pfnRun)(void);
};

extern int g_nChecksRun;
extern int g_nCheckFailures;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        g_nChecksRun++;                                                                            \
        if (!(cond)) {                                                                             \
            g_nCheckFailures++;                                                                    \
            fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond);               \
        }                                                                                          \
    } while (0)

// CHECK with a note of which table row failed.
#define CHECK_CASE(cond, lpszCase)                                                                 \
    do {                                                                                           \
        g_nChecksRun++;                                                                            \
        if (!(cond)) {                                                                             \
            g_nCheckFailures++;                                                                    \
            fprintf(stderr, "%s:%d: CHECK failed: %s [case: %s]\n", __FILE__, __LINE__, #cond,     \
                    (lpszCase));                                                                   \
        }                                                                                          \
    } while (0)

// Notes that a case, or one row of its table (lpszRow, or null for the
// whole case), cannot run here and why; the line is printed at once.
void SkipCheck(const char* lpszRow, const char* lpszReason);

// Runs every case and prints a line for each: "ok", "FAIL" (a failed
// check, or no check run and nothing skipped), or "skip" (nothing checked,
// something skipped); then the summary. Returns the process exit status:
// 0 unless a case failed.
int RunTestCases(const TestCase* pCases, int nCases);

#endif
