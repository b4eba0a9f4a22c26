/*
 * Drives the menu program against a headless backend that records screen cells, typed keys,
 * started programs and error output, and checks what the operator would see and which programs
 * start. Each test queues keys with type and then runs StartMenu. The run ends when the backend
 * throws ScriptExhausted because the key script is used up, or ProgramExit when the menu exits.
 * Expected screens are built cell by cell in ExpectedScreen and compared row by row against the
 * backend's text and attributes. Table-driven tests build a local backend per case, so recorded
 * programs and output never carry over between cases.
 */
#include "menu/zkmenu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/headless.h"
#include "platform/video_memory.h"
#include "tests/support/main_menu.h"

namespace {

using Programs = std::vector<std::string>;

// A zero byte in a key script marks an extended key, and the next entry is read as its scan code,
// as the Down, Page-Up and Delete cases below show.
constexpr int kExtended = 0;

// The menu screen as the operator sees it: text and attribute of every cell.
struct ExpectedScreen {
  // The defaults describe a cleared 25 by 80 screen: blanks everywhere in attribute 0x0F, which is
  // also what the exit test compares against.
  std::vector<std::string> text = std::vector<std::string>(25, std::string(80, ' '));
  std::vector<std::vector<int>> attr = std::vector<std::vector<int>>(25, std::vector<int>(80, 0x0F));

  // Callers keep col + s.size() at or below 80, so each row stays 80 characters long and every
  // attribute index stays in range.
  void put(int row, int col, const std::string& s, int a) {
    text[row].replace(col, s.size(), s);
    for (std::size_t i = 0; i < s.size(); ++i) attr[row][col + i] = a;
  }
};

// Lays out the menu as drawn: a box from row 5 to row 18 spanning columns 10 to 72 (corner, 61
// lines, corner). The title is cut into the top border, the key prompt sits on row 15 in highlight
// and the version notice on row 16. Each entry of the shared kMainMenuItems table is then written
// in normal.
ExpectedScreen expected_menu(int normal, int highlight) {
  ExpectedScreen s;
  const std::string horizontal(61, '\xC4');
  s.put(5, 10, "\xDA" + horizontal + "\xBF", normal);
  // The side borders stand at columns 10 and 72, with 61 blanks between them on every row from 6
  // to 17.
  for (int row = 6; row <= 17; ++row) s.put(row, 10, "\xB3" + std::string(61, ' ') + "\xB3", normal);
  s.put(18, 10, "\xC0" + horizontal + "\xD9", normal);
  // Written after the border so that it replaces part of the top line; its 17 characters run from
  // column 32 to column 48.
  s.put(5, 32, " VANTO MAIN MENU ", normal);
  s.put(15, 19, "Press Letter in Brackets to Execute Selection", highlight);
  // VersionNoticeFitsInsideTheBox checks that this notice, starting at column 12, ends before the
  // right border at column 72.
  s.put(16, 12, vermsg, normal);
  for (const auto& item : testing_support::kMainMenuItems) {
    s.put(item.row, testing_support::kMainMenuItemCol, item.text, normal);
    // Only the hot-key letter's cell takes the highlight attribute; the rest of the item keeps
    // normal.
    s.attr[item.row][item.hot_col] = highlight;
  }
  return s;
}

// Walks platform::kRows rows and platform::kCols columns, so the ExpectedScreen vectors must be at
// least that size. Text is compared first, then the whole row's attributes as one vector, so a
// failure shows every attribute of that row at once.
void expect_screen(const platform::HeadlessBackend& hb, const ExpectedScreen& expected) {
  for (int row = 0; row < platform::kRows; ++row) {
    EXPECT_EQ(hb.row_text(row), expected.text[row]) << "row " << row;
    std::vector<int> attrs;
    for (int col = 0; col < platform::kCols; ++col) attrs.push_back(hb.attr_at(row, col));
    EXPECT_EQ(attrs, expected.attr[row]) << "attributes of row " << row;
  }
}

// The screen expected while the menu waits after a program: 0x0F blanks with the return prompt on
// the last row, starting at column 20.
ExpectedScreen blank_screen_with_prompt() {
  ExpectedScreen s;
  s.put(24, 20, "Press Any Key to Return to the Main Menu", 0x0F);
  return s;
}

// Runs the menu from start-up until the key script is used up.
void run_menu_until_keys_run_out() {
  // Any other exception, such as ProgramExit, reaches the caller.
  try {
    StartMenu();
  } catch (const platform::ScriptExhausted&) {
  }
}

class MenuTest : public ::testing::Test {
 protected:
  // Tests that install another backend afterwards must read their results from that backend, not
  // from hb.
  void SetUp() override { platform::install_backend(hb); }

  // Queues key bytes: a kExtended entry is followed by its scan code.
  void keys(const std::vector<int>& bytes) {
    // Each entry becomes a one-character string, so a zero entry is queued as a NUL character
    // instead of ending the string.
    for (int b : bytes) hb.type(std::string(1, static_cast<char>(b)));
  }

  platform::HeadlessBackend hb;
};

// With no keys queued, the menu draws itself and stops at its first key read. That leaves the
// colour layout, 0x1F normal and 0x1E highlight, with the cursor hidden.
TEST_F(MenuTest, ColourScreenLayout) {
  run_menu_until_keys_run_out();
  expect_screen(hb, expected_menu(0x1F, 0x1E));
  EXPECT_FALSE(hb.presented_cursor_visible());
}

TEST_F(MenuTest, MonochromeScreenLayoutIsAllBrightWhiteOnBlack) {
  // The backend built with true gives the monochrome layout, and the results are read from mono.
  platform::HeadlessBackend mono(true);
  platform::install_backend(mono);
  run_menu_until_keys_run_out();
  expect_screen(mono, expected_menu(0x0F, 0x0F));
}

TEST_F(MenuTest, VersionNoticeFitsInsideTheBox) { EXPECT_LE(12 + std::strlen(vermsg), 72u); }

// Each case sets the mode and calls GetVideoType before reading Ntext and Htext. Modes 0, 2, 5 and
// 7 give 0x0F for both; modes 1, 3 and 6 give 0x1F and 0x1E.
TEST_F(MenuTest, AttributesFollowTheVideoMode) {
  const struct {
    std::int8_t mode;
    std::int8_t normal;
    std::int8_t highlight;
  } cases[] = {{0, 0x0F, 0x0F}, {2, 0x0F, 0x0F}, {5, 0x0F, 0x0F}, {7, 0x0F, 0x0F},
               {1, 0x1F, 0x1E}, {3, 0x1F, 0x1E}, {6, 0x1F, 0x1E}};
  for (const auto& c : cases) {
    SetVidMode(c.mode);
    GetVideoType();
    EXPECT_EQ(Ntext, c.normal) << "mode " << int(c.mode);
    EXPECT_EQ(Htext, c.highlight) << "mode " << int(c.mode);
  }
}

TEST_F(MenuTest, KeysStartTheirProgramsInOrder) {
  const Programs init{"zkinit.exe", "zkinit2.exe"};
  const Programs print{"zkprnt.exe", "zkrept.exe"};
  const struct {
    std::vector<int> keys;
    Programs started;
  } cases[] = {
      {{'I'}, init},
      {{'i'}, init},
      {{'U'}, {"zkupd.exe"}},
      {{'u'}, {"zkupd.exe"}},
      {{'S'}, {"zktran.exe"}},
      {{'s'}, {"zktran.exe"}},
      {{'P'}, print},
      {{'p'}, print},
      {{'T'}, {"zkutil.exe"}},
      {{'t'}, {"zkutil.exe"}},
      {{'C'}, {"zkcons.exe"}},
      {{'c'}, {"zkcons.exe"}},
      // An extended key counts as its second byte.
      {{kExtended, 80}, print},           // Down
      {{kExtended, 73}, init},            // Page-Up
      {{kExtended, 83}, {"zktran.exe"}},  // Delete
      {{kExtended, 59}, {}},              // F1
      {{'x'}, {}},
      {{'1'}, {}},
      {{'\r'}, {}},
      {{'\x1b'}, {}},
      {{' '}, {}},
  };
  for (const auto& c : cases) {
    platform::HeadlessBackend run;
    platform::install_backend(run);
    for (int b : c.keys) run.type(std::string(1, static_cast<char>(b)));
    run_menu_until_keys_run_out();
    // The message prints the last key entry, which for an extended key is its scan code.
    EXPECT_EQ(run.programs_run(), c.started) << "first key " << c.keys.back();
    EXPECT_EQ(run.error_output(), "");
  }
}

// After an ignored letter, an ignored F1 and 'Q', the screen is still exactly the colour menu and
// no program has run.
TEST_F(MenuTest, IgnoredKeysLeaveTheMenuAsItIs) {
  keys({'x', kExtended, 59, 'Q'});
  run_menu_until_keys_run_out();
  EXPECT_TRUE(hb.programs_run().empty());
  expect_screen(hb, expected_menu(0x1F, 0x1E));
}

// U starts the update program. The menu then clears the screen, writes the prompt with the cursor
// shown and reads a key; with none left, the run stops there. bx is expected to be null at that
// point.
TEST_F(MenuTest, ReturnPromptIsWrittenOnTheClearedScreenWithTheCursorShown) {
  keys({'U'});
  run_menu_until_keys_run_out();  // stops at the return prompt's key
  expect_screen(hb, blank_screen_with_prompt());
  EXPECT_TRUE(hb.presented_cursor_visible());
  EXPECT_EQ(bx, nullptr);
}

// The 'z' only answers the prompt. The menu is redrawn with the cursor hidden, and z starts
// nothing, so only the update program is recorded.
TEST_F(MenuTest, AnyKeyAtThePromptRedrawsTheMenu) {
  keys({'U', 'z'});
  run_menu_until_keys_run_out();
  EXPECT_EQ(hb.programs_run(), Programs{"zkupd.exe"});
  expect_screen(hb, expected_menu(0x1F, 0x1E));
  EXPECT_FALSE(hb.presented_cursor_visible());
}

// The prompt takes only the zero byte. The menu then reads 80 as 'P' and starts both print
// programs after the update program.
TEST_F(MenuTest, ExtendedKeyAtThePromptLeavesItsSecondByteForTheMenu) {
  keys({'U', kExtended, 80});
  run_menu_until_keys_run_out();
  EXPECT_EQ(hb.programs_run(), (Programs{"zkupd.exe", "zkprnt.exe", "zkrept.exe"}));
}

// fail_program makes the named program fail with the given error number. The message is a fixed
// label followed by the system text for that number. The menu still runs zkinit2.exe and then
// shows the prompt screen.
TEST_F(MenuTest, MissingFirstProgramIsReportedAndTheSecondStillRuns) {
  hb.fail_program("zkinit.exe", ENOENT);
  keys({'I'});
  run_menu_until_keys_run_out();
  EXPECT_EQ(hb.error_output(), "Error Calling Initialize Function: No such file or directory\n");
  EXPECT_EQ(hb.programs_run(), (Programs{"zkinit.exe", "zkinit2.exe"}));
  expect_screen(hb, blank_screen_with_prompt());
}

// Each program has its own label. When both print programs fail, both messages appear in launch
// order. In every case the prompt screen follows.
TEST_F(MenuTest, EachProgramThatCannotStartHasItsOwnMessage) {
  const struct {
    int key;
    std::vector<std::pair<std::string, int>> failing;
    std::string error_output;
  } cases[] = {
      {'I', {{"zkinit2.exe", ENOMEM}}, "Error Calling ZKINIT2 Program: Not enough memory\n"},
      {'U', {{"zkupd.exe", ENOENT}}, "Error Calling Update Function: No such file or directory\n"},
      {'U', {{"zkupd.exe", EACCES}}, "Error Calling Update Function: Permission denied\n"},
      {'S', {{"zktran.exe", ENOENT}}, "Error Calling Transaction Program: No such file or directory\n"},
      {'P', {{"zkprnt.exe", ENOENT}}, "Error Calling Print Function: No such file or directory\n"},
      {'P', {{"zkrept.exe", ENOMEM}}, "Error Calling Print Reports Function: Not enough memory\n"},
      {'T', {{"zkutil.exe", ENOENT}}, "Error Calling Utility Function: No such file or directory\n"},
      {'C', {{"zkcons.exe", ENOENT}}, "Error Calling Consignment Function: No such file or directory\n"},
      {'P',
       {{"zkprnt.exe", ENOENT}, {"zkrept.exe", ENOENT}},
       "Error Calling Print Function: No such file or directory\n"
       "Error Calling Print Reports Function: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    platform::HeadlessBackend run;
    platform::install_backend(run);
    for (const auto& [program, error_number] : c.failing) run.fail_program(program, error_number);
    run.type(std::string(1, static_cast<char>(c.key)));
    run_menu_until_keys_run_out();
    EXPECT_EQ(run.error_output(), c.error_output);
    expect_screen(run, blank_screen_with_prompt());
  }
}

// StartMenu is called directly here because run_menu_until_keys_run_out would let ProgramExit
// escape. E or e must end with status 0 on 0x0F blanks with the cursor shown and no program
// started.
TEST_F(MenuTest, ExitEndsWithStatusZeroOnAClearedScreen) {
  for (const char key : {'E', 'e'}) {
    platform::HeadlessBackend run;
    platform::install_backend(run);
    run.type(std::string(1, key));
    int status = -1;
    try {
      StartMenu();
    } catch (const platform::ProgramExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 0) << key;
    expect_screen(run, ExpectedScreen{});
    EXPECT_TRUE(run.presented_cursor_visible());
    EXPECT_TRUE(run.programs_run().empty());
  }
}

// GetVideoType runs first to set the attributes DrawMenu draws with. Codes 0, 8, 16 and -9 must
// change no cell and start nothing, and bx stays non-null.
TEST_F(MenuTest, CodesOutsideTheMenuDoNothing) {
  GetVideoType();
  DrawMenu();
  const platform::ScreenCells menu = platform::snapshot_screen();
  for (std::int16_t code : {0, 8, 16, -9}) ExecSel(code);
  EXPECT_EQ(platform::snapshot_screen(), menu);
  EXPECT_TRUE(hb.programs_run().empty());
  EXPECT_NE(bx, nullptr);
}

// A child that writes on the screen and may change the video mode.
class ChildScreenBackend : public platform::HeadlessBackend {
 public:
  // Given a mode, the child switches the video mode through the BIOS call before writing; without
  // one, the mode is left as it is.
  explicit ChildScreenBackend(std::optional<int> child_mode = std::nullopt) : child_mode_(child_mode) {}

  // Runs as the started program: notes whether bx was already null at launch, optionally changes
  // mode, then writes "child output" in attribute 0x07 over the first displayed cells before the
  // base class records the run.
  int run_program(const std::string& name) override {
    box_was_released = bx == nullptr;
    if (child_mode_) platform::bios_set_mode(static_cast<std::uint8_t>(*child_mode_));
    const std::string output = "child output";
    for (std::size_t i = 0; i < output.size(); ++i) {
      // Written straight into displayed memory, so the menu's later drawing decides whether these
      // cells survive.
      platform::displayed_cells()[i] = platform::make_cell(static_cast<std::uint8_t>(output[i]), 0x07);
    }
    return HeadlessBackend::run_program(name);
  }

  bool box_was_released = false;

 private:
  std::optional<int> child_mode_;
};

// S starts zktran.exe through this backend. The expected screen is the prompt screen with the
// child's text still on row 0, so the clear must come before the launch and the prompt after it.
TEST_F(MenuTest, PromptIsWrittenOverWhatTheChildLeftAndTheBoxIsReleasedFirst) {
  ChildScreenBackend child;
  platform::install_backend(child);
  child.type("S");
  run_menu_until_keys_run_out();
  EXPECT_TRUE(child.box_was_released);
  ExpectedScreen expected = blank_screen_with_prompt();
  expected.put(0, 0, "child output", 0x07);
  expect_screen(child, expected);
}

// The child switches to the monochrome mode, and z redraws the menu afterwards. The corner at
// (5,10) and cell (7,23) keep the colour attributes chosen at start-up, while VADDR now points at
// the monochrome segment.
TEST_F(MenuTest, AttributesChosenAtStartUpStayAfterAChildChangesTheMode) {
  ChildScreenBackend child(platform::kMonoMode);
  platform::install_backend(child);
  child.type("Sz");
  run_menu_until_keys_run_out();
  EXPECT_EQ(child.attr_at(5, 10), 0x1F);
  EXPECT_EQ(child.attr_at(7, 23), 0x1E);
  EXPECT_EQ(VADDR.segment, platform::kMonoSegment);
}

}  // namespace
