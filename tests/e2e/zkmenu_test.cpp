// The main menu as a user sees it in a terminal: its screen, its colours,
// the programs it starts from the shop directory, and how it gives the
// terminal back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/pty_terminal.h"
#include "e2e/support/terminal_expectations.h"
#include "tests/support/main_menu.h"

namespace e2e {
namespace {

using testing_support::kMainMenuItemCol;
using testing_support::kMainMenuItems;
using testing_support::MainMenuItem;

// ZK_BIN_DIR comes from the build. kTitle is 17 characters with its blanks, so from column 32 it
// ends at 48, and the top border resumes at 49.
constexpr const char* kMenuProgram = ZK_BIN_DIR "/zkmenu";
constexpr const char* kReturnPrompt = "Press Any Key to Return to the Main Menu";
constexpr const char* kTitle = " VANTO MAIN MENU ";
constexpr const char* kInstruction = "Press Letter in Brackets to Execute Selection";

// Down as an ANSI cursor key and F1 as an SS3 key, the sequences a terminal sends for them.
constexpr const char* kDown = "\x1b[B";
constexpr const char* kF1 = "\x1bOP";

// Screen positions counting from 0: the box spans rows 5 to 18 and columns 10 to 72, and the
// prompt is on row 24, the last of 25 rows.
constexpr int kTopRow = 5;
constexpr int kBottomRow = 18;
constexpr int kLeftCol = 10;
constexpr int kRightCol = 72;
constexpr int kTitleCol = 32;
constexpr int kInstructionRow = 15;
constexpr int kInstructionCol = 19;
constexpr int kPromptRow = 24;
constexpr int kPromptCol = 20;

// Indexes into the standard 16-colour ANSI palette.
constexpr int kBlue = 4;
constexpr int kBlack = 0;
constexpr int kBrightWhite = 15;
constexpr int kBrightYellow = 11;

// Repeats whole strings, so a multi-byte character such as "─" gives `times` characters and not
// `times` bytes.
std::string repeated(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// A stand-in for one of the suite's programs: it leaves a line on the screen.
std::string script_printing(const std::string& line) { return "#!/bin/sh\necho '" + line + "'\n"; }

// Each test gets a fresh temporary directory as the shop, and the menu runs with it as its working
// directory, so programs placed there by add_executable are the ones it starts.
class MenuTest : public ::testing::Test {
 protected:
  // The default is 25 rows by 80 columns; the too-small and 24-line tests pass other sizes.
  std::unique_ptr<PtyTerminal> start_menu(std::map<std::string, std::string> environment = {}, int rows = 25,
                                          int cols = 80) {
    LaunchOptions options;
    options.program = kMenuProgram;
    options.working_dir = shop_.path();
    options.environment = std::move(environment);
    options.rows = rows;
    options.cols = cols;
    return std::make_unique<PtyTerminal>(options);
  }

  std::unique_ptr<PtyTerminal> start_menu_and_wait() {
    auto terminal = start_menu();
    wait_for_menu(*terminal);
    return terminal;
  }

  // ASSERT inside this helper ends only the helper on failure, not the test, so the calling test
  // goes on after a menu that never appeared.
  static void wait_for_menu(PtyTerminal& terminal) {
    ASSERT_TRUE(terminal.wait_until([&] { return menu_is_complete(terminal); })) << terminal.screen_text();
  }

  // Checks the title, the (E)xit item on row 13, the instruction and the bottom-right corner, so a
  // screen whose drawing has not reached all four is not taken as the whole menu.
  static bool menu_is_complete(const PtyTerminal& terminal) {
    return terminal.text_at(kTopRow, kTitleCol, 17) == kTitle &&
           terminal.text_at(13, kMainMenuItemCol, 6) == "(E)xit" &&
           terminal.text_at(kInstructionRow, kInstructionCol, 45) == kInstruction &&
           terminal.text_at(kBottomRow, kRightCol, 1) == "┘";
  }

  static void wait_for_return_prompt(PtyTerminal& terminal) {
    ASSERT_TRUE(terminal.wait_for_text(kPromptRow, kPromptCol, kReturnPrompt)) << terminal.screen_text();
  }

  static bool screen_contains(const PtyTerminal& terminal, const std::string& text) {
    return terminal.screen_text().find(text) != std::string::npos;
  }

  TempDir shop_;
};

TEST_F(MenuTest, DrawsTheBoxTitleItemsAndInstructionInPlace) {
  auto terminal = start_menu_and_wait();

  EXPECT_EQ(terminal->text_at(kTopRow, kLeftCol, 1), "┌");
  EXPECT_EQ(terminal->text_at(kTopRow, kRightCol, 1), "┐");
  EXPECT_EQ(terminal->text_at(kBottomRow, kLeftCol, 1), "└");
  EXPECT_EQ(terminal->text_at(kBottomRow, kRightCol, 1), "┘");
  // The top border has 21 dashes in columns 11 to 31, the title in 32 to 48, and 23 dashes in 49
  // to 71 before the corner at 72.
  EXPECT_EQ(terminal->text_at(kTopRow, kLeftCol + 1, 21), repeated("─", 21));
  EXPECT_EQ(terminal->text_at(kTopRow, kTitleCol, 17), kTitle);
  EXPECT_EQ(terminal->text_at(kTopRow, 49, 23), repeated("─", 23));
  EXPECT_EQ(terminal->text_at(kBottomRow, kLeftCol + 1, 61), repeated("─", 61));
  for (int row = kTopRow + 1; row < kBottomRow; ++row) {
    EXPECT_EQ(terminal->text_at(row, kLeftCol, 1), "│") << "row " << row;
    EXPECT_EQ(terminal->text_at(row, kRightCol, 1), "│") << "row " << row;
  }
  for (const MainMenuItem& item : kMainMenuItems) {
    const std::string text = item.text;
    EXPECT_EQ(terminal->text_at(item.row, kMainMenuItemCol, static_cast<int>(text.size())), text);
    // The cells from just inside the left border up to the item column are blanks, so nothing is
    // drawn before an item's text.
    EXPECT_EQ(terminal->text_at(item.row, kLeftCol + 1, kMainMenuItemCol - kLeftCol - 1),
              std::string(kMainMenuItemCol - kLeftCol - 1, ' '));
  }
  EXPECT_EQ(terminal->text_at(kInstructionRow, kInstructionCol, 45), kInstruction);

  // Nothing outside the box: rows above and below are blank.
  for (int row : {0, 4, 19, 24}) EXPECT_EQ(terminal->row_text(row), std::string(80, ' ')) << "row " << row;
  EXPECT_FALSE(terminal->cursor().visible);
}

TEST_F(MenuTest, ColoursTheBoxWhiteOnBlueAndTheHotLettersAndInstructionYellow) {
  auto terminal = start_menu_and_wait();

  const CellStyle box{Color::palette(kBrightWhite), Color::palette(kBlue)};
  const CellStyle highlight{Color::palette(kBrightYellow), Color::palette(kBlue)};
  struct Expectation {
    int row;
    int col;
    const CellStyle& style;
    const char* what;
  };
  // Cells in the box colours. The instruction is 45 characters from column 19, so its last letter
  // is at 19+45-1 = 63.
  const Expectation expectations[] = {
      {kTopRow, kLeftCol, box, "top-left corner"},
      {kBottomRow, kRightCol, box, "bottom-right corner"},
      {kTopRow, 33, box, "title"},
      {12, 40, box, "blank inside the box"},
      {7, 22, box, "bracket of the first item"},
      {7, 25, box, "text of the first item"},
      {11, 22, box, "U before the bracket of the utility item"},
      {15, 19, highlight, "instruction, first letter"},
      {15, 63, highlight, "instruction, last letter"},
  };
  for (const Expectation& e : expectations) {
    const CellStyle actual = terminal->style_at(e.row, e.col);
    EXPECT_EQ(actual.foreground, e.style.foreground) << e.what;
    EXPECT_EQ(actual.background, e.style.background) << e.what;
  }
  // The hot letter of each item, at its own column, is yellow on blue, unlike the bracket and text
  // around it.
  for (const MainMenuItem& item : kMainMenuItems) {
    const CellStyle letter = terminal->style_at(item.row, item.hot_col);
    EXPECT_EQ(letter.foreground, highlight.foreground) << item.text;
    EXPECT_EQ(letter.background, highlight.background) << item.text;
  }
  // Outside the box the screen is cleared to white on black.
  EXPECT_EQ(terminal->style_at(0, 0).background, Color::palette(kBlack));
  EXPECT_EQ(terminal->style_at(20, 79).background, Color::palette(kBlack));
}

// With NO_COLOR set no palette colour is sent: the bright white and yellow cells keep the
// terminal's default colours and are only bold.
TEST_F(MenuTest, WithoutColoursUsesTheTerminalsOwnColoursAndBoldForBrightText) {
  auto terminal = start_menu({{"NO_COLOR", "1"}});
  wait_for_menu(*terminal);

  const std::vector<std::pair<int, int>> bright_cells = {
      {kTopRow, kLeftCol}, {kTopRow, 33}, {7, 22}, {7, 23}, {11, 24}, {15, 19}, {kBottomRow, kRightCol}};
  for (const auto& [row, col] : bright_cells) {
    const CellStyle style = terminal->style_at(row, col);
    EXPECT_EQ(style.foreground, Color{}) << row << "," << col;
    EXPECT_EQ(style.background, Color{}) << row << "," << col;
    EXPECT_TRUE(style.bold) << row << "," << col;
    EXPECT_FALSE(style.reverse) << row << "," << col;
    EXPECT_FALSE(style.underline) << row << "," << col;
  }
  // Both outside and inside the box, the foreground and background stay at the terminal's
  // defaults.
  for (const auto& [row, col] : std::vector<std::pair<int, int>>{{0, 0}, {24, 79}, {12, 40}}) {
    const CellStyle style = terminal->style_at(row, col);
    EXPECT_EQ(style.foreground, Color{}) << row << "," << col;
    EXPECT_EQ(style.background, Color{}) << row << "," << col;
  }
}

// S starts zktran.exe; the prompt is then written over the program's output on the cleared screen.
TEST_F(MenuTest, AfterAProgramShowsThePromptOverItsOutputAndAKeyRedrawsTheMenu) {
  shop_.add_executable("zktran.exe", script_printing("transactions were here"));
  auto terminal = start_menu_and_wait();

  terminal->send("S");
  wait_for_return_prompt(*terminal);
  EXPECT_TRUE(screen_contains(*terminal, "transactions were here")) << terminal->screen_text();
  EXPECT_FALSE(screen_contains(*terminal, "VANTO")) << "the menu is cleared before the program starts";
  // Between programs the screen is in the terminal's own colours, white as bold.
  EXPECT_EQ(terminal->style_at(kPromptRow, kPromptCol).foreground, Color{});
  EXPECT_EQ(terminal->style_at(kPromptRow, kPromptCol).background, Color{});
  EXPECT_TRUE(terminal->style_at(kPromptRow, kPromptCol).bold);
  EXPECT_TRUE(terminal->cursor().visible);

  // Any key returns: "x", which the menu itself ignores, redraws the menu and clears both the
  // output and the prompt, and the menu keeps running.
  terminal->send("x");
  wait_for_menu(*terminal);
  EXPECT_FALSE(screen_contains(*terminal, "transactions were here")) << terminal->screen_text();
  EXPECT_FALSE(screen_contains(*terminal, kReturnPrompt)) << terminal->screen_text();
  EXPECT_TRUE(terminal->running());
}

TEST_F(MenuTest, RunsTheChosenProgramsFromTheShopDirectory) {
  struct Case {
    const char* keys;
    std::vector<std::string> programs;
  };
  // Upper and lower case start the same programs, and two letters each start a pair of programs.
  const Case cases[] = {
      {"I", {"zkinit.exe", "zkinit2.exe"}},
      {"U", {"zkupd.exe"}},
      {"S", {"zktran.exe"}},
      {"P", {"zkprnt.exe", "zkrept.exe"}},
      {"T", {"zkutil.exe"}},
      {"C", {"zkcons.exe"}},
      {"u", {"zkupd.exe"}},
      {"t", {"zkutil.exe"}},
      // An extended key counts as the letter of its scan code: Down is P,
      // Page Up is I and Delete is S.
      {kDown, {"zkprnt.exe", "zkrept.exe"}},
      {"\x1b[5~", {"zkinit.exe", "zkinit2.exe"}},
      {"\x1b[3~", {"zktran.exe"}},
  };
  const char* all_programs[] = {"zkinit.exe", "zkinit2.exe", "zkupd.exe",  "zktran.exe",
                                "zkprnt.exe", "zkrept.exe",  "zkutil.exe", "zkcons.exe"};
  // Every program exists and prints "ran <name>", so each case must show exactly its chosen
  // programs' lines and none left over from the previous case.
  for (const char* program : all_programs) {
    shop_.add_executable(program, script_printing(std::string("ran ") + program));
  }
  auto terminal = start_menu_and_wait();

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    terminal->send(c.keys);
    wait_for_return_prompt(*terminal);
    for (const char* program : all_programs) {
      const bool chosen = std::find(c.programs.begin(), c.programs.end(), program) != c.programs.end();
      EXPECT_EQ(screen_contains(*terminal, std::string("ran ") + program), chosen) << program;
    }
    if (c.programs.size() == 2) {
      const std::string screen = terminal->screen_text();
      EXPECT_LT(screen.find("ran " + c.programs[0]), screen.find("ran " + c.programs[1]))
          << "the pair runs in order\n"
          << screen;
    }
    // A space answers the prompt and returns to the menu before the next case.
    terminal->send(" ");
    wait_for_menu(*terminal);
  }
}

TEST_F(MenuTest, ReportsAProgramThatCannotBeStartedWithItsReason) {
  struct Case {
    const char* keys;
    std::vector<std::string> messages;
  };
  // No programs exist, so each choice fails with the system's message for a missing file; a pair
  // reports both failures in order.
  const Case cases[] = {
      {"S", {"Error Calling Transaction Program: No such file or directory"}},
      {"U", {"Error Calling Update Function: No such file or directory"}},
      {"c", {"Error Calling Consignment Function: No such file or directory"}},
      {kDown,
       {"Error Calling Print Function: No such file or directory",
        "Error Calling Print Reports Function: No such file or directory"}},
      {"i",
       {"Error Calling Initialize Function: No such file or directory",
        "Error Calling ZKINIT2 Program: No such file or directory"}},
  };
  auto terminal = start_menu_and_wait();

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    terminal->send(c.keys);
    wait_for_return_prompt(*terminal);
    const std::string screen = terminal->screen_text();
    std::size_t previous = 0;
    for (const std::string& message : c.messages) {
      const std::size_t at = screen.find(message);
      ASSERT_NE(at, std::string::npos) << message << "\n" << screen;
      EXPECT_GE(at, previous) << "messages in order";
      previous = at;
      // Each message starts a line of its own (no staircase from raw mode).
      const std::size_t line_start = screen.rfind('\n', at);
      // When no newline comes before the message, it must be at the very start of the screen text.
      EXPECT_EQ(at, line_start == std::string::npos ? 0 : line_start + 1) << message << "\n" << screen;
    }
    // Enter also answers the prompt.
    terminal->send("\r");
    wait_for_menu(*terminal);
  }
}

// The prompt takes one byte of the key: the rest of an extended key is the
// first key of the menu drawn again (Down is the letter P).
TEST_F(MenuTest, AnExtendedKeyAtThePromptLeavesItsSecondHalfForTheMenu) {
  shop_.add_executable("zktran.exe", script_printing("transactions were here"));
  shop_.add_executable("zkprnt.exe", script_printing("printing was here"));
  auto terminal = start_menu_and_wait();

  terminal->send("S");
  wait_for_return_prompt(*terminal);
  terminal->send(kDown);
  ASSERT_TRUE(terminal->wait_until([&] { return screen_contains(*terminal, "printing was here"); }))
      << terminal->screen_text();
  wait_for_return_prompt(*terminal);
  // The zktran.exe output is gone, so the menu's redraw cleared the screen before the Down key
  // started zkprnt.exe.
  EXPECT_FALSE(screen_contains(*terminal, "transactions were here")) << terminal->screen_text();
}

// Only zkinit2.exe exists: the first program's failure is reported, the second still runs after
// it, and no message names ZKINIT2.
TEST_F(MenuTest, StartsTheSecondOfAPairWhenTheFirstIsMissing) {
  shop_.add_executable("zkinit2.exe", script_printing("second program ran"));
  auto terminal = start_menu_and_wait();

  terminal->send("I");
  wait_for_return_prompt(*terminal);
  const std::string screen = terminal->screen_text();
  const std::size_t error = screen.find("Error Calling Initialize Function: No such file or directory");
  const std::size_t second = screen.find("second program ran");
  ASSERT_NE(error, std::string::npos) << screen;
  ASSERT_NE(second, std::string::npos) << screen;
  EXPECT_LT(error, second) << screen;
  EXPECT_EQ(screen.find("ZKINIT2"), std::string::npos) << screen;
}

TEST_F(MenuTest, ReportsAProgramFileThatIsNotExecutable) {
  shop_.add_executable("zkutil.exe", "");
  // The file is only readable by its owner, so starting it fails with "Permission denied" rather
  // than a missing file.
  std::filesystem::permissions(shop_.path() / "zkutil.exe", std::filesystem::perms::owner_read);
  auto terminal = start_menu_and_wait();

  terminal->send("T");
  wait_for_return_prompt(*terminal);
  EXPECT_TRUE(screen_contains(*terminal, "Error Calling Utility Function: Permission denied"))
      << terminal->screen_text();
}

TEST_F(MenuTest, IgnoresKeysOutsideTheMenu) {
  shop_.add_executable("zktran.exe", script_printing("should not run"));
  auto terminal = start_menu_and_wait();
  const std::string menu = terminal->screen_text();

  // F1, a non-menu letter, a digit, Enter, Up, Right and a lone Escape; after each the screen must
  // stay the same and the menu keep running.
  for (const char* key : {kF1, "x", "1", "\r", "\x1b[A", "\x1b[C", "\x1b"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(key)));
    terminal->send(key);
    terminal->settle(200ms);
    EXPECT_EQ(terminal->screen_text(), menu);
    EXPECT_TRUE(terminal->running());
  }
}

TEST_F(MenuTest, ExitLeavesAClearedScreenAndTheTerminalAsItWas) {
  for (const char* key : {"E", "e"}) {
    SCOPED_TRACE(key);
    auto terminal = start_menu_and_wait();

    terminal->send(key);
    // The menu must end on its own after E or e; a missing exit result means it was still running
    // when the wait gave up.
    const auto ended = terminal->wait_for_exit();
    ASSERT_TRUE(ended.has_value()) << terminal->screen_text();
    EXPECT_EQ(ended->exit_code, 0);
    for (int row = 0; row < 25; ++row) {
      EXPECT_EQ(terminal->row_text(row), std::string(80, ' ')) << "row " << row;
      // In the terminal's own colours: a light-themed terminal is not left black.
      EXPECT_EQ(terminal->style_at(row, row * 3).background, Color{}) << "row " << row;
    }
    EXPECT_TRUE(terminal->cursor().visible);
    expect_normal_terminal_mode(*terminal);
  }
}

TEST_F(MenuTest, AnEndingSignalGivesTheTerminalBack) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto terminal = start_menu_and_wait();

    // ASSERT_NO_FATAL_FAILURE stops this test if the helper's own assertions failed, so the colour
    // check runs only once the terminal has been given back.
    ASSERT_NO_FATAL_FAILURE(kill_and_expect_terminal_back(*terminal, signal_number));
    EXPECT_EQ(terminal->style_at(terminal->cursor().row, terminal->cursor().col).background, Color{})
        << "colours are reset for the shell";
  }
}

TEST_F(MenuTest, ATooSmallTerminalGetsAMessageUntilItIsLargeEnough) {
  // A 20 by 60 terminal is below the 80 by 24 the menu needs, so the message is shown instead of
  // the menu.
  auto terminal = start_menu({}, 20, 60);
  ASSERT_TRUE(terminal->wait_until([&] { return screen_contains(*terminal, "80 x 24"); }))
      << terminal->screen_text();
  // The message fills row 0 to exactly 60 columns and wraps, and row 2 begins with its end.
  EXPECT_EQ(terminal->row_text(0), "This program needs a terminal of at least 80 x 24; this one ");
  EXPECT_EQ(terminal->row_text(2).substr(0, 12), "the program.");
  EXPECT_FALSE(screen_contains(*terminal, "VANTO"));

  terminal->resize(25, 80);
  wait_for_menu(*terminal);
  EXPECT_FALSE(screen_contains(*terminal, "80 x 24")) << terminal->screen_text();
}

TEST_F(MenuTest, KeysTypedWhileTheTerminalIsTooSmallAreNotActedOn) {
  auto terminal = start_menu({}, 20, 60);
  ASSERT_TRUE(terminal->wait_until([&] { return screen_contains(*terminal, "80 x 24"); }));

  // E would exit at the menu; the menu still running after the resize shows the key was neither
  // acted on then nor kept for later.
  terminal->send("E");
  terminal->settle(200ms);
  EXPECT_TRUE(terminal->running());
  terminal->resize(25, 80);
  wait_for_menu(*terminal);
  EXPECT_TRUE(terminal->running());
}

// The default window of most terminals: the menu and its prompt one line up,
// and the error lines of a program that cannot start above the prompt. (On a
// terminal without background colour erase the menu is drawn over the
// cleared screen by difference, not by a clear.)
TEST_F(MenuTest, InTwentyFourLinesEveryLineShowsOneUp) {
  // A 24-line terminal of type screen-256color: the title, the corner and the instruction each
  // appear one row higher than in 25 lines.
  auto terminal = start_menu({{"TERM", "screen-256color"}}, 24, 80);
  ASSERT_TRUE(terminal->wait_for_text(kTopRow - 1, kTitleCol, kTitle)) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(kBottomRow - 1, kRightCol, 1), "┘");
  EXPECT_EQ(terminal->text_at(kInstructionRow - 1, kInstructionCol, 45), kInstruction);

  terminal->send("i");
  ASSERT_TRUE(terminal->wait_for_text(kPromptRow - 1, kPromptCol, kReturnPrompt)) << terminal->screen_text();
  // Both error lines of the failed pair begin at the top of the screen, in the order the programs
  // were tried.
  EXPECT_EQ(terminal->row_text(0).substr(0, 60),
            "Error Calling Initialize Function: No such file or directory");
  EXPECT_EQ(terminal->row_text(1).substr(0, 56), "Error Calling ZKINIT2 Program: No such file or directory");

  terminal->send("x");
  ASSERT_TRUE(terminal->wait_for_text(kTopRow - 1, kTitleCol, kTitle)) << terminal->screen_text();
  // After the title shows, the test lets drawing finish before checking that the old error rows
  // were cleared.
  terminal->settle();
  EXPECT_EQ(terminal->row_text(0), std::string(80, ' ')) << "the error lines are gone";
  EXPECT_EQ(terminal->row_text(1), std::string(80, ' '));
  EXPECT_FALSE(screen_contains(*terminal, kReturnPrompt));
}

TEST_F(MenuTest, RefusesToRunWithoutATerminal) {
  // The menu is run with no terminal attached: it must exit with a nonzero status, name the
  // terminal in its error output, and write no escape sequence to standard output.
  const DetachedRun run = run_without_terminal(kMenuProgram, shop_.path());

  ASSERT_TRUE(run.termination.exit_code.has_value());
  EXPECT_NE(*run.termination.exit_code, 0);
  EXPECT_NE(run.standard_error.find("terminal"), std::string::npos) << run.standard_error;
  EXPECT_EQ(run.standard_output.find("\x1b"), std::string::npos) << "no screen drawn";
}

}  // namespace
}  // namespace e2e
