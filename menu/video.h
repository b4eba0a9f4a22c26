// VIDEO: text window toolkit for the 80 x 25 PC text screen. Boxes, windows
// and formatted text are written straight into text video memory through
// VADDR (routines marked D); the cursor-based routines go through the video
// BIOS one character at a time. Rows 0-24 and columns 0-79, absolute unless
// said otherwise. Nothing checks positions or sizes: text is not clipped.
#pragma once

#include <cstdint>

#include "platform/video_memory.h"

// A far pointer to 16-bit video cells: segment and byte offset. Indexing
// counts cells from the pointer, linearly across rows.
struct VIDMEM {
  std::uint16_t segment;
  std::uint16_t offset;

  platform::Cell& operator[](long index) const { return platform::video_cell(segment, offset / 2 + index); }
};

// Start of text video memory. DrawBox, NWprintf and SetWndCoord set it from
// the current video mode at every call; the other direct writers use what
// the last of these left.
extern VIDMEM VADDR;

// Border characters (code page 437) of the three styles 0 blank, 1 single
// line, 2 double line, in the order top-left, top-right, bottom-left,
// bottom-right, vertical, horizontal.
extern const std::uint8_t border[3][6];

typedef struct box_data {
  std::int16_t row;  // top-left corner
  std::int16_t col;
  std::int16_t width;  // outer size, border included
  std::int16_t height;
  std::int16_t color;   // attribute of border and interior (low byte)
  std::int16_t bstyle;  // index into border
} BOX;

typedef struct window_data {
  platform::Cell* buf;  // cells under the window, row by row, when buf_sts is 1
  std::int16_t left;
  std::int16_t width;
  std::int16_t top;
  std::int16_t height;
  std::int16_t t_col;    // absolute column where the title starts
  std::int16_t min_row;  // top + 1
  std::int16_t max_row;  // top + height - 1: the bottom border row
  std::int16_t min_col;  // left + 1
  std::int16_t max_col;  // left + width - 1: the right border column
  std::int16_t buf_sts;
  std::int16_t bstyle;  // kept for the caller; DspWindow takes the style as argument
  const char* title;    // not owned; must outlive the window
  std::uint8_t color;
  std::uint8_t title_clr;
} WINDOW;

typedef struct help_data {
  std::uint8_t color;
  std::int16_t row;
  std::int16_t col;
  std::int16_t width;
  std::int16_t height;
  std::int16_t cursor;  // 1: hide the cursor while the pop-up is shown
} HELP;

// Boxes and windows (D).
void DrawBox(const BOX* box);
void DspWindow(const WINDOW* wnd, std::int16_t style);
// Draws height + 3 rows (a separator and a two-row lower pane below the
// height), so its own save area misses the last three. A caller that wants
// them all kept makes a second window of height + 3 rows with a save area at
// the same place first, and restores that one when done.
void DspScrollWnd(const WINDOW* wnd);
// Returns a new window, or nullptr when memory for it cannot be had. The
// caller gives it back with RestoreWindow.
WINDOW* SetWndCoord(std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height,
                    std::int16_t buf_stat);
int SetWndAttr(WINDOW* wnd, std::int8_t color, const char* title, std::int8_t title_clr);
void RestoreWindow(WINDOW* wnd);
void ClearWindow(const WINDOW* wnd);

// Formatted writers (D). The text is built in a 100-character buffer: text
// longer than 99 characters after formatting is cut at 99.
int Wprintf(const WINDOW* wnd, std::int8_t row, std::int8_t col, std::int8_t attr, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int NWprintf(std::int8_t row, std::int8_t col, std::int8_t attr, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DspWndTitle(const WINDOW* wnd, std::int8_t col, std::int8_t attr, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Shows help lines 0 to height - 3 in a single-line pop-up until a key is
// pressed, then restores the screen, the cursor and the text attribute.
void DisplayHelp(const char* const help[], const HELP* hlp);

// Cursor and BIOS services.
void SetCursor(std::int16_t row, std::int16_t col);
std::int16_t GetRow();
std::int16_t GetCol();
std::int8_t ReadChar();
std::int8_t ReadAttr();
void PrtChar(std::int8_t ch, std::uint8_t attr);
std::int8_t GetVidMode();
void SetVidMode(std::int8_t mode);

// Scrolling and blanking through the BIOS.
void FillBox(std::int8_t attr, std::int16_t srow, std::int16_t scol, std::int16_t erow, std::int16_t ecol,
             std::int16_t rows);
void ClrScr(std::int8_t attr);
void ClrDn(std::int16_t srow, std::int8_t attr);
constexpr std::int16_t kScrollUp = 6;
constexpr std::int16_t kScrollDown = 7;
void ScrollWnd(const WINDOW* wnd, std::int16_t direct, std::int16_t rows);

// Attribute painting through the cursor.
void ChgAttr(std::int16_t length, std::int16_t color);
void DspSelectBar(const WINDOW* wnd, std::int16_t row, std::int16_t col, std::int8_t attr);
void RmvSelectBar(const WINDOW* wnd, std::int16_t row, std::int16_t col, std::int8_t attr);
void DspIpBar(std::int16_t row, std::int16_t col, std::int16_t length, std::int8_t attr);

// Offset that centres text in a field of maxlen; negative when it is longer.
std::int16_t CtrText(const char* text, std::int16_t maxlen);
