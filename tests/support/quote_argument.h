// The inverse of the command-line splitting rules: quotes one argument so
// that splitting gives it back unchanged. Used by the splitting tests and
// the fuzzer to build command lines from arbitrary arguments.
#ifndef LAUNCHER_TESTS_SUPPORT_QUOTE_ARGUMENT_H
#define LAUNCHER_TESTS_SUPPORT_QUOTE_ARGUMENT_H

#include <string>

// bProgramName: the first token takes quotes but no backslash escapes.
std::wstring QuoteArgumentW(const std::wstring& strArgument, bool bProgramName);

#endif
