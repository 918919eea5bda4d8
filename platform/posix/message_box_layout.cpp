// Composes the console box's framed text: rows, columns, wrapping and the
// frame. No terminal I/O here; message_box.cpp draws the result.
#include "message_box_layout.h"

#include "text_conversion.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

const BOX_FRAME g_LineDrawingFrame = {0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518};
const BOX_FRAME g_AsciiFrame = {L'-', L'|', L'+', L'+', L'+', L'+'};

namespace {

// The caption's share of the top border: a rule and a blank before it, a
// blank and at least one rule after it.
const size_t kCaptionFrame = 4;

bool CanShow(wchar_t wc) {
    char szBytes[MB_LEN_MAX];
    mbstate_t state;
    memset(&state, 0, sizeof state);
    return wcwidth(wc) == 1 && wcrtomb(szBytes, wc, &state) != static_cast<size_t>(-1);
}

// Whether the name of a character set, or a locale name's part after its
// '.', up to any '@', is UTF-8's: "UTF-8" or "utf8", in any case.
bool NamesUtf8(const char* lpszName) {
    const char* lpszWanted = "utf8";
    for (const char* p = lpszName; *p != '\0' && *p != '@'; p++) {
        if (*p == '-') {
            continue;
        }
        char ch = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
        if (*lpszWanted == '\0' || ch != *lpszWanted) {
            return false;
        }
        lpszWanted++;
    }
    return *lpszWanted == '\0';
}

// Whether the user's locale is one of UTF-8, its character set as the
// loaded locale gives it. A C library that knows only UTF-8 (musl) takes
// any name, and gives UTF-8 to one it has no data for, a Latin-1 en_US or
// no locale variable at all included: where it takes a name that no
// locale has, only a name that says UTF-8 in its character set part
// counts, the first of the variables that POSIX reads for the character
// set.
bool UserLocaleIsUtf8() {
    if (!NamesUtf8(nl_langinfo(CODESET))) {
        return false;
    }
    locale_t locNone =
        newlocale(LC_CTYPE_MASK, "launcher.no-such-charset", static_cast<locale_t>(0));
    if (locNone == static_cast<locale_t>(0)) {
        return true;
    }
    freelocale(locNone);
    const char* rgszVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* lpszVariable : rgszVariables) {
        const char* lpszName = getenv(lpszVariable);
        if (lpszName != nullptr && *lpszName != '\0') {
            const char* lpszCharset = strchr(lpszName, '.');
            return lpszCharset != nullptr && NamesUtf8(lpszCharset + 1);
        }
    }
    return false;
}

bool IsLineBreak(wchar_t wc) {
    return wc == L'\n' || wc == L'\r';
}

// What a character looks like in the box: one that would upset the
// columns (a control character) shows as '?'.
wchar_t Shown(wchar_t wc) {
    if (IsEscapedByte(wc)) {
        return wc;
    }
    return wcwidth(wc) < 0 ? L'?' : wc;
}

size_t ColumnsOf(wchar_t wc) {
    if (IsEscapedByte(wc)) {
        return 1;
    }
    int cColumns = wcwidth(wc);
    return cColumns < 0 ? 1 : static_cast<size_t>(cColumns);
}

size_t ColumnsOfText(const wchar_t* lpszText, size_t cchText) {
    size_t cColumns = 0;
    for (size_t i = 0; i < cchText; i++) {
        cColumns += ColumnsOf(lpszText[i]);
    }
    return cColumns;
}

// How many of the cchText units at lpszText fit in cLimit columns; the
// zero-width ones after the last that fits stay with it.
size_t UnitsInColumns(const wchar_t* lpszText, size_t cchText, size_t cLimit) {
    size_t cColumns = 0;
    size_t i = 0;
    while (i < cchText && cColumns + ColumnsOf(lpszText[i]) <= cLimit) {
        cColumns += ColumnsOf(lpszText[i]);
        i++;
    }
    return i;
}

// The length of the line at lpszText and where the next one starts: after
// "\r\n", "\n" or a lone "\r".
size_t LineAt(const wchar_t* lpszText, const wchar_t** ppszNext) {
    size_t cch = 0;
    while (lpszText[cch] != L'\0' && !IsLineBreak(lpszText[cch])) {
        cch++;
    }
    const wchar_t* pNext = lpszText + cch;
    if (pNext[0] == L'\r' && pNext[1] == L'\n') {
        pNext += 2;
    } else if (pNext[0] != L'\0') {
        pNext += 1;
    }
    *ppszNext = pNext;
    return cch;
}

// The first row of a line of cchLine units that fits in cLimit columns:
// up to the last blank that fits, or cut inside a word that has none. Its
// length goes to *pcchRow, without the blanks at the break; the result is
// how many units it uses up, those blanks included, and is at least 1 for
// a line that is not empty.
size_t TakeRow(const wchar_t* lpLine, size_t cchLine, size_t cLimit, size_t* pcchRow) {
    size_t cchFits = UnitsInColumns(lpLine, cchLine, cLimit);
    if (cchFits == cchLine) {
        *pcchRow = cchLine;
        return cchLine;
    }
    size_t cchRow = cchFits;
    if (lpLine[cchFits] != L' ') {
        // Back to the blank before the word that does not fit, unless the
        // word fills the row from its start.
        size_t cchWord = cchFits;
        while (cchWord > 0 && lpLine[cchWord - 1] != L' ') {
            cchWord--;
        }
        size_t cchBefore = cchWord;
        while (cchBefore > 0 && lpLine[cchBefore - 1] == L' ') {
            cchBefore--;
        }
        if (cchBefore > 0) {
            cchRow = cchWord;
        }
    }
    // A character wider than the whole room still gets a row of its own.
    if (cchRow == 0) {
        cchRow = 1;
    }
    size_t cchUsed = cchRow;
    while (cchRow > 0 && lpLine[cchRow - 1] == L' ') {
        cchRow--;
    }
    while (cchUsed < cchLine && lpLine[cchUsed] == L' ') {
        cchUsed++;
    }
    *pcchRow = cchRow;
    return cchUsed;
}

// Calls pfnRow for every row of the text wrapped to cLimit columns.
template <typename ROW_FUNCTION>
void ForEachRow(const wchar_t* lpszText, size_t cLimit, ROW_FUNCTION pfnRow) {
    const wchar_t* p = lpszText;
    do {
        const wchar_t* pNext = nullptr;
        size_t cchLine = LineAt(p, &pNext);
        do {
            size_t cchRow = 0;
            size_t cchUsed = TakeRow(p, cchLine, cLimit, &cchRow);
            pfnRow(p, cchRow);
            p += cchUsed;
            cchLine -= cchUsed;
        } while (cchLine > 0);
        p = pNext;
        // A break at the very end closes the last line and opens no new one.
    } while (*p != L'\0');
}

void PutRepeated(wchar_t** ppOut, wchar_t wc, size_t cRepeat) {
    for (size_t i = 0; i < cRepeat; i++) {
        *(*ppOut)++ = wc;
    }
}

void PutShown(wchar_t** ppOut, const wchar_t* lpszText, size_t cchText) {
    for (size_t i = 0; i < cchText; i++) {
        *(*ppOut)++ = Shown(lpszText[i]);
    }
}

// One framed row: border, cLeft blanks, the content padded to cInner
// columns, border.
void PutRow(wchar_t** ppOut, const BOX_FRAME* pFrame, const wchar_t* lpszText, size_t cchText,
            size_t cLeft, size_t cInner) {
    size_t cColumns = ColumnsOfText(lpszText, cchText);
    *(*ppOut)++ = pFrame->wcVertical;
    PutRepeated(ppOut, L' ', cLeft);
    PutShown(ppOut, lpszText, cchText);
    PutRepeated(ppOut, L' ', cInner - cLeft - cColumns);
    *(*ppOut)++ = pFrame->wcVertical;
    *(*ppOut)++ = L'\n';
}

// The plain form as one malloc block, or null.
LPWSTR ComposePlainText(LPCWSTR lpszText, LPCWSTR lpszCaption) {
    TEXT_PART rgParts[kPlainBoxPartsMost];
    size_t cParts = PlainBoxParts(lpszText, lpszCaption, true, rgParts);
    // The terminator, and each part's units while their sum can be counted.
    size_t cchPlain = 1;
    for (size_t i = 0; i < cParts; i++) {
        if (rgParts[i].cchText > SIZE_MAX / sizeof(WCHAR) - cchPlain) {
            return nullptr;
        }
        cchPlain += rgParts[i].cchText;
    }
    LPWSTR lpszPlain = static_cast<LPWSTR>(malloc(cchPlain * sizeof(WCHAR)));
    if (lpszPlain == nullptr) {
        return nullptr;
    }
    wchar_t* pOut = lpszPlain;
    for (size_t i = 0; i < cParts; i++) {
        pOut = wmemcpy(pOut, rgParts[i].lpText, rgParts[i].cchText) + rgParts[i].cchText;
    }
    *pOut = L'\0';
    return lpszPlain;
}

} // namespace

size_t PlainBoxParts(LPCWSTR lpszText, LPCWSTR lpszCaption, bool bButton,
                     TEXT_PART rgParts[kPlainBoxPartsMost]) {
    size_t cParts = 0;
    size_t cchText = wcslen(lpszText);
    rgParts[cParts++] = {lpszCaption, wcslen(lpszCaption)};
    rgParts[cParts++] = {L": ", 2};
    rgParts[cParts++] = {lpszText, cchText};
    if (cchText == 0 || lpszText[cchText - 1] != L'\n') {
        rgParts[cParts++] = {L"\n", 1};
    }
    if (bButton) {
        rgParts[cParts++] = {kBoxButton, kBoxButtonWidth};
        rgParts[cParts++] = {L"\n", 1};
    }
    return cParts;
}

const BOX_FRAME* ChooseBoxFrame(void) {
    if (!UserLocaleIsUtf8()) {
        return &g_AsciiFrame;
    }
    const BOX_FRAME* pFrame = &g_LineDrawingFrame;
    const wchar_t aChars[] = {pFrame->wcHorizontal, pFrame->wcVertical,   pFrame->wcTopLeft,
                              pFrame->wcTopRight,   pFrame->wcBottomLeft, pFrame->wcBottomRight};
    for (wchar_t wc : aChars) {
        if (!CanShow(wc)) {
            return &g_AsciiFrame;
        }
    }
    return pFrame;
}

LPWSTR ComposeBoxText(LPCWSTR lpszText, LPCWSTR lpszCaption, const BOX_FRAME* pFrame,
                      size_t cTerminalColumns, size_t cTerminalRows) {
    // A frame wider than the terminal would wrap and fall apart.
    if (cTerminalColumns > 0 && cTerminalColumns < kBoxFrameLeast) {
        return ComposePlainText(lpszText, lpszCaption);
    }
    // The room inside the frame, margins included, and the text's share of
    // it; unlimited on a terminal of unknown width.
    size_t cInnerMost = cTerminalColumns > 0 ? cTerminalColumns - 2 : SIZE_MAX;
    size_t cTextMost = cInnerMost - 2 * kBoxMargin;

    size_t cTextRows = 0;
    size_t cWidest = 0;
    ForEachRow(lpszText, cTextMost, [&](const wchar_t* lpRow, size_t cchRow) {
        size_t cColumns = ColumnsOfText(lpRow, cchRow);
        cWidest = cColumns > cWidest ? cColumns : cWidest;
        cTextRows++;
    });
    // The frame's rows, the text's and five of its own, and below them the
    // row the cursor waits on must all fit, or the top scrolls away.
    size_t cRows = cTextRows + 5;
    if (cTerminalRows > 0 && cRows >= cTerminalRows) {
        return ComposePlainText(lpszText, lpszCaption);
    }

    size_t cInner = (cWidest > kBoxButtonWidth ? cWidest : kBoxButtonWidth) + 2 * kBoxMargin;
    size_t cchCaption = wcslen(lpszCaption);
    size_t cCaption = ColumnsOfText(lpszCaption, cchCaption);
    if (cCaption + kCaptionFrame > cInner) {
        cInner = cCaption + kCaptionFrame < cInnerMost ? cCaption + kCaptionFrame : cInnerMost;
    }
    if (cchCaption > 0) {
        cchCaption = UnitsInColumns(lpszCaption, cchCaption, cInner - kCaptionFrame);
        cCaption = ColumnsOfText(lpszCaption, cchCaption);
    }

    // Every row holds at most cInner + 3 code units apart from the text's
    // and the caption's zero-width ones, which their lengths cover.
    size_t cchText = wcslen(lpszText);
    size_t cchSpare = SIZE_MAX / sizeof(WCHAR) - cchText - cchCaption - 1;
    if (cInner + 3 > cchSpare / cRows) {
        return nullptr;
    }
    size_t cchBox = cRows * (cInner + 3) + cchText + cchCaption + 1;
    LPWSTR lpszBox = static_cast<LPWSTR>(malloc(cchBox * sizeof(WCHAR)));
    if (lpszBox == nullptr) {
        return nullptr;
    }
    wchar_t* pOut = lpszBox;

    *pOut++ = pFrame->wcTopLeft;
    if (cchCaption > 0) {
        *pOut++ = pFrame->wcHorizontal;
        *pOut++ = L' ';
        PutShown(&pOut, lpszCaption, cchCaption);
        *pOut++ = L' ';
        PutRepeated(&pOut, pFrame->wcHorizontal, cInner - cCaption - 3);
    } else {
        PutRepeated(&pOut, pFrame->wcHorizontal, cInner);
    }
    *pOut++ = pFrame->wcTopRight;
    *pOut++ = L'\n';

    PutRow(&pOut, pFrame, L"", 0, 0, cInner);
    ForEachRow(lpszText, cTextMost, [&](const wchar_t* lpRow, size_t cchRow) {
        PutRow(&pOut, pFrame, lpRow, cchRow, kBoxMargin, cInner);
    });
    PutRow(&pOut, pFrame, L"", 0, 0, cInner);
    PutRow(&pOut, pFrame, kBoxButton, kBoxButtonWidth, (cInner - kBoxButtonWidth) / 2, cInner);

    *pOut++ = pFrame->wcBottomLeft;
    PutRepeated(&pOut, pFrame->wcHorizontal, cInner);
    *pOut++ = pFrame->wcBottomRight;
    *pOut++ = L'\n';
    *pOut = L'\0';
    return lpszBox;
}
