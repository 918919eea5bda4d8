// A minimal test harness shared by the unit tests of both targets: each
// test program lists its cases, runs them all and closes with the summary
// line "N passed, N failed", all on standard error: standard output is left
// to the code under test, whose wide output must not meet narrow writes.
#ifndef LAUNCHER_TESTS_SUPPORT_CHECK_H
#define LAUNCHER_TESTS_SUPPORT_CHECK_H

#include <stdio.h>

struct TestCase {
    const char* lpszName;
    void (*pfnRun)(void);
};

extern int g_nCheckFailures;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            g_nCheckFailures++;                                                                    \
            fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond);               \
        }                                                                                          \
    } while (0)

// CHECK with a note of which table row failed.
#define CHECK_CASE(cond, lpszCase)                                                                 \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            g_nCheckFailures++;                                                                    \
            fprintf(stderr, "%s:%d: CHECK failed: %s [case: %s]\n", __FILE__, __LINE__, #cond,     \
                    (lpszCase));                                                                   \
        }                                                                                          \
    } while (0)

// Runs every case, prints a line per failed case and the summary; returns
// the process exit status.
int RunTestCases(const TestCase* pCases, int nCases);

#endif
