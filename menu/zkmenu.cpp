/*
 * Draws a boxed menu of seven lettered items and dispatches a key press to the programs of the
 * suite. StartMenu fixes the call order: GetVideoType must set Ntext and Htext before DrawMenu
 * uses them. GetSelection then loops forever, mapping a letter of either case to code 9 plus its
 * index. ExecSel runs one or two programs through the backend, reports each start failure, waits
 * for a key and redraws. bx is created when the menu is drawn and freed before programs run.
 */
#include "menu/zkmenu.h"

#include <cctype>
#include <string>

#include "platform/backend.h"
#include "platform/console.h"

std::int8_t Ntext;
std::int8_t Htext;
BOX* bx = nullptr;

const char* const m_title = " VANTO MAIN MENU ";
const char* const instr = "Press Letter in Brackets to Execute Selection";
const char* const retmsg = "Press Any Key to Return to the Main Menu";
const char* const vermsg = "Shop back office, version " ZK_VERSION;
const char* const items[7] = {
    "( )nitialize or Extend Records in Database",
    "( )pdate Existing Information",
    "( )tart Transaction Program",
    "( )rint Reports",
    "U( )ility Functions",
    "( )onsignment Sales Reporting",
    "( )xit",
};
// Index i matches items[i] and hrow[i] and gives code 9 + i, so E at index 6 is 15, the exit code.
const char hitems[] = "IUSPTCE";
const std::int16_t hrow[7] = {7, 8, 9, 10, 11, 12, 13};

namespace {

constexpr std::int8_t kPlainAttr = 0x0F;
constexpr std::int8_t kColorNormalAttr = 0x1F;
constexpr std::int8_t kColorHighlightAttr = 0x1E;

constexpr std::int16_t kFirstCode = 9;
constexpr std::int16_t kExitCode = 15;
constexpr int kItemCount = 7;
// Items start at column 22, so the blank inside "( )" is at 23. In "U( )ility" the blank is at 24.
constexpr int kHotColumn = 23;
constexpr int kShiftedHotItem = 4;  // "U( )ility": its blank is one column further right

struct Launch {
  const char* program;
  const char* failure_message;
};

// The programs of selection codes 9 to 14; a missing second program is null.
struct Programs {
  Launch first;
  Launch second;
};

// Indexed by selection - 9: six entries for codes 9 to 14; code 15 is handled before the lookup.
constexpr Programs kPrograms[] = {
    {{"zkinit.exe", "Error Calling Initialize Function"}, {"zkinit2.exe", "Error Calling ZKINIT2 Program"}},
    {{"zkupd.exe", "Error Calling Update Function"}, {nullptr, nullptr}},
    {{"zktran.exe", "Error Calling Transaction Program"}, {nullptr, nullptr}},
    {{"zkprnt.exe", "Error Calling Print Function"}, {"zkrept.exe", "Error Calling Print Reports Function"}},
    {{"zkutil.exe", "Error Calling Utility Function"}, {nullptr, nullptr}},
    {{"zkcons.exe", "Error Calling Consignment Function"}, {nullptr, nullptr}},
};

bool is_monochrome_mode(int mode) { return mode == 0 || mode == 2 || mode == 5 || mode == 7; }

// The selection code of a key value, or 0 when it is not in the menu.
std::int16_t selection_for_key(int key) {
  for (int i = 0; i < kItemCount; ++i) {
    // The letter goes through unsigned char before tolower. For example, 'u' matches index 1 and
    // gives code 10.
    const int letter = static_cast<unsigned char>(hitems[i]);
    if (key == letter || key == std::tolower(letter)) return static_cast<std::int16_t>(kFirstCode + i);
  }
  return 0;
}

void leave_menu_screen() {
  platform::normal_cursor();
  platform::set_text_attr(kPlainAttr);
  platform::clear_screen();
}

// Failure is only reported and never stops the caller, so a second program still runs after the
// first fails.
void run(const Launch& launch) {
  if (launch.program == nullptr) return;
  const int error_number = platform::backend().run_program(launch.program);
  if (error_number == 0) return;
  platform::backend().write_error(std::string(launch.failure_message) + ": " +
                                  platform::start_failure_text(error_number) + "\n");
}

}  // namespace

void StartMenu() {
  GetVideoType();
  DrawMenu();
  GetSelection();
}

void GetVideoType() {
  const bool mono = is_monochrome_mode(GetVidMode());
  Ntext = mono ? kPlainAttr : kColorNormalAttr;
  Htext = mono ? kPlainAttr : kColorHighlightAttr;
}

void DrawMenu() {
  platform::hide_cursor();
  platform::set_text_attr(kPlainAttr);
  platform::clear_screen();

  if (bx == nullptr) bx = new BOX;
  *bx = BOX{5, 10, 63, 14, Ntext, 1};
  DrawBox(bx);

  NWprintf(5, 32, Ntext, "%s", m_title);
  NWprintf(15, 19, Htext, "%s", instr);
  NWprintf(16, 12, Ntext, "%s", vermsg);
  for (int i = 0; i < kItemCount; ++i) NWprintf(static_cast<std::int8_t>(hrow[i]), 22, Ntext, "%s", items[i]);
  for (int i = 0; i < kItemCount; ++i) {
    const int col = i == kShiftedHotItem ? kHotColumn + 1 : kHotColumn;
    NWprintf(static_cast<std::int8_t>(hrow[i]), static_cast<std::int8_t>(col), Htext, "%c", hitems[i]);
  }
}

void GetSelection() {
  for (;;) {
    int key = platform::get_key();
    // A 0 is followed by a second byte, which is read and matched in its place.
    if (key == 0) key = platform::get_key();
    const std::int16_t selection = selection_for_key(key);
    if (selection != 0) ExecSel(selection);
  }
}

void ExecSel(std::int16_t selection) {
  if (selection == kExitCode) {
    leave_menu_screen();
    platform::backend().exit_program(0);
  }
  if (selection < kFirstCode || selection >= kExitCode) return;

  // Programs start on a cleared plain screen with a normal cursor; bx is freed while the menu is
  // not shown.
  leave_menu_screen();
  delete bx;
  bx = nullptr;

  const Programs& programs = kPrograms[selection - kFirstCode];
  run(programs.first);
  run(programs.second);

  NWprintf(24, 20, kPlainAttr, "%s", retmsg);
  platform::get_key();  // one byte: the second byte of an extended key stays for the menu
  DrawMenu();
}
