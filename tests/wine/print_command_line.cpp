// Tells on standard error how it was started, one line each: the width of
// its pointers in bits (32, or 64 where built for x86-64), the command line
// GetCommandLineW gives it, the number of arguments and each argument as
// the start-up code split them; text as UTF-16 code units in hexadecimal,
// so that nothing is lost to a code page on the way back. Standard error,
// so that a launcher's narration on standard output stays apart from it;
// in one write, so that it stays whole.
#include <windows.h>

#include <stdio.h>

#include <string>

namespace {

void AppendUnits(std::string* pstr, const wchar_t* lpsz) {
    for (const wchar_t* p = lpsz; *p != 0; p++) {
        char szUnit[8];
        snprintf(szUnit, sizeof szUnit, "%04X", static_cast<unsigned int>(*p));
        *pstr += szUnit;
    }
    *pstr += "\n";
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::string str = std::to_string(sizeof(void*) * 8) + "\n";
    AppendUnits(&str, GetCommandLineW());
    str += std::to_string(argc) + "\n";
    for (int i = 0; i < argc; i++) {
        AppendUnits(&str, argv[i]);
    }
    DWORD cbWritten = 0;
    if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), str.data(), static_cast<DWORD>(str.size()),
                   &cbWritten, NULL) ||
        cbWritten != str.size()) {
        return 1;
    }
    return 0;
}
