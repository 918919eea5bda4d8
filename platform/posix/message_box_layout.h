// The console box's picture: the framed text for a given text, caption,
// frame and terminal width, as one wide text. Composing it touches no
// terminal, so it can be checked row by row.
#ifndef LAUNCHER_PLATFORM_POSIX_MESSAGE_BOX_LAYOUT_H
#define LAUNCHER_PLATFORM_POSIX_MESSAGE_BOX_LAYOUT_H

#include "win32_api.h"

#include <stddef.h>

// The box's one button, on a row of its own below the text; all ASCII, so
// as many columns wide as it has units.
const wchar_t kBoxButton[] = L"[ OK ]";
const size_t kBoxButtonWidth = sizeof kBoxButton / sizeof kBoxButton[0] - 1;

// Blank columns between the frame and the text on either side.
const size_t kBoxMargin = 2;
// The narrowest frame: the button, its margins and the two borders. A
// terminal narrower than that gets no frame.
const size_t kBoxFrameLeast = kBoxButtonWidth + 2 * kBoxMargin + 2;

// The characters the frame is drawn with.
struct BOX_FRAME {
    wchar_t wcHorizontal;
    wchar_t wcVertical;
    wchar_t wcTopLeft;
    wchar_t wcTopRight;
    wchar_t wcBottomLeft;
    wchar_t wcBottomRight;
};

extern const BOX_FRAME g_LineDrawingFrame;
extern const BOX_FRAME g_AsciiFrame;

// The line-drawing frame where the user's locale is one of UTF-8 and the
// current locale can show each of its characters in one column, the ASCII
// frame otherwise.
const BOX_FRAME* ChooseBoxFrame(void);

// One piece of a text on its way out: cchText units at lpText.
struct TEXT_PART {
    LPCWSTR lpText;
    size_t cchText;
};

// The most pieces the plain form has.
const size_t kPlainBoxPartsMost = 6;

// The box's plain form, its one composition: "<caption>: <text>" and a line
// break, unless the text ends in one, then the button on a row of its own
// if bButton. Standard error gets it without the button; a terminal the
// frame does not fit, or a box that cannot be composed for want of memory,
// gets it with. The pieces go to rgParts in order, pointing into the
// arguments, so that writing them needs no allocation; returns how many.
size_t PlainBoxParts(LPCWSTR lpszText, LPCWSTR lpszCaption, bool bButton,
                     TEXT_PART rgParts[kPlainBoxPartsMost]);

// The box, each row ending in "\n": the caption in the top border, then a
// blank row, the text's lines, a blank row, the OK button and the bottom
// border. The text's lines end at "\r\n", "\n" or "\r"; a break at its
// very end opens no empty line. A character the terminal cannot show in
// its columns (a control character) stands as '?'; an escaped byte
// (U+DC80..U+DCFF) stays, to go out as the byte itself, in one column.
//
// cTerminalColumns and cTerminalRows are the terminal's size, each 0 when
// unknown. A text wider than the terminal is wrapped at blanks, and a word
// wider than the room is cut, so that every row fits; a caption too wide
// is cut. The frame is never narrower than its button: on a terminal
// narrower than that frame (12 columns) there is none, and the box is its
// plain form with the button (PlainBoxParts). So it is too where the frame
// and the row the cursor waits on below it would not all fit the
// terminal's height, for the top of the frame would scroll away.
//
// Returns a malloc block the caller frees, or null when it cannot be
// allocated.
LPWSTR ComposeBoxText(LPCWSTR lpszText, LPCWSTR lpszCaption, const BOX_FRAME* pFrame,
                      size_t cTerminalColumns, size_t cTerminalRows);

#endif
