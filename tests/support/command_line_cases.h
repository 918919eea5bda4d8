// Command lines and the arguments the platform's start-up code splits them
// into. Our own splitting is held to this table, and the same table is
// given to the real Windows start-up code under Wine.
#ifndef LAUNCHER_TESTS_SUPPORT_COMMAND_LINE_CASES_H
#define LAUNCHER_TESTS_SUPPORT_COMMAND_LINE_CASES_H

#include <wchar.h>

namespace {

const int kMaxExpected = 6;

struct SplitCase {
    const char* lpszName;
    const wchar_t* lpszCommandLine;
    // The expected arguments, ended by the first null.
    const wchar_t* rgExpected[kMaxExpected + 1];
    // The row is about finding the program: on Windows CreateProcess does
    // that (a quote ends the name, no backslash escapes), while the child's
    // runtime splits its own argv[0] its own way (Wine's msvcrt escapes
    // backslashes there, Microsoft's does not), so such rows are not held
    // to a Windows child's argv[0].
    bool bFindsTheProgram = false;
    // The row is about the line's first character: after another program's
    // name, as a test that starts a child puts it, it means something else.
    bool bStartsTheLine = false;
};

const SplitCase g_rgSplitCases[] = {
    // The program name is the text up to the first blank: a line that
    // starts with one has an empty name, and every line has a name. (For
    // an empty line a Windows runtime gives its own program's path, as
    // there a program was started some other way.)
    {"empty", L"", {L""}, true, true},
    {"blanks only", L"  \t \t ", {L""}, false, true},
    {"leading blank, empty program name", L" \t p a", {L"", L"p", L"a"}, false, true},
    {"leading and trailing spaces", L"  aa  bb  ", {L"", L"aa", L"bb"}, false, true},
    {"leading and trailing tabs", L"\t\taa\t\tbb\t\t", {L"", L"aa", L"bb"}, false, true},
    {"leading blank, then quotes in mid-word",
     L" \"arg\"one argtwo",
     {L"", L"argone", L"argtwo"},
     false,
     true},
    {"spaces separate", L"p a b", {L"p", L"a", L"b"}},
    {"runs of blanks and tabs", L"p\t\ta  \t b \t", {L"p", L"a", L"b"}},
    {"only space and tab separate", L"p a\nb\rc\vd", {L"p", L"a\nb\rc\vd"}},
    {"quotes in mid-word", L"p a\"b c\"d e", {L"p", L"ab cd", L"e"}},
    {"quoted blanks kept", L"p \" a\tb \"", {L"p", L" a\tb "}},
    {"adjacent quoted parts join", L"p \"a\"b\"c\"", {L"p", L"abc"}},
    {"doubled quote inside quotes", L"p \"a\"\"b c\" d", {L"p", L"a\"b c", L"d"}},
    {"doubled quote then closing quote", L"p \"a\"\"\"b c", {L"p", L"a\"b", L"c"}},
    {"tripled quote", L"p \"\"\" x", {L"p", L"\" x"}},
    {"doubled quote outside quotes is empty", L"p a\"\"b c", {L"p", L"ab", L"c"}},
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
    {"program name takes no backslash escape", L"C:\\a\\\"b c\" d", {L"C:\\a\\b c", L"d"}, true},
    {"program name keeps backslashes before quote", L"\"C:\\d\\\\\" x", {L"C:\\d\\\\", L"x"}, true},
    {"program name quotes in mid-word", L"a\"b c\"d e", {L"ab cd", L"e"}},
    {"empty program name", L"\"\" a", {L"", L"a"}},
    {"unterminated quote in program name", L"\"a b", {L"a b"}},
    {"program name takes no doubled quote", L"\"a\"\"b c\" d", {L"ab c", L"d"}, true},
    {"rules after program name", L"C:\\x\\ \\\"", {L"C:\\x\\", L"\""}},
    {"non-ASCII",
     L"pr\u00f6g \u00e9t\u00e9 \"\u65e5 \u672c\" \U0001F600",
     {L"pr\u00f6g", L"\u00e9t\u00e9", L"\u65e5 \u672c", L"\U0001F600"}},
    {"escaped bytes pass through", L"p \xDC80\xDCFF", {L"p", L"\xDC80\xDCFF"}},
};

} // namespace

#endif
