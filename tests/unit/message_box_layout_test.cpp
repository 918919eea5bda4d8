// The console box's layout: the framed text for each kind of text, frame
// and terminal width, row by row, and that every row is as wide as the
// frame and fits the terminal, down to a terminal of one column; the plain
// form where the terminal is too narrow or too short for the frame.
#include "platform/posix/message_box_layout.h"
#include "support/check.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

struct LayoutCase {
    const char* lpszName;
    const wchar_t* lpszText;
    const wchar_t* lpszCaption;
    const BOX_FRAME* pFrame;
    size_t cTerminalColumns; // 0: unknown
    const wchar_t* lpszExpected;
};

// The same box for "Hello" whatever breaks it ends with or how wide a
// terminal it is on.
const wchar_t kHelloBox[] = L"+- Error --+\n"
                            L"|          |\n"
                            L"|  Hello   |\n"
                            L"|          |\n"
                            L"|  [ OK ]  |\n"
                            L"+----------+\n";

const LayoutCase kLayoutCases[] = {
    {"one line", L"Hello", L"Error", &g_AsciiFrame, 0, kHelloBox},
    {"trailing line break", L"Hello\n", L"Error", &g_AsciiFrame, 0, kHelloBox},
    {"trailing CR LF", L"Hello\r\n", L"Error", &g_AsciiFrame, 0, kHelloBox},
    {"terminal wider than the box", L"Hello", L"Error", &g_AsciiFrame, 80, kHelloBox},
    {"terminal as wide as the box", L"Hello", L"Error", &g_AsciiFrame, 12, kHelloBox},
    {"several lines, each break kind", L"one\ntwo lines\r\nend\rx", L"Error", &g_AsciiFrame, 0,
     L"+- Error -----+\n"
     L"|             |\n"
     L"|  one        |\n"
     L"|  two lines  |\n"
     L"|  end        |\n"
     L"|  x          |\n"
     L"|             |\n"
     L"|   [ OK ]    |\n"
     L"+-------------+\n"},
    {"empty line inside", L"one\n\ntwo", L"Error", &g_AsciiFrame, 0,
     L"+- Error --+\n"
     L"|          |\n"
     L"|  one     |\n"
     L"|          |\n"
     L"|  two     |\n"
     L"|          |\n"
     L"|  [ OK ]  |\n"
     L"+----------+\n"},
    {"empty text", L"", L"Error", &g_AsciiFrame, 0,
     L"+- Error --+\n"
     L"|          |\n"
     L"|          |\n"
     L"|          |\n"
     L"|  [ OK ]  |\n"
     L"+----------+\n"},
    {"no caption", L"Hello", L"", &g_AsciiFrame, 0,
     L"+----------+\n"
     L"|          |\n"
     L"|  Hello   |\n"
     L"|          |\n"
     L"|  [ OK ]  |\n"
     L"+----------+\n"},
    {"caption wider than the text", L"Hi", L"A long caption", &g_AsciiFrame, 0,
     L"+- A long caption -+\n"
     L"|                  |\n"
     L"|  Hi              |\n"
     L"|                  |\n"
     L"|      [ OK ]      |\n"
     L"+------------------+\n"},
    {"line-drawing frame", L"Hello", L"Error", &g_LineDrawingFrame, 0,
     L"\x250C\x2500 Error \x2500\x2500\x2510\n"
     L"\x2502          \x2502\n"
     L"\x2502  Hello   \x2502\n"
     L"\x2502          \x2502\n"
     L"\x2502  [ OK ]  \x2502\n"
     L"\x2514\x2500\x2500\x2500\x2500\x2500\x2500\x2500\x2500\x2500\x2500\x2518\n"},
    // Each takes two columns: the text is 14 wide in 7 code units.
    {"wide characters", L"\x65E5\x672C\x8A9E\x30C6\x30AD\x30B9\x30C8", L"Error", &g_AsciiFrame, 0,
     L"+- Error ----------+\n"
     L"|                  |\n"
     L"|  \x65E5\x672C\x8A9E\x30C6\x30AD\x30B9\x30C8  |\n"
     L"|                  |\n"
     L"|      [ OK ]      |\n"
     L"+------------------+\n"},
    // The combining accent takes no column: 12 columns in 13 code units.
    {"zero-width character", L"Cafe\x0301 au lait", L"Error", &g_AsciiFrame, 0,
     L"+- Error --------+\n"
     L"|                |\n"
     L"|  Cafe\x0301 au lait  |\n"
     L"|                |\n"
     L"|     [ OK ]     |\n"
     L"+----------------+\n"},
    // A tab would move the border, so it shows as '?'; an escaped byte
    // stays itself, in one column.
    {"control character and escaped bytes", L"a\tb\xDCFF\xDC80z", L"Error", &g_AsciiFrame, 0,
     L"+- Error --+\n"
     L"|          |\n"
     L"|  a?b\xDCFF\xDC80z  |\n"
     L"|          |\n"
     L"|  [ OK ]  |\n"
     L"+----------+\n"},
    // 16 columns leave 10 for the text: broken at the blanks.
    {"narrow terminal, words", L"The quick brown fox jumps", L"Error", &g_AsciiFrame, 16,
     L"+- Error -----+\n"
     L"|             |\n"
     L"|  The quick  |\n"
     L"|  brown fox  |\n"
     L"|  jumps      |\n"
     L"|             |\n"
     L"|   [ OK ]    |\n"
     L"+-------------+\n"},
    {"narrow terminal, a word across the edge", L"ab cd efghij", L"Error", &g_AsciiFrame, 16,
     L"+- Error --+\n"
     L"|          |\n"
     L"|  ab cd   |\n"
     L"|  efghij  |\n"
     L"|          |\n"
     L"|  [ OK ]  |\n"
     L"+----------+\n"},
    {"narrow terminal, the launcher's own text",
     L"CreateProcess() failed with error 2: No such file or directory", L"Error", &g_AsciiFrame, 30,
     L"+- Error ------------------+\n"
     L"|                          |\n"
     L"|  CreateProcess() failed  |\n"
     L"|  with error 2: No such   |\n"
     L"|  file or directory       |\n"
     L"|                          |\n"
     L"|          [ OK ]          |\n"
     L"+--------------------------+\n"},
    {"narrow terminal, blank right at the edge", L"0123456789   abc", L"Error", &g_AsciiFrame, 16,
     L"+- Error ------+\n"
     L"|              |\n"
     L"|  0123456789  |\n"
     L"|  abc         |\n"
     L"|              |\n"
     L"|    [ OK ]    |\n"
     L"+--------------+\n"},
    // A word of one letter before the break is a word all the same.
    {"narrow terminal, one letter, then a word that fills the room", L"a bcdefghijk", L"Error",
     &g_AsciiFrame, 16,
     L"+- Error ------+\n"
     L"|              |\n"
     L"|  a           |\n"
     L"|  bcdefghijk  |\n"
     L"|              |\n"
     L"|    [ OK ]    |\n"
     L"+--------------+\n"},
    {"narrow terminal, a word longer than the room", L"abcdefghijklmnopqrstuvwxyz", L"Error",
     &g_AsciiFrame, 16,
     L"+- Error ------+\n"
     L"|              |\n"
     L"|  abcdefghij  |\n"
     L"|  klmnopqrst  |\n"
     L"|  uvwxyz      |\n"
     L"|              |\n"
     L"|    [ OK ]    |\n"
     L"+--------------+\n"},
    {"narrow terminal, indented long word", L"   abcdefghijkl", L"Error", &g_AsciiFrame, 16,
     L"+- Error ------+\n"
     L"|              |\n"
     L"|     abcdefg  |\n"
     L"|  hijkl       |\n"
     L"|              |\n"
     L"|    [ OK ]    |\n"
     L"+--------------+\n"},
    // 9 columns of room: a fifth wide character would need a tenth.
    {"narrow terminal, wide characters", L"\x65E5\x672C\x8A9E\x306E\x30C6\x30AD\x30B9\x30C8",
     L"Error", &g_AsciiFrame, 15,
     L"+- Error ----+\n"
     L"|            |\n"
     L"|  \x65E5\x672C\x8A9E\x306E  |\n"
     L"|  \x30C6\x30AD\x30B9\x30C8  |\n"
     L"|            |\n"
     L"|   [ OK ]   |\n"
     L"+------------+\n"},
    // The accents stay with their letters when the row is cut.
    {"narrow terminal, zero-width characters",
     L"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
     L"Error", &g_AsciiFrame, 16,
     L"+- Error ------+\n"
     L"|              |\n"
     L"|  e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301  |\n"
     L"|  e\u0301e\u0301          |\n"
     L"|              |\n"
     L"|    [ OK ]    |\n"
     L"+--------------+\n"},
    {"narrow terminal, several lines", L"one two three\nfour", L"Error", &g_AsciiFrame, 14,
     L"+- Error ---+\n"
     L"|           |\n"
     L"|  one two  |\n"
     L"|  three    |\n"
     L"|  four     |\n"
     L"|           |\n"
     L"|  [ OK ]   |\n"
     L"+-----------+\n"},
    // 14 columns inside the frame: the caption and its four would need 16,
    // so it is cut to 10.
    {"narrow terminal, caption a little too wide", L"Hi", L"Long caption", &g_AsciiFrame, 16,
     L"+- Long capti -+\n"
     L"|              |\n"
     L"|  Hi          |\n"
     L"|              |\n"
     L"|    [ OK ]    |\n"
     L"+--------------+\n"},
    {"narrow terminal, caption cut", L"Hi", L"A very long caption here", &g_AsciiFrame, 16,
     L"+- A very lon -+\n"
     L"|              |\n"
     L"|  Hi          |\n"
     L"|              |\n"
     L"|    [ OK ]    |\n"
     L"+--------------+\n"},
    // The button sets the frame's least width, 12 columns; on a terminal
    // narrower than that a frame would wrap, so there is none: the line
    // standard error would get, then the button.
    {"terminal one column short of the frame", L"Hello world", L"Error", &g_LineDrawingFrame, 11,
     L"Error: Hello world\n"
     L"[ OK ]\n"},
    {"terminal as narrow as the text's room", L"Hello\n", L"Error", &g_AsciiFrame, 10,
     L"Error: Hello\n"
     L"[ OK ]\n"},
    {"terminal narrower than the button", L"Hello world", L"Error", &g_AsciiFrame, 3,
     L"Error: Hello world\n"
     L"[ OK ]\n"},
    {"two-column terminal, several lines", L"one\ntwo", L"Error", &g_AsciiFrame, 2,
     L"Error: one\n"
     L"two\n"
     L"[ OK ]\n"},
    {"one-column terminal, the launcher's own text",
     L"CreateProcess() failed with error 2: No such file or directory", L"Error",
     &g_LineDrawingFrame, 1,
     L"Error: CreateProcess() failed with error 2: No such file or directory\n"
     L"[ OK ]\n"},
};

size_t ColumnsOf(const wchar_t* lpszRow, size_t cchRow) {
    size_t cColumns = 0;
    for (size_t i = 0; i < cchRow; i++) {
        wchar_t wc = lpszRow[i];
        int cWidth = wc >= 0xDC80 && wc <= 0xDCFF ? 1 : wcwidth(wc);
        cColumns += cWidth < 0 ? 1 : static_cast<size_t>(cWidth);
    }
    return cColumns;
}

size_t RowsOf(const wchar_t* lpszBox) {
    size_t cRows = 0;
    for (const wchar_t* p = lpszBox; *p != L'\0'; p++) {
        cRows += *p == L'\n' ? 1 : 0;
    }
    return cRows;
}

// Every row of a frame as wide as its top border, and within the terminal
// when its width is known, the frame and a row below it within its height
// when that is known; no frame at all only on a terminal too narrow or too
// short for one, the button then on the last row.
bool FitsTheTerminal(const wchar_t* lpszBox, size_t cTerminalColumns, size_t cTerminalRows) {
    if (lpszBox[0] != L'+' && lpszBox[0] != L'\x250C') {
        size_t cchBox = wcslen(lpszBox);
        bool bNoRoom =
            (cTerminalColumns > 0 && cTerminalColumns < kBoxFrameLeast) || cTerminalRows > 0;
        return bNoRoom && cchBox > kBoxButtonWidth && lpszBox[cchBox - 1] == L'\n' &&
               wcsncmp(lpszBox + cchBox - 1 - kBoxButtonWidth, kBoxButton, kBoxButtonWidth) == 0;
    }
    if (cTerminalRows > 0 && RowsOf(lpszBox) >= cTerminalRows) {
        return false;
    }
    size_t cFrame = 0;
    for (const wchar_t* p = lpszBox; *p != L'\0';) {
        const wchar_t* pEnd = wcschr(p, L'\n');
        if (pEnd == nullptr) {
            return false;
        }
        size_t cColumns = ColumnsOf(p, static_cast<size_t>(pEnd - p));
        cFrame = cFrame == 0 ? cColumns : cFrame;
        if (cColumns != cFrame || (cTerminalColumns > 0 && cColumns > cTerminalColumns)) {
            return false;
        }
        p = pEnd + 1;
    }
    return cFrame > 0;
}

void TestLayouts() {
    for (const LayoutCase& c : kLayoutCases) {
        LPWSTR lpszBox = ComposeBoxText(c.lpszText, c.lpszCaption, c.pFrame, c.cTerminalColumns, 0);
        CHECK_CASE(lpszBox != nullptr, c.lpszName);
        if (lpszBox == nullptr) {
            continue;
        }
        CHECK_CASE(wcscmp(lpszBox, c.lpszExpected) == 0, c.lpszName);
        if (wcscmp(lpszBox, c.lpszExpected) != 0) {
            fprintf(stderr, "got:\n%ls\nexpected:\n%ls\n", lpszBox, c.lpszExpected);
        }
        CHECK_CASE(FitsTheTerminal(lpszBox, c.cTerminalColumns, 0), c.lpszName);
        free(lpszBox);
    }
}

// The frame where it and the row the cursor waits on below it fit the
// terminal's height, the same frame as on a terminal of unknown height; on
// a shorter one the plain form. The height counts the rows the text was
// wrapped to.
void TestHeights() {
    struct HeightCase {
        const char* lpszName;
        const wchar_t* lpszText;
        size_t cTerminalColumns; // 0: unknown
        size_t cTerminalRows;
        bool bFramed;
    };
    const wchar_t kLauncherText[] =
        L"CreateProcess() failed with error 2: No such file or directory";
    const HeightCase aCases[] = {
        {"one row", L"Hello", 80, 1, false},
        {"the frame's rows and none below", L"Hello", 80, 6, false},
        {"the frame's rows and one below", L"Hello", 80, 7, true},
        {"unknown width, too short", L"Hello", 0, 6, false},
        {"unknown width, tall enough", L"Hello", 0, 7, true},
        {"three lines, too short", L"one\ntwo\nthree", 80, 8, false},
        {"three lines, tall enough", L"one\ntwo\nthree", 80, 9, true},
        // Wrapped to 3 rows at 30 columns, to 12 at the frame's least width.
        {"wrapped, too short", kLauncherText, 30, 8, false},
        {"wrapped, tall enough", kLauncherText, 30, 9, true},
        {"narrowest frame, too short", kLauncherText, 12, 17, false},
        {"narrowest frame, tall enough", kLauncherText, 12, 18, true},
        {"too narrow and tall", kLauncherText, 11, 50, false},
    };
    for (const HeightCase& c : aCases) {
        LPWSTR lpszBox = ComposeBoxText(c.lpszText, L"Error", &g_AsciiFrame, c.cTerminalColumns,
                                        c.cTerminalRows);
        LPWSTR lpszAnyHeight =
            ComposeBoxText(c.lpszText, L"Error", &g_AsciiFrame, c.cTerminalColumns, 0);
        CHECK_CASE(lpszBox != nullptr && lpszAnyHeight != nullptr, c.lpszName);
        if (lpszBox == nullptr || lpszAnyHeight == nullptr) {
            free(lpszBox);
            free(lpszAnyHeight);
            continue;
        }
        if (c.bFramed) {
            CHECK_CASE(wcscmp(lpszBox, lpszAnyHeight) == 0, c.lpszName);
        } else {
            wchar_t szPlain[128];
            swprintf(szPlain, sizeof szPlain / sizeof szPlain[0], L"Error: %ls\n[ OK ]\n",
                     c.lpszText);
            CHECK_CASE(wcscmp(lpszBox, szPlain) == 0, c.lpszName);
        }
        CHECK_CASE(FitsTheTerminal(lpszBox, c.cTerminalColumns, c.cTerminalRows), c.lpszName);
        free(lpszBox);
        free(lpszAnyHeight);
    }
}

// The plain form's pieces, with and without the button: a line break
// after the text unless it ends in one.
void TestPlainForm() {
    struct PlainCase {
        const char* lpszName;
        const wchar_t* lpszText;
        const wchar_t* lpszCaption;
        bool bButton;
        const wchar_t* lpszExpected;
    };
    const PlainCase aCases[] = {
        {"standard error's line", L"Hello", L"Error", false, L"Error: Hello\n"},
        {"with the button", L"Hello", L"Error", true, L"Error: Hello\n[ OK ]\n"},
        {"text ending in a line break", L"Hello\n", L"Error", true, L"Error: Hello\n[ OK ]\n"},
        {"several lines", L"one\ntwo", L"Error", false, L"Error: one\ntwo\n"},
        {"empty text and caption", L"", L"", true, L": \n[ OK ]\n"},
    };
    for (const PlainCase& c : aCases) {
        TEXT_PART rgParts[kPlainBoxPartsMost];
        size_t cParts = PlainBoxParts(c.lpszText, c.lpszCaption, c.bButton, rgParts);
        CHECK_CASE(cParts <= kPlainBoxPartsMost, c.lpszName);
        wchar_t szPlain[64] = L"";
        size_t cchPlain = 0;
        for (size_t i = 0; i < cParts && i < kPlainBoxPartsMost; i++) {
            wmemcpy(szPlain + cchPlain, rgParts[i].lpText, rgParts[i].cchText);
            cchPlain += rgParts[i].cchText;
        }
        szPlain[cchPlain] = L'\0';
        CHECK_CASE(cchPlain == wcslen(c.lpszExpected), c.lpszName);
        CHECK_CASE(wcscmp(szPlain, c.lpszExpected) == 0, c.lpszName);
    }
}

// The line-drawing frame only where the user's locale, as the locale
// variables name it, is UTF-8 and can show it: not in KOI8-R, which has
// its characters, nor in EUC-JP. A C library without those character sets
// (musl has UTF-8 alone) may still take their locales' names.
void TestFrameFollowsTheLocale() {
    struct FrameCase {
        const char* lpszLocale;
        const char* lpszCharset; // null: every C library has it
        const BOX_FRAME* pExpected;
    };
    const FrameCase aCases[] = {{"C.UTF-8", nullptr, &g_LineDrawingFrame},
                                {"C", nullptr, &g_AsciiFrame},
                                {"ja_JP.eucjp", "EUC-JP", &g_AsciiFrame},
                                {"ru_RU.koi8r", "KOI8-R", &g_AsciiFrame}};
    for (const FrameCase& c : aCases) {
        CHECK_CASE(setenv("LC_ALL", c.lpszLocale, 1) == 0, c.lpszLocale);
        bool bLoaded = setlocale(LC_CTYPE, "") != nullptr;
        if (c.lpszCharset != nullptr &&
            (!bLoaded || strcmp(nl_langinfo(CODESET), c.lpszCharset) != 0)) {
            SkipCheck(c.lpszLocale, "the C library has no such locale here");
            continue;
        }
        CHECK_CASE(bLoaded, c.lpszLocale);
        CHECK_CASE(ChooseBoxFrame() == c.pExpected, c.lpszLocale);
    }
    unsetenv("LC_ALL");
    setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace

int main() {
    // Column widths are the locale's: the cases are written for UTF-8.
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        fprintf(stderr, "the C.UTF-8 locale is missing\n");
        return 1;
    }
    const TestCase kTests[] = {
        {"layouts", TestLayouts},
        {"heights", TestHeights},
        {"plain form", TestPlainForm},
        {"frame follows the locale", TestFrameFollowsTheLocale},
    };
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
