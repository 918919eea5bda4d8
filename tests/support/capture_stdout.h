// Runs a piece of code with standard output sent to a temporary file and
// returns the bytes it wrote there.
#ifndef LAUNCHER_TESTS_SUPPORT_CAPTURE_STDOUT_H
#define LAUNCHER_TESTS_SUPPORT_CAPTURE_STDOUT_H

#include <string>

std::string CaptureStdout(void (*pfnRun)(void* pContext), void* pContext);

#endif
