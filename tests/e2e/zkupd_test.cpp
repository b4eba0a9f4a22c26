// The update program as a user sees it in a terminal: the UPDATE MENU, the
// file presence check, the end of the program, and its run under the main
// menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "e2e/support/demo_shop.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/terminal_expectations.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Paths of the built programs, formed by joining the ZK_BIN_DIR macro with a literal.
constexpr const char* kUpdateProgram = ZK_BIN_DIR "/zkupd";
constexpr const char* kMenuProgram = ZK_BIN_DIR "/zkmenu";

// Palette indexes compared through Color::palette when cell colours are checked.
constexpr int kBlack = 0;
constexpr int kBlue = 4;
constexpr int kGrey = 7;
constexpr int kBrightWhite = 15;

class UpdateTest : public ::testing::Test {
 protected:
  // Launches any program directly in the demo shop's directory with an optional extra environment;
  // used where a test needs a different program or resizes the terminal before the menu is drawn.
  std::unique_ptr<PtyTerminal> start(const char* program,
                                     std::map<std::string, std::string> environment = {}) {
    LaunchOptions options;
    options.program = program;
    options.working_dir = shop_.path();
    options.environment = std::move(environment);
    return std::make_unique<PtyTerminal>(options);
  }

  // Lines and columns here count from 0, as the terminal's rows do.
  std::unique_ptr<PtyTerminal> start_update_menu(std::map<std::string, std::string> environment = {}) {
    // Only the environment is set here; the shared helper is given the shop and these options.
    LaunchOptions options;
    options.environment = std::move(environment);
    return e2e::start_update_menu(shop_, std::move(options));
  }

  // Checks the box shown for a missing or empty required file; the file name is padded with blanks
  // to 11 cells, so STAFF.DAT, 9 characters, is followed by 2 blanks.
  static void expect_presence_message(PtyTerminal& terminal, const std::string& name) {
    ASSERT_TRUE(terminal.wait_for_text(11, 14, "File is not present,")) << terminal.screen_text();
    EXPECT_EQ(terminal.text_at(9, 19, 11), name + std::string(11 - name.size(), ' '));
    EXPECT_EQ(terminal.text_at(13, 19, 38), "Exit this program and Initialize File.");
    EXPECT_EQ(terminal.text_at(17, 39, 24), "Press ENTER to Continue.");
  }

  // fs::remove returns false without throwing when the file is already gone.
  void remove_file(const char* name) const { fs::remove(shop_.path(name)); }

  DemoShop shop_;
};

TEST_F(UpdateTest, DrawsTheUpdateMenuInItsColours) {
  auto terminal = start_update_menu();

  // Row 3 is the top border: 10 blanks, a corner, 53 double lines, a corner and 15 blanks, 10 + 1
  // + 53 + 1 + 15 = 80 cells.
  EXPECT_EQ(
      terminal->row_text(3), std::string(10, ' ') + "╔" + [] {
        std::string line;
        for (int i = 0; i < 53; ++i) line += "═";
        return line;
      }() + "╗" + std::string(15, ' '));
  EXPECT_EQ(terminal->text_at(5, 13, 13), "Selection [ ]");
  EXPECT_EQ(terminal->text_at(7, 26, 27), "Change the (P)arameter File");
  EXPECT_EQ(terminal->text_at(9, 20, 36), "Change a Record in the (V)endor File");
  EXPECT_EQ(terminal->text_at(11, 20, 39), "Change a Record in the (I)nventory File");
  EXPECT_EQ(terminal->text_at(13, 22, 35), "Change a Record in the (S)taff File");
  EXPECT_EQ(terminal->text_at(15, 14, 48), "Change a Record in the Inventory (A)nalysis File");
  EXPECT_EQ(terminal->text_at(17, 29, 17), "(E)nd the Program");

  // Column 26 is the C of Change, ordinary text; column 38 is the P inside (P)arameter, the hot
  // letter.
  const CellStyle normal = terminal->style_at(7, 26);
  EXPECT_EQ(normal.foreground, Color::palette(kBrightWhite));
  EXPECT_EQ(normal.background, Color::palette(kBlue));
  const CellStyle hot = terminal->style_at(7, 38);
  EXPECT_EQ(hot.foreground, Color::palette(kBlack));
  EXPECT_EQ(hot.background, Color::palette(kGrey));

  // The cursor waits in the selection field: column 13 plus the 11 characters of "Selection ["
  // gives 24.
  const Cursor cursor = terminal->cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 5);
  EXPECT_EQ(cursor.col, 24);
}

// Line 1 is never written: in a window of 24 lines every line shows one up.
TEST_F(UpdateTest, InTwentyFourLinesEveryLineShowsOneUp) {
  auto terminal = start(kUpdateProgram);
  terminal->resize(24, 80);
  // wait_until repeats the check until both the title and the bottom-right corner are shown, so
  // the whole menu is drawn before the top corner is checked at row 2.
  ASSERT_TRUE(terminal->wait_until([&] {
    return terminal->text_at(4, 45, 11) == "UPDATE MENU" && terminal->text_at(18, 64, 1) == "╝";
  })) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(2, 10, 1), "╔");

  terminal->send("E\r");
  // The end message lands at row 8 here, one above the row 9 it takes in 25 lines.
  ASSERT_TRUE(terminal->wait_for_text(8, 27, "END OF UPDATE PROCEDURES")) << terminal->screen_text();
}

TEST_F(UpdateTest, WithoutColoursHotLettersAreReversed) {
  // With NO_COLOR set, cells keep the terminal's default colours and the hot letter is marked only
  // by reverse video.
  auto terminal = start_update_menu({{"NO_COLOR", "1"}});

  const CellStyle normal = terminal->style_at(7, 26);
  EXPECT_EQ(normal.foreground, Color{});
  EXPECT_EQ(normal.background, Color{});
  EXPECT_FALSE(normal.reverse);
  const CellStyle hot = terminal->style_at(7, 38);
  EXPECT_TRUE(hot.reverse);
  EXPECT_EQ(hot.background, Color{});
}

TEST_F(UpdateTest, AnUnknownLetterStaysInTheField) {
  auto terminal = start_update_menu();

  // X is no menu choice: it stays echoed in the selection field, the menu stays on screen and the
  // program keeps running.
  terminal->send("X\r");
  terminal->settle();
  EXPECT_EQ(terminal->text_at(5, 24, 1), "X");
  EXPECT_EQ(terminal->text_at(5, 45, 11), "UPDATE MENU");
  EXPECT_TRUE(terminal->running());
}

TEST_F(UpdateTest, StaffOrAnalysisFileMissingOrEmptyGivesThePresenceMessage) {
  // Each case picks a menu letter, in upper or lower case, and whether its file is removed or cut
  // to zero bytes; both lead to the same presence message.
  struct Case {
    const char* keys;
    const char* file;
    bool empty_instead_of_missing;
  };
  const Case cases[] = {
      {"S\r", "STAFF.DAT", false},
      {"s\r", "STAFF.DAT", true},
      {"A\r", "ANALS.DAT", false},
      {"a\r", "ANALS.DAT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::string(" ") + c.file);
    const DemoShop shop;  // afresh for each case
    if (c.empty_instead_of_missing) {
      shop.put(c.file, "");
    } else {
      fs::remove(shop.path(c.file));
    }
    auto terminal = e2e::start_update_menu(shop);

    terminal->send(c.keys);
    expect_presence_message(*terminal, c.file);
    terminal->send("\r");
    wait_for_update_menu(*terminal);
    // After Enter the selection field is blank again, ready for a new letter.
    EXPECT_EQ(terminal->text_at(5, 24, 1), " ");
  }
}

TEST_F(UpdateTest, EndShowsTheEndMessageAndGivesTheTerminalBack) {
  auto terminal = start_update_menu();

  terminal->send("e\r");
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value()) << terminal->screen_text();
  EXPECT_EQ(ended->exit_code, 0);
  // All 25 rows are checked: only row 9 holds text, the message centred as 27 blanks, its 24
  // characters and 29 blanks, 80 cells.
  for (int row = 0; row < 25; ++row) {
    const std::string expected =
        row == 9 ? std::string(27, ' ') + "END OF UPDATE PROCEDURES" + std::string(29, ' ')
                 : std::string(80, ' ');
    EXPECT_EQ(terminal->row_text(row), expected) << "row " << row;
  }
  // The cursor is left visible below the message, and the terminal must be back in its normal
  // mode.
  EXPECT_GT(terminal->cursor().row, 9);
  EXPECT_TRUE(terminal->cursor().visible);
  expect_normal_terminal_mode(*terminal);
}

TEST_F(UpdateTest, ExitStatusIsThatOfTheLastFailedPresenceCheck) {
  remove_file("STAFF.DAT");
  auto terminal = start_update_menu();

  terminal->send("S\r");
  expect_presence_message(*terminal, "STAFF.DAT");
  terminal->send("\r");
  wait_for_update_menu(*terminal);
  terminal->send("E\r");
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value());
  // A run with no exit code counts as 0 and fails; a nonzero status must come from the failed
  // presence check even though the program ended through E.
  EXPECT_NE(ended->exit_code.value_or(0), 0);
}

TEST_F(UpdateTest, StartedFromTheMainMenuItEndsUnderTheReturnPrompt) {
  // The main menu is expected to find the update program in its working directory as zkupd.exe, so
  // the built binary is copied there under that name.
  fs::copy_file(kUpdateProgram, shop_.path() / "zkupd.exe");
  auto terminal = start(kMenuProgram);
  ASSERT_TRUE(terminal->wait_for_text(13, 22, "(E)xit")) << terminal->screen_text();

  // The main menu takes single keys, so U, x and E are sent without Enter.
  terminal->send("U");
  wait_for_update_menu(*terminal);
  terminal->send("E\r");
  ASSERT_TRUE(terminal->wait_for_text(24, 20, "Press Any Key to Return to the Main Menu"))
      << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(9, 27, 24), "END OF UPDATE PROCEDURES");

  // Any key returns to the main menu, which must be drawn again with nothing of the update
  // program's end message left on screen.
  terminal->send("x");
  ASSERT_TRUE(terminal->wait_for_text(13, 22, "(E)xit")) << terminal->screen_text();
  EXPECT_EQ(terminal->screen_text().find("END OF UPDATE"), std::string::npos) << terminal->screen_text();
  terminal->send("E");
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->exit_code, 0);
}

// A pipe opened for reading waits for a writer: the program must not, at
// start-up (the control files) nor on P (the parameter file).
TEST_F(UpdateTest, PipesInPlaceOfDataFilesNeverHangTheProgram) {
  // Each file is replaced by a FIFO of the same name; if mkfifo fails the test stops, as it would
  // prove nothing.
  for (const char* name : {"VCTRL.DAT", "ICTRL.DAT", "POSPAR.DAT"}) {
    remove_file(name);
    ASSERT_EQ(::mkfifo((shop_.path() / name).c_str(), 0644), 0) << name;
  }
  auto terminal = start_update_menu();
  terminal->send("P\r");
  ASSERT_TRUE(terminal->wait_for_text(9, 19, "The file could not be opened.")) << terminal->screen_text();
  // Opening the FIFO parameter file fails and is reported with its name and STATUS = 30 instead of
  // blocking; Enter then goes back to the menu.
  EXPECT_EQ(terminal->text_at(11, 19, 24), "POSPAR.DAT - STATUS = 30");
  terminal->send("\r");
  wait_for_update_menu(*terminal);
  terminal->send("E\r");
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value()) << terminal->screen_text();
  EXPECT_EQ(ended->exit_code, 0);
}

// The kernel sends SIGXFSZ with a write beyond the file size limit. That
// write must come back as a status, not end the program half way through a
// rewrite or a save.
TEST_F(UpdateTest, TheFileSizeLimitSignalDoesNotEndTheProgram) {
  auto terminal = start_update_menu();
  // The signal arrives while the menu waits; SIGXFSZ's default action ends the process, so E could
  // only be handled if that action is not in place.
  terminal->kill(SIGXFSZ);
  terminal->send("E\r");
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value()) << terminal->screen_text();
  // The run must end by exit, not by a signal, and with code 0.
  EXPECT_EQ(ended->signal, std::nullopt);
  EXPECT_EQ(ended->exit_code, 0);
}

TEST_F(UpdateTest, AKilledUpdateProgramGivesTheTerminalBack) {
  auto terminal = start_update_menu();
  kill_and_expect_terminal_back(*terminal, SIGTERM);
}

}  // namespace
}  // namespace e2e
