// The terminal user: dialogs and message boxes drawn as text and answered with keys
// typed into a pseudo-terminal, the dialog procedure hearing what a real dialog
// sends, and the terminal left as it was found.
#include "host/terminal/terminal_user.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/terminal/terminal_box_view.h"
#include "host/terminal/terminal_canvas.h"
#include "host/terminal/terminal_controls.h"
#include "host/terminal/terminal_dialog_view.h"
#include "host/driver.h"
#include "host/waveforms.h"
#include "kit/dialog_kit.h"

namespace {

using kit::TestProcedure;
using Lines = std::vector<std::string>;

// DialogBox finds a template by these ids. The control ids follow them loosely: 110 to 132 in the
// layout dialog, 201 to 210 in the entry dialog and so on, with 1 and 2 kept for OK and Cancel so
// that Enter and Escape find their buttons.
constexpr WORD layoutDialog = 100;
constexpr WORD entryDialog = 200;
constexpr WORD rowsDialog = 300;
constexpr WORD crowdedDialog = 400;

// Takes the item by value and hands back the copy with its rectangle set, in dialog units, so a
// template can be written as one nested expression.
DialogItemTemplate placed(DialogItemTemplate item, INT16 x, INT16 y, INT16 cx, INT16 cy) {
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

// The order of the items within a template matters: it is the order in which Tab and the arrow
// keys visit the controls. The key sequences in the tests below count on it, so a control added in
// the middle shifts them.
std::vector<DialogTemplate> testTemplates() {
    using kit::button;
    using kit::disabled;
    using kit::edit;
    using kit::hidden;
    using kit::label;
    // Holds one control of each state the drawing must tell apart: a frame, a disabled radio
    // button, a hidden label that must leave no trace, a label wrapped over two lines and a
    // disabled push button. In layoutPicture four horizontal units make one column: the frame at x
    // 4, 64 units wide, starts one column inside the dialog and is 16 cells wide.
    DialogTemplate layout =
        kit::dialogTemplate(layoutDialog, "Settings",
                            {
                                placed(button(110, "&Source", BS_GROUPBOX, WS_GROUP), 4, 2, 64, 46),
                                placed(button(111, "CH&1", BS_AUTORADIOBUTTON, WS_GROUP | WS_TABSTOP), 12, 12, 40, 10),
                                placed(button(112, "CH&2", BS_AUTORADIOBUTTON, 0), 12, 22, 40, 10),
                                placed(disabled(button(113, "CH&3", BS_AUTORADIOBUTTON, 0)), 12, 32, 40, 10),
                                placed(button(120, "&Average", BS_AUTOCHECKBOX, WS_GROUP | WS_TABSTOP), 80, 12, 60, 10),
                                placed(hidden(label(121, "secret")), 80, 22, 40, 8),
                                placed(label(130, "&Name:"), 80, 36, 24, 8),
                                placed(edit(131, "wave"), 108, 34, 48, 12),
                                placed(label(132, "A label that takes two lines", SS_LEFT), 80, 50, 72, 16),
                                placed(button(1, "&OK", BS_DEFPUSHBUTTON, WS_GROUP | WS_TABSTOP), 8, 72, 40, 14),
                                placed(button(2, "&Cancel", BS_PUSHBUTTON), 60, 72, 40, 14),
                                placed(disabled(button(3, "&Help", BS_PUSHBUTTON)), 112, 72, 40, 14),
                            });
    // 160 units come to the 40 columns between the sides of layoutPicture.
    layout.cx = 160;
    layout.cy = 92;
    DialogTemplate entry = kit::dialogTemplate(
        entryDialog, "Entry",
        {
            placed(label(210, "&Count:"), 6, 8, 30, 8),
            placed(edit(201, "12345"), 40, 6, 50, 12),
            placed(edit(202), 40, 22, 50, 12),
            placed(button(203, "&Average", BS_AUTOCHECKBOX, WS_TABSTOP), 100, 6, 60, 12),
            placed(button(204, "&Left", BS_AUTORADIOBUTTON, WS_GROUP | WS_TABSTOP), 100, 22, 40, 12),
            placed(button(205, "&Right", BS_AUTORADIOBUTTON, 0), 100, 34, 40, 12),
            placed(button(206, "&Ask", BS_PUSHBUTTON, WS_GROUP | WS_TABSTOP), 6, 50, 40, 14),
            placed(button(1, "&OK", BS_DEFPUSHBUTTON, WS_GROUP | WS_TABSTOP), 60, 70, 40, 14),
            placed(button(2, "&Cancel", BS_PUSHBUTTON), 110, 70, 40, 14),
        });
    // Tab stops here in the order 201, 202, 203, the radio pair 204 and 205 as one stop, 206, OK,
    // Cancel. Five Tabs from the first edit therefore reach OK, and six reach Cancel.
    entry.cx = 164;
    entry.cy = 90;
    // Two columns whose rows are a unit apart here and there, at the uneven spacing
    // of a real template, and a label a little below the taller edit beside it.
    std::vector<DialogItemTemplate> rows;
    // The gaps are 16, 14, 16 on the left and 14, 15, 16 on the right, and the first two rows
    // differ by one unit between the columns. A drawing that rounded each control by itself could
    // split a pair or space the rows unevenly.
    const INT16 left[] = {18, 34, 48, 64}, right[] = {19, 33, 48, 64};
    for (INT16 i = 0; i < 4; ++i) {
        rows.push_back(placed(button(WORD(301 + i), ("L" + std::to_string(i + 1)).c_str(), BS_RADIOBUTTON, 0), 8,
                              left[i], 28, 12));
        rows.push_back(placed(button(WORD(311 + i), ("R" + std::to_string(i + 1)).c_str(), BS_RADIOBUTTON, 0), 60,
                              right[i], 28, 12));
    }
    // The label is 8 units high at 84 and the edit 12 high at 82, so both have their middle at 88
    // although their tops differ.
    rows.push_back(placed(label(321, "Name:"), 8, 84, 24, 8));
    rows.push_back(placed(edit(322, "x"), 40, 82, 40, 12));
    rows.push_back(placed(button(1, "OK", BS_DEFPUSHBUTTON), 8, 100, 40, 14));
    DialogTemplate rowsTemplate = kit::dialogTemplate(rowsDialog, "Rows", rows);
    rowsTemplate.cx = 100;
    rowsTemplate.cy = 120;
    // Texts wider in cells than their controls are in dialog units, as in the
    // driver's Send dialog: a label with its value beside it, a label just left of
    // its edit, two radios side by side in a frame whose label is long.
    DialogTemplate crowded = kit::dialogTemplate(
        crowdedDialog, "Crowded",
        {
            placed(label(410, "Rec Length:"), 8, 10, 40, 8),
            placed(label(411, "1000"), 50, 10, 50, 8),
            placed(label(412, "Start &At:"), 8, 26, 30, 8),
            placed(edit(413, "0"), 40, 24, 50, 12),
            placed(button(414, "Partial Waveform", BS_GROUPBOX, 0), 96, 4, 60, 40),
            placed(button(415, "Sec", BS_AUTORADIOBUTTON, WS_GROUP | WS_TABSTOP), 100, 20, 26, 12),
            placed(button(416, "Pts", BS_AUTORADIOBUTTON, 0), 128, 20, 26, 12),
            placed(button(1, "&OK", BS_DEFPUSHBUTTON, WS_GROUP | WS_TABSTOP), 8, 50, 40, 14),
            placed(button(2, "&Cancel", BS_PUSHBUTTON), 52, 50, 40, 14),
        });
    // At four units to a column this would be 40 columns, too few for the texts: "Rec Length:" has
    // 11 letters in a control of 40 units, which is 10 columns. The expected picture is 50 columns
    // wide inside, so the drawing has to grow beyond the template.
    crowded.cx = 160;
    crowded.cy = 70;
    return {layout, entry, rowsTemplate, crowded};
}

// The picture of the layout dialog once its procedure has checked CH2 and put the
// focus on the edit.
const Lines layoutPicture = {
    "+- Settings -----------------------------+", "| +- Source -----+                       |",
    "| | ( ) CH1      |   [ ] Average         |", "| | (*) CH2      |                       |",
    "| |~( ) CH3      |   Name: >[wave      ] |", "| +--------------+                       |",
    "|                    A label that takes  |", "|                    two lines           |",
    "|                                        |", "|  [[  OK  ]]   [ Cancel ]  ~[  Help  ]  |",
    "|                                        |", "+----------------------------------------+",
};

BOOL layoutInit(HWND dialog) {
    CheckRadioButton(dialog, 111, 113, 112);
    SetFocus(GetDlgItem(dialog, 131));
    // FALSE tells the dialog manager that the procedure has placed the focus itself. With TRUE the
    // manager would move it to the first tab stop, and the picture would show the mark elsewhere.
    return FALSE;
}

// The test's side of a pseudo-terminal. A thread reads everything drawn on it and
// types the keys of a script, each group once its marker has been drawn since the
// group before: a dialog takes keys only once it is on the screen in raw mode. A
// script that stalls, or a user waiting for more keys than the script has, has its
// terminal closed after a while, so that no test can hang.
class Terminal {
public:
    // The size matches the 24 by 80 cells that Screen models. A constructor cannot use ASSERT, so
    // on failure both descriptors stay -1 and the fixture's SetUp stops the test by its check of
    // slave.
    Terminal() {
        winsize size{24, 80, 0, 0};
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no pseudo-terminal";
    }
    // The reader must be joined before the descriptors are closed, since it polls the master side,
    // and a std::thread destroyed while joinable ends the process. This also covers a test that
    // returned early from a failed ASSERT. The master may already be -1 if the script closed it.
    ~Terminal() {
        finish();
        if (master_ >= 0) close(master_);
        if (slave >= 0) close(slave);
    }
    // A copy would close the same descriptors twice, and the reader thread holds a pointer to this
    // object.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Types `keys` once `marker` is drawn.
    Terminal& type(std::string marker, std::string keys) {
        // Returning the object lets a script be chained. Steps have to be added before start(),
        // because the reader walks the list without taking the lock.
        steps_.push_back({std::move(marker), std::move(keys), false});
        return *this;
    }
    // Closes the terminal, the end of input, once `marker` is drawn.
    Terminal& closeWhen(std::string marker) {
        steps_.push_back({std::move(marker), "", true});
        return *this;
    }
    // Gives the terminal a new size once `marker` is drawn, and tells the process so,
    // as the terminal tells the process in its foreground.
    Terminal& resizeWhen(std::string marker, unsigned short rows, unsigned short columns) {
        // The number of rows must not be 0, because a step with 0 rows is taken for one that types
        // its keys, here none.
        steps_.push_back({std::move(marker), "", false, winsize{rows, columns, 0, 0}});
        return *this;
    }
    // Starts the script; call before the dialog or box opens.
    void start() {
        // The keys need a thread of their own: DialogBox and MessageBox block the test's thread
        // until they have been answered.
        reader_ = std::thread([this] { serve(); });
    }
    // Everything drawn. The reader stops at a mark written after the user is done,
    // so that it misses nothing still on its way through the terminal.
    std::string finish() {
        // Not joinable means that the script was never started or that finish() has already run;
        // the call then just returns what was collected. That makes the second call, from the
        // destructor, harmless.
        if (reader_.joinable()) {
            // Fails once the terminal is closed; the reader has stopped then.
            [[maybe_unused]] ssize_t wrote = write(slave, endMark, std::strlen(endMark));
            // The mark travels through the same terminal as the drawing and in order, so once the
            // reader has met it, everything drawn before it is in output_.
            reader_.join();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    // Whether keys of the script never found their marker.
    bool stalled() const { return stalled_; }

    // Public because the tests build the user on it, write to it and read its terminal settings.
    // It stays open until the destructor, so the settings can still be compared after the dialog
    // is gone.
    int slave = -1;

private:
    // A step does one of three things, tested in this order: close the terminal, resize it, or
    // type its keys.
    struct Step {
        std::string marker, keys;
        bool closes;
        winsize size{};  // a new size when its rows are not 0
    };
    static constexpr const char* endMark = "\x1b[?7777l";  // a sequence nobody draws

    // Each round reads what has been drawn, then looks for the end mark, then tries the next step,
    // then checks the time. The lock is held only around output_, not while polling or writing.
    void serve() {
        using Clock = std::chrono::steady_clock;
        // Counted from the last step taken, not from the last output, so a user that redraws
        // forever is cut off as well. It goes on counting after the final step, which catches a
        // dialog still waiting for keys.
        const auto patience = std::chrono::seconds(10);
        // searchFrom is where the output of the current step begins: text drawn before it was
        // there before the last step and no longer counts.
        std::size_t next = 0, searchFrom = 0;
        auto since = Clock::now();
        char chunk[4096];
        while (master_ >= 0) {
            pollfd poller{master_, POLLIN, 0};
            // The short timeout keeps the loop turning when nothing is drawn, so that the time
            // limit below is still checked. An interrupted poll returns -1 and is treated as
            // nothing to read.
            if (poll(&poller, 1, 20) > 0) {
                ssize_t got = read(master_, chunk, sizeof chunk);
                if (got <= 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(chunk, std::size_t(got));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Searching the whole collected output finds the mark even when two reads have
                // split it. The mark is cut off again, so callers see just what the user drew.
                if (std::size_t end = output_.find(endMark); end != std::string::npos) {
                    output_.erase(end);
                    // The user is done but steps are left over: their markers were never drawn, or
                    // not drawn again after the step before.
                    if (next < steps_.size()) stalled_ = true;
                    break;
                }
            }
            if (next < steps_.size()) {
                const Step& step = steps_[next];
                bool shown;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    shown = output_.find(step.marker, searchFrom) != std::string::npos;
                    // Moves past everything drawn so far, so a second step with the same marker
                    // waits for a new drawing. With type("Entry", "\t").type("Entry", "\x1b") the
                    // Escape goes out only after the dialog has been redrawn.
                    if (shown) searchFrom = output_.size();
                }
                if (shown) {
                    ++next;
                    since = Clock::now();
                    if (step.closes) {
                        // Ends the loop, since master_ becomes -1. If this was the last step, next
                        // already equals the number of steps, and the early end does not count as
                        // a stall.
                        closeMaster();
                    } else if (step.size.ws_row != 0) {
                        // The size is set before the signal is sent, so that code woken by
                        // SIGWINCH and asking for the size gets the new one.
                        ioctl(master_, TIOCSWINSZ, &step.size);
                        kill(getpid(), SIGWINCH);
                    } else if (write(master_, step.keys.data(), step.keys.size()) < 0) {
                        closeMaster();
                    }
                    // Goes back to the loop's condition, which notices a terminal that the step
                    // has just closed.
                    continue;
                }
            }
            if (Clock::now() - since > patience) {
                // Set before closing, so the flag stands by the time the dialog sees the end of
                // its input and returns. The test then fails by its check of stalled() instead of
                // hanging.
                stalled_ = true;
                closeMaster();
            }
        }
    }
    // With the master side gone, the user's reads on the slave side meet the end of input. Setting
    // -1 stops serve() and keeps the destructor from closing the descriptor again.
    void closeMaster() {
        close(master_);
        master_ = -1;
    }

    // Once start() has run, this belongs to the reader; the test's thread touches it again only
    // after the join.
    int master_ = -1;
    std::vector<Step> steps_;
    std::thread reader_;
    std::mutex mutex_;
    // Guarded by mutex_, as the reader appends to it while it is running.
    std::string output_;
    std::atomic<bool> stalled_{false};
};

// What a terminal of 24 by 80 shows after the bytes: the main screen, and every
// picture of the alternate screen that was cleared away (each redraw clears it).
struct Screen {
    // Replays the bytes one by one. A control sequence is ESC, '[', parameters and a final byte
    // from 0x40 to 0x7E: for ESC[5;10H, control() gets "5;10" and 'H', and the loop goes on after
    // the 'H'. A sequence cut off at the end of the bytes ends the replay.
    explicit Screen(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                if (end == bytes.size()) break;
                control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end;
            } else if (c == '\r') {
                // Carriage return and line feed are kept apart, as on a real terminal: one resets
                // the column, the other only moves down.
                column = 0;
            } else if (c == '\n') {
                if (++row == 24) {
                    // Past the last row the screen scrolls: the top line is lost, a blank one
                    // comes in below and the cursor stays on row 23.
                    current().erase(current().begin());
                    current().push_back(std::string(80, ' '));
                    row = 23;
                }
            } else if (c >= 0x20 && c < 0x7F && row >= 0 && row < 24 && column >= 0 && column < 80) {
                // Printable ASCII only. A character beyond column 79 is dropped rather than
                // wrapped to the next row.
                current()[std::size_t(row)][std::size_t(column++)] = c;
            }
        }
    }
    static Lines shown(const Lines& screen) {
        Lines lines = screen;
        // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased. Empty lines at the bottom are then dropped, which lets pictures of
        // different heights be compared with short literals.
        for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    Lines main = Lines(24, std::string(80, ' '));
    Lines alternate = Lines(24, std::string(80, ' '));
    bool inAlternate = false;
    int row = 0, column = 0;
    // Filled only by a clear from the top left corner, so a picture counts once it is wiped, not
    // when it is drawn.
    std::vector<Lines> pictures;

private:
    Lines& current() { return inAlternate ? alternate : main; }
    void control(const std::string& parameters, char final) {
        if (final == 'H') {
            // The sequence counts from 1 and may leave out its numbers; sscanf then keeps the
            // defaults, which is the top left corner. "5;10" becomes row 4, column 9.
            int r = 1, c = 1;
            std::sscanf(parameters.c_str(), "%d;%d", &r, &c);
            row = r - 1;
            column = c - 1;
        } else if (final == 'J') {
            // The first clear after entering finds a blank screen, and the check for empty keeps
            // that from counting as a picture.
            if (inAlternate && row == 0 && column == 0 && !shown(alternate).empty())
                pictures.push_back(shown(alternate));
            // Clears from the cursor to the end of the screen: the rest of the cursor's row, then
            // the rows below in full. The clamp allows for a column of 80, where the cursor stands
            // after filling a row; nothing of that row is cleared then.
            for (int r = std::max(row, 0); r < 24; ++r) {
                const std::size_t from = r == row ? std::size_t(std::clamp(column, 0, 80)) : 0;
                current()[std::size_t(r)].replace(from, std::string::npos, 80 - from, ' ');
            }
        } else if (parameters == "?1049" && (final == 'h' || final == 'l')) {
            // One swap serves both directions: entering stores the main screen's cursor, and
            // leaving brings it back. This holds as long as 'h' and 'l' alternate.
            std::swap(row, savedRow);
            std::swap(column, savedColumn);
            inAlternate = final == 'h';
            if (inAlternate) alternate = Lines(24, std::string(80, ' '));
        }
    }
    int savedRow = 0, savedColumn = 0;
};

// Looks within single rows, so a text that is wrapped over two of them is not found.
bool shows(const Lines& picture, const std::string& text) {
    return std::any_of(picture.begin(), picture.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The ids of the controls the procedure heard clicked, in order.
Lines clicksIn(const TestProcedure& procedure) {
    // "204 clicked" yields "204", while entries such as "201 setfocus" are skipped. Since the
    // order is kept, a final "2" tells that the dialog ended through Cancel or Escape.
    Lines found;
    for (const auto& entry : procedure.log)
        if (entry.ends_with(" clicked")) found.push_back(entry.substr(0, entry.find(' ')));
    return found;
}

// What the test procedure found when the dialog ended.
struct Ending {
    // Copied out while the dialog still exists, because its controls cannot be asked once
    // DialogBox has returned.
    std::string text201, text202;
    bool checked203 = false, checked204 = false, checked205 = false;
};

// Ties the parts together: the module supplies the templates, the terminal plays the person at the
// keyboard, the user under test draws and reads on the slave side, and the procedure logs what
// reaches it. TearDown checks this fixture's own terminal only, so a test that builds another
// inside a loop has to check stalled() itself.
class TerminalUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Windows 3.x reports a failed load as an instance below 32. A failed ASSERT in SetUp
        // keeps the test body from running.
        ASSERT_GE(module.instance, 32);
        ASSERT_GE(terminal.slave, 0);
        // Compared again in TearDown: a dialog or box that left a window behind shows up as a
        // difference.
        windowsBefore = win16::windowCount();
        // A test that assigns its own onCommand loses both extras below, the question behind
        // button 206 and the filling of ending.
        procedure.onCommand = [this](HWND dialog, WORD id, WORD code) {
            if (id == 206 && code == BN_CLICKED) {
                procedure.note("answer " + std::to_string(MessageBox(dialog, "Go on?", "Question", MB_YESNO)));
                return TRUE;
            }
            // Control 201 exists only in the entry dialog, so the other dialogs skip this. The
            // values are read before defaultCommand runs, since that call ends the dialog.
            if (code == BN_CLICKED && (id == WORD(IDOK) || id == WORD(IDCANCEL)) && GetDlgItem(dialog, 201)) {
                ending = {dialogText(dialog, 201), dialogText(dialog, 202), IsDlgButtonChecked(dialog, 203) != 0,
                          IsDlgButtonChecked(dialog, 204) != 0, IsDlgButtonChecked(dialog, 205) != 0};
            }
            return TestProcedure::defaultCommand(dialog, id, code);
        };
    }
    void TearDown() override {
        EXPECT_FALSE(terminal.stalled()) << "the keys of the script did not all find their dialog";
        EXPECT_EQ(win16::windowCount(), windowsBefore);
    }

    static std::string dialogText(HWND dialog, INT16 id) {
        char buffer[64];
        GetDlgItemText(dialog, id, buffer, sizeof buffer);
        return buffer;
    }

    // Runs the dialog with the terminal user in charge and the script typing.
    INT16 run(WORD templateId) {
        // The scope puts the terminal user in charge before the dialog opens, and the reader
        // starts before DialogBox blocks. finish() comes last, so output holds the bytes that
        // restore the screen too.
        kit::UiScope scope(&user);
        terminal.start();
        INT16 result = DialogBox(module.instance, MAKEINTRESOURCE(templateId), 0, procedure.proc());
        output = terminal.finish();
        return result;
    }
    INT16 box(UINT style) {
        kit::UiScope scope(&user);
        terminal.start();
        INT16 answer = MessageBox(0, "The scope did not answer.", "Error E301", style);
        output = terminal.finish();
        return answer;
    }
    Lines clicks() const { return clicksIn(procedure); }
    // The crowded dialog drawn with the focus on each control in turn.
    std::vector<Lines> crowdedPictures(const std::vector<INT16>& focusOn) {
        std::vector<Lines> pictures;
        win16::ScriptedUser script;
        // A scripted user stands in for the terminal here, so the canvas can be looked at directly
        // and the terminal is never started.
        script.expectDialog(crowdedDialog, [&](win16::DialogSession& dialog) {
            // The click comes before the loop, so every picture has Pts checked and they differ in
            // the focus alone.
            dialog.click(416);
            for (INT16 id : focusOn) {
                dialog.focus(id);
                pictures.push_back(canvasLines(drawDialog(dialog)));
            }
            // Without this the dialog would stay open and DialogBox would not come back.
            dialog.pressEscape();
        });
        kit::ScriptScope scope(script);
        DialogBox(module.instance, MAKEINTRESOURCE(crowdedDialog), 0, procedure.proc());
        return pictures;
    }

    kit::DialogModule module{testTemplates()};
    Terminal terminal;
    // Must stay below terminal: members are initialised in the order of declaration, and this one
    // reads terminal.slave.
    TerminalUser user{terminal.slave, terminal.slave};
    TestProcedure procedure;
    Ending ending;
    std::string output;
    std::size_t windowsBefore = 0;
};

TEST(TerminalText, TheMnemonicMarkerIsRemoved) {
    // A doubled ampersand stands for one real one, and a single one at the end, with no letter to
    // mark, just disappears.
    const std::pair<std::string, std::string> cases[] = {
        {"&Ok", "Ok"}, {"CH&1", "CH1"}, {"R&&D", "R&D"}, {"End&", "End"}, {"", ""}, {"Plain", "Plain"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(withoutMnemonic(text), shown) << text;
}

TEST(TerminalText, TextIsWrappedBetweenWordsAndAtLineBreaks) {
    // At width 10 "The scope" takes 9 cells and " did" would make 13, so the line breaks there. A
    // word longer than the width is cut into pieces, CR LF counts as one break, blanks at a break
    // vanish, and an empty text still gives one empty line.
    const struct {
        std::string text;
        int width;
        Lines lines;
    } cases[] = {
        {"The scope did not answer.", 10, {"The scope", "did not", "answer."}},
        {"one\ntwo three", 20, {"one", "two three"}},
        {"first\r\n\nthird", 20, {"first", "", "third"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a  b", 1, {"a", "b"}},
        {"", 10, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.width), c.lines) << c.text;
}

TEST(TerminalText, ControlBytesInTextsCannotReachTheTerminal) {
    Canvas canvas = makeCanvas(6, 1);
    // The escape byte becomes '?', and the rest of the sequence is harmless text. Together
    // "a?[2Jb" fills the six cells exactly, so the byte after it falls off the edge.
    putText(canvas, 0, 0, "a\x1b[2Jb\xe9");
    EXPECT_EQ(canvasLines(canvas), Lines{"a?[2Jb"});
    // The canvas is sent with sequences of its own, so the check is for this one sequence and not
    // for the escape byte.
    EXPECT_EQ(canvasAnsi(canvas, 0, 0).find("\x1b[2J"), std::string::npos);
}

TEST_F(TerminalUserTest, TheDialogIsDrawnFromItsTemplateAndItsLiveState) {
    procedure.onInit = layoutInit;
    Canvas drawn;
    win16::ScriptedUser script;
    // The canvas has to be drawn inside the session, while the controls exist; the copy in drawn
    // outlives the dialog.
    script.expectDialog(layoutDialog, [&drawn](win16::DialogSession& dialog) {
        drawn = drawDialog(dialog);
        dialog.pressEscape();
    });
    {
        kit::ScriptScope scope(script);
        DialogBox(module.instance, MAKEINTRESOURCE(layoutDialog), 0, procedure.proc());
    }
    EXPECT_EQ(canvasLines(drawn), layoutPicture);

    // The focused edit is in reverse video, the disabled controls are faint.
    const auto attributesAt = [&drawn](const std::string& text) {
        // Finds the first row holding the text and gives the attributes of the text's first cell,
        // so the search texts start at the bracket of their control.
        for (int row = 0; row < drawn.height; ++row) {
            std::size_t column = canvasLines(drawn)[std::size_t(row)].find(text);
            if (column != std::string::npos) return cellAt(drawn, row, int(column))->attributes;
        }
        ADD_FAILURE() << text << " is not drawn";
        return BYTE(0);
    };
    EXPECT_EQ(attributesAt("[wave"), cellAttribute::reverse);
    EXPECT_EQ(attributesAt("( ) CH3"), cellAttribute::faint);
    EXPECT_EQ(attributesAt("[  Help"), cellAttribute::faint);
    // The default button is told apart by its double brackets alone and has no attribute.
    EXPECT_EQ(attributesAt("[[  OK"), 0);
    EXPECT_EQ(drawn.cursorRow, 4);
    EXPECT_EQ(drawn.cursorColumn, int(layoutPicture[4].find("wave") + 4)) << "the caret after the edit's text";
}

TEST_F(TerminalUserTest, ControlsAFewUnitsApartShareARowAndEvenSpacingGivesEvenGaps) {
    Lines drawn;
    win16::ScriptedUser script;
    script.expectDialog(rowsDialog, [&drawn](win16::DialogSession& dialog) {
        drawn = canvasLines(drawDialog(dialog));
        dialog.pressEscape();
    });
    {
        kit::ScriptScope scope(script);
        DialogBox(module.instance, MAKEINTRESOURCE(rowsDialog), 0, procedure.proc());
    }
    const auto rowOf = [&drawn](const std::string& text) {
        for (std::size_t row = 0; row < drawn.size(); ++row)
            if (drawn[row].find(text) != std::string::npos) return int(row);
        ADD_FAILURE() << text << " is not drawn";
        // Two texts both missing would compare equal at -1; the failure added above still fails
        // the test then.
        return -1;
    };
    for (const char* pair : {"1", "2", "3", "4"})
        EXPECT_EQ(rowOf(std::string("( ) L") + pair), rowOf(std::string("( ) R") + pair)) << pair;
    EXPECT_EQ(rowOf("L2") - rowOf("L1"), rowOf("L3") - rowOf("L2"));
    EXPECT_EQ(rowOf("L3") - rowOf("L2"), rowOf("L4") - rowOf("L3"));
    // Even gaps alone would also hold if all rows fell together, so the gap must be more than 0 as
    // well.
    EXPECT_GT(rowOf("L2") - rowOf("L1"), 0);
    EXPECT_EQ(rowOf("Name:"), rowOf("[x"));
}

TEST_F(TerminalUserTest, TextsKeepABlankAndTheMarksCellBetweenThem) {
    const std::vector<Lines> pictures = crowdedPictures({413, 416, 2});
    // An ASSERT, because the pictures are indexed below.
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0], (Lines{
                               "+- Crowded ----------------------------------------+",
                               "|                                                  |",
                               "|                           +- Partial Waveform -+ |",
                               "|  Rec Length:  1000        |                    | |",
                               "|                           | ( ) Sec  (*) Pts   | |",
                               "|  Start At: >[0         ]  |                    | |",
                               "|                           +--------------------+ |",
                               "|                                                  |",
                               "|  [[  OK  ]]    [ Cancel ]                        |",
                               "|                                                  |",
                               "+--------------------------------------------------+",
                           }));
    // Wherever the focus is, its mark stands in a cell of its own: the cell before
    // it is a blank or the side of a frame, never the end of a text.
    for (const Lines& picture : pictures) {
        int marks = 0;
        for (const std::string& line : picture) {
            // Reading the cell before the mark relies on the mark never standing in column 0,
            // which belongs to the dialog's own frame.
            for (std::size_t at = line.find(focusMark); at != std::string::npos; at = line.find(focusMark, at + 1)) {
                ++marks;
                EXPECT_TRUE(line[at - 1] == ' ' || line[at - 1] == '|') << line;
            }
        }
        EXPECT_EQ(marks, 1);
    }
    // In the first picture two blanks part "Sec" from "(*)": one keeps the texts apart, the other
    // is held free for the mark. The mark can therefore appear without shifting anything.
    EXPECT_TRUE(shows(pictures[1], "( ) Sec >(*) Pts"));
}

TEST_F(TerminalUserTest, TheButtonEnterPressesIsDrawnApartFromTheFocus) {
    const std::vector<Lines> pictures = crowdedPictures({413, 2, 1});
    ASSERT_EQ(pictures.size(), 3u);
    // The focus on the edit: Enter presses the default button.
    EXPECT_TRUE(shows(pictures[0], "|  [[  OK  ]]    [ Cancel ]"));
    // The focus on Cancel: Enter presses Cancel, OK is a button like any other.
    EXPECT_TRUE(shows(pictures[1], "|  [   OK   ]   >[[Cancel]]"));
    // Here both signs meet on one button. "[[  OK  ]]" and "[   OK   ]" are 10 cells wide each, so
    // the buttons keep their places as the default moves.
    EXPECT_TRUE(shows(pictures[2], "| >[[  OK  ]]    [ Cancel ]"));
}

TEST(TerminalText, AScreenLowerThanTheDrawingLosesEmptyRowsFirst) {
    // A row counts as empty when it has only the sides of the frame. There is a run of two above
    // the "a" and a run of one below it.
    const Lines drawing = {"+-+", "| |", "| |", "|a|", "| |", "+-+"};
    const struct {
        int rows;
        Lines shown;
        int cursorRow;
    } cases[] = {
        {6, drawing, 3},
        {5, {"+-+", "| |", "|a|", "| |", "+-+"}, 2},  // the longest run of empty rows gives first
        {4, {"+-+", "|a|", "| |", "+-+"}, 1},
        {2, {"+-+", "|a|", "+-+"}, 1},  // a row that shows something stays
    };
    // With 5 rows, one of the pair above goes and the cursor moves from 3 to 2. With 4, both runs
    // are down to one, the upper goes and the cursor is at 1. Asked for 2, the drawing stops at 3
    // rows because none of those left is empty.
    for (const auto& c : cases) {
        Canvas canvas = makeCanvas(3, int(drawing.size()));
        for (std::size_t row = 0; row < drawing.size(); ++row) putText(canvas, int(row), 0, drawing[row]);
        canvas.cursorRow = 3;
        fitToRows(canvas, c.rows);
        EXPECT_EQ(canvasLines(canvas), c.shown) << c.rows;
        EXPECT_EQ(canvas.cursorRow, c.cursorRow) << c.rows;
    }
}

TEST_F(TerminalUserTest, TheTerminalShowsTheDialogAndIsCleanAfterwards) {
    procedure.onInit = layoutInit;
    const std::string before = "kvx: acquiring\r\n";
    // Written before the reader starts; the bytes wait in the terminal and become the first part
    // of output, as if a command had printed them before the dialog.
    ASSERT_EQ(write(terminal.slave, before.data(), before.size()), ssize_t(before.size()));
    terminal.type("Settings", "\x1b");
    EXPECT_EQ(run(layoutDialog), IDCANCEL);

    Screen screen(output);
    ASSERT_FALSE(screen.pictures.empty());
    EXPECT_EQ(screen.pictures.front(), layoutPicture);
    // Leaving the alternate screen is what brings back the main screen and its cursor, which the
    // next two checks look at.
    EXPECT_FALSE(screen.inAlternate);
    EXPECT_EQ(Screen::shown(screen.main), Lines{"kvx: acquiring"}) << "the command's output is as it was";
    EXPECT_EQ(screen.row, 1) << "the command's next output goes on below its last";
}

TEST_F(TerminalUserTest, EachPictureShowsWhatTheProcedureMadeOfTheControls) {
    procedure.onInit = layoutInit;
    // One click changes three other controls: it shows a hidden one, enables a disabled one and
    // sets a text. The next picture can only be right if the user asks the controls again instead
    // of remembering them.
    procedure.onCommand = [](HWND dialog, WORD id, WORD code) {
        if (id == 120 && code == BN_CLICKED) {
            ShowWindow(GetDlgItem(dialog, 121), SW_SHOW);
            EnableWindow(GetDlgItem(dialog, 113), TRUE);
            SetDlgItemText(dialog, 131, "changed");
            return TRUE;
        }
        return TestProcedure::defaultCommand(dialog, id, code);
    };
    // Shift-Tab goes from the edit back to the check box and Space clicks it. The two arrive
    // together, yet each is handled and drawn by itself, which gives the second and third
    // pictures.
    terminal.type("Settings", "\x1b[Z ").type("Settings", "\x1b");
    EXPECT_EQ(run(layoutDialog), IDCANCEL);

    const std::vector<Lines> pictures = Screen(output).pictures;
    ASSERT_EQ(pictures.size(), 3u) << "one before each key";
    EXPECT_EQ(pictures[0], layoutPicture);
    EXPECT_TRUE(shows(pictures[1], ">[ ] Average"));
    EXPECT_TRUE(shows(pictures[2], ">[x] Average"));
    EXPECT_TRUE(shows(pictures[2], "secret"));
    EXPECT_TRUE(shows(pictures[2], " ( ) CH3"));
    EXPECT_FALSE(shows(pictures[2], "~( ) CH3"));
    EXPECT_TRUE(shows(pictures[2], " [changed"));
}

TEST_F(TerminalUserTest, ANewTerminalSizeDrawsTheDialogAgainForIt) {
    procedure.onInit = layoutInit;
    // The Escape waits for "Settings" to be drawn again after the resize. If the new size caused
    // no redraw, the script would stall.
    terminal.resizeWhen("Settings", 10, 80).type("Settings", "\x1b");
    EXPECT_EQ(run(layoutDialog), IDCANCEL);

    const std::vector<Lines> pictures = Screen(output).pictures;
    ASSERT_EQ(pictures.size(), 2u) << "drawn again without a key";
    EXPECT_EQ(pictures[0], layoutPicture);
    // The full picture has 12 rows, two of them empty, above and below the buttons. Dropping those
    // gives exactly 10, so no control is lost.
    EXPECT_EQ(pictures[1].size(), 10u) << "fitted to the new height";
    EXPECT_TRUE(shows(pictures[1], "+- Settings"));
    EXPECT_TRUE(shows(pictures[1], "[[  OK  ]]"));
}

TEST_F(TerminalUserTest, TheTerminalIsRawWhileTheDialogRunsAndRestoredAfterwards) {
    termios before{}, during{}, after{};
    ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
    const int slave = terminal.slave;
    procedure.onCommand = [&during, slave](HWND dialog, WORD id, WORD code) {
        // Runs when OK is clicked, in the middle of the dialog, which is the moment when the
        // terminal has to be raw.
        tcgetattr(slave, &during);
        return TestProcedure::defaultCommand(dialog, id, code);
    };
    terminal.type("Entry", "\r");
    EXPECT_EQ(run(entryDialog), IDOK);
    ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
    // Without ICANON each key arrives at once, without ECHO it does not spoil the drawing, and
    // without ISIG Ctrl-C arrives as a byte instead of a signal.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
}

TEST_F(TerminalUserTest, TabMovesTheFocusAndTheEditsHearIt) {
    terminal.type("Entry", "\t").type("Entry", "\t\t ").type("Entry", "\x1b");
    EXPECT_EQ(run(entryDialog), IDCANCEL);
    // The second group passes over check box 203 on its way to 204. The buttons leave no focus
    // entries in the log, only the edits do.
    EXPECT_EQ(procedure.log, (Lines{"init focus=201", "201 setfocus", "201 killfocus", "202 setfocus", "202 killfocus",
                                    "204 clicked", "2 clicked"}));

    // The first two pictures: the focus mark moves from one edit to the other.
    Screen screen(output);
    ASSERT_GE(screen.pictures.size(), 2u);
    EXPECT_TRUE(shows(screen.pictures[0], ">[12345"));
    EXPECT_FALSE(shows(screen.pictures[0], ">[   "));
    EXPECT_TRUE(shows(screen.pictures[1], " [12345"));
    EXPECT_TRUE(shows(screen.pictures[1], ">[   "));
}

// Space or Enter in each case shows where the keys left the focus; Escape ends
// the dialogs that are still open.
TEST_F(TerminalUserTest, KeysMoveTheFocusInTabOrderOrFromControlToControl) {
    // Each script gets an Escape added, which shows up as the final "2". Where the keys press
    // Cancel themselves there is only one "2", as the dialog is gone before the Escape could be
    // read.
    const struct {
        const char* keys;
        Lines clicked;
    } cases[] = {
        {"\t\t\t ", {"204", "2"}},                        // the radio buttons are one stop of the tab order...
        {"\t\t\t\t ", {"206", "2"}},                      // ...so the next Tab leaves them
        {"\t\t\t\x1b[B ", {"205", "2"}},                  // Down moves inside the group
        {"\t\t\x1bOC ", {"204", "2"}},                    // Right, as an application keypad sends it
        {"\x1b[Z ", {"2"}},                               // Shift-Tab from the first stop wraps to the last
        {"\x1b[A ", {"2"}},                               // so does Up, passing over the label
        {"\t\t\t\x1b[B \x1b[Z\t ", {"205", "205", "2"}},  // Tab comes back to the checked radio button
        {"\t\t\t\t\t\t\r", {"2"}},                        // Enter presses the focused push button
        {"\x1b[3~\x1b[15~\t\t ", {"203", "2"}},           // unknown sequences are passed over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // These hide the fixture's members of the same names. A script runs once per Terminal, and
        // a fresh procedure starts with an empty log.
        Terminal terminal;
        TerminalUser user(terminal.slave, terminal.slave);
        TestProcedure procedure;
        terminal.type("Entry", std::string(c.keys) + "\x1b");
        kit::UiScope scope(&user);
        terminal.start();
        DialogBox(module.instance, MAKEINTRESOURCE(entryDialog), 0, procedure.proc());
        terminal.finish();
        EXPECT_FALSE(terminal.stalled());
        EXPECT_EQ(clicksIn(procedure), c.clicked);
    }
}

TEST_F(TerminalUserTest, SpaceClicksTheCheckBoxAndTheRadioButton) {
    // Two Tabs reach 203 and Space checks it; Tab and Down lead to 205 and Space checks that.
    // Enter on a radio button presses the default button, hence the final "1".
    terminal.type("Entry", "\t\t \t\x1b[B \r");
    EXPECT_EQ(run(entryDialog), IDOK);
    EXPECT_EQ(clicks(), (Lines{"203", "205", "1"}));
    EXPECT_TRUE(ending.checked203);
    // 204 had the focus on the way to 205, and moving the focus does not check a radio button.
    EXPECT_FALSE(ending.checked204);
    EXPECT_TRUE(ending.checked205);
}

TEST_F(TerminalUserTest, TypingEditsTheFocusedEditAndEachChangeIsHeard) {
    // In the last case 9 replaces "12345", Tab and Shift-Tab leave and come back, and 7 replaces
    // the "9" now selected: two changes, with "7" left. Without the new selection the text would
    // be "97".
    const struct {
        const char* keys;
        std::string text201, text202;
        int changes;
    } cases[] = {
        {"9", "9", "", 1},              // the text of a field just entered is replaced...
        {"\x7f", "", "", 1},            // ...or cleared
        {"9\x7f", "", "", 2},           // then Backspace takes what was typed
        {"1 2", "1 2", "", 3},          // a space is typed, not a click
        {"\tab\x7f", "12345", "a", 3},  // the other edit, the first one kept
        {"\t\x7f", "12345", "", 0},     // nothing to delete, nothing to hear
        {"9\t\x1b[Z7", "7", "", 2},     // coming back selects the text again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Terminal terminal;
        TerminalUser user(terminal.slave, terminal.slave);
        // Unlike the terminal and the user, the procedure is the fixture's, because its onCommand
        // fills ending. Its log therefore still holds the case before and has to be emptied.
        procedure.log.clear();
        terminal.type("Entry", std::string(c.keys) + "\r");
        kit::UiScope scope(&user);
        terminal.start();
        EXPECT_EQ(DialogBox(module.instance, MAKEINTRESOURCE(entryDialog), 0, procedure.proc()), IDOK);
        terminal.finish();
        EXPECT_FALSE(terminal.stalled());
        EXPECT_EQ(ending.text201, c.text201);
        EXPECT_EQ(ending.text202, c.text202);
        EXPECT_EQ(std::count_if(procedure.log.begin(), procedure.log.end(),
                                [](const std::string& entry) { return entry.ends_with(" change"); }),
                  c.changes);
    }
}

TEST_F(TerminalUserTest, EnterGivesTheDefaultButtonAndEscapeCancels) {
    // The last case goes backwards from the first edit: one Shift-Tab wraps to Cancel, the second
    // lands on OK, and Enter presses it.
    const struct {
        const char* keys;
        INT16 result;
        bool cancelled;
    } cases[] = {
        {"\r", IDOK, false},
        {"\x1b", IDCANCEL, true},
        {"\x03", IDCANCEL, true},           // Ctrl-C
        {"\t\t\t\t\t ", IDOK, false},       // Space on OK
        {"\t\t\t\t\t\t ", IDCANCEL, true},  // Space on Cancel
        {"\x1b[Z\x1b[Z\r", IDOK, false},    // Enter on OK
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Terminal terminal;
        // A new user for each case, so that cancelled() speaks of this dialog alone.
        TerminalUser user(terminal.slave, terminal.slave);
        terminal.type("Entry", c.keys);
        kit::UiScope scope(&user);
        terminal.start();
        EXPECT_EQ(DialogBox(module.instance, MAKEINTRESOURCE(entryDialog), 0, procedure.proc()), c.result);
        terminal.finish();
        EXPECT_FALSE(terminal.stalled());
        EXPECT_EQ(user.cancelled(), c.cancelled);
    }
}

TEST_F(TerminalUserTest, ABoxTheProcedureOpensIsAnsweredAndTheDialogGoesOn) {
    // Four Tabs reach 206 and Space opens the box from inside the dialog procedure. The third step
    // waits for the dialog to be drawn again after the answer; the focus is still on 206, so one
    // Tab reaches OK.
    terminal.type("Entry", "\t\t\t\t ").type("Question", "y").type("Entry", "\t\r");
    EXPECT_EQ(run(entryDialog), IDOK);
    EXPECT_EQ(clicks(), (Lines{"206", "1"}));
    // 6 is IDYES, the value MessageBox returned to the procedure.
    EXPECT_NE(std::find(procedure.log.begin(), procedure.log.end(), "answer 6"), procedure.log.end());
    EXPECT_FALSE(user.cancelled());
}

TEST_F(TerminalUserTest, TheEndOfInputCancelsTheDialog) {
    terminal.closeWhen("Entry");
    EXPECT_EQ(run(entryDialog), IDCANCEL);
    EXPECT_EQ(clicks(), Lines{"2"});
    EXPECT_TRUE(user.cancelled());
}

TEST_F(TerminalUserTest, ADialogThatWillNotEndIsLeftToTheManagerAtTheEndOfInput) {
    // Claims to have handled each command but never ends the dialog, so neither Escape nor the
    // close box has any effect.
    procedure.onCommand = [](HWND, WORD, WORD) { return TRUE; };
    terminal.closeWhen("Entry");
    EXPECT_EQ(run(entryDialog), -1);
    EXPECT_EQ(clicks(), (Lines{"2", "2", "2"})) << "Escape, the close box, and the manager's cancel";
    EXPECT_TRUE(user.cancelled());
}

TEST_F(TerminalUserTest, ADialogThatTakesNoInputIsLeftToTheManager) {
    procedure.onInit = [](HWND dialog) {
        EnableWindow(dialog, FALSE);
        return TRUE;
    };
    // The keys are typed, so the dialog was drawn: otherwise the marker would be missing and
    // TearDown would report a stall. Neither the Tab nor the 9 nor the Escape gets to a control,
    // because the dialog window itself is disabled.
    terminal.type("Entry", "\t9\x1b");
    EXPECT_EQ(run(entryDialog), IDCANCEL);
    EXPECT_EQ(clicks(), Lines{"2"}) << "only the manager's cancel";
    EXPECT_TRUE(user.cancelled());
}

TEST_F(TerminalUserTest, ADriverDialogIsShownWithWhatItsProcedureFilledIn) {
    kit::LoadedBuild build("kvx910");
    ASSERT_GE(build.instance, 32);
    kit::ServicesTable services;
    HGLOBAL waveform = newWaveform("shown");
    terminal.type("Display Detail", "\r");
    INT16 result;
    {
        // run() opens templates of the test module only, so its steps are repeated here around the
        // driver's own export.
        kit::UiScope scope(&user);
        terminal.start();
        result = driverExport(build.instance, exports::displayDetail)(0, build.instance, waveform, services.handle);
        output = terminal.finish();
    }
    // Freed only after the call has returned, since the dialog shows this waveform's values.
    freeWaveform(waveform);
    EXPECT_EQ(result, 1);
    const std::vector<Lines> pictures = Screen(output).pictures;
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(shows(pictures[0], "KVX Series Display Detail"));
    EXPECT_TRUE(shows(pictures[0], "YZERO:"));
    EXPECT_TRUE(shows(pictures[0], "[[  OK  ]]"));
    EXPECT_FALSE(shows(pictures[0], "XINCR Text")) << "the procedure's values replace the template's";
    EXPECT_FALSE(user.cancelled());
}

TEST_F(TerminalUserTest, TheMessageBoxIsDrawnWithItsButtons) {
    // The 1 puts the focus on the second button, counting from 0, as the mark before Cancel shows.
    const Canvas drawn =
        drawMessageBox({"The scope at address 1 did not answer in time.", "Error E301", MB_RETRYCANCEL}, 1, 24);
    EXPECT_EQ(canvasLines(drawn), (Lines{
                                      "+- Error E301 --------------+",
                                      "|                           |",
                                      "|  The scope at address 1   |",
                                      "|  did not answer in time.  |",
                                      "|                           |",
                                      "|  [ Retry ]  >[ Cancel ]   |",
                                      "+---------------------------+",
                                  }));
    const std::string buttons = canvasLines(drawn)[5];
    // Adding 2 skips the bracket and the blank, which gives the column of the button's first
    // letter.
    const int retry = int(buttons.find("[ Retry")) + 2, cancel = int(buttons.find("[ Cancel")) + 2;
    EXPECT_EQ(cellAt(drawn, 5, retry)->attributes, cellAttribute::underline) << "the letter that chooses Retry";
    EXPECT_EQ(cellAt(drawn, 5, retry + 1)->attributes, 0);
    // Both attributes are combined on the focused button's letter, so the letter that chooses it
    // can still be seen in reverse video.
    EXPECT_EQ(cellAt(drawn, 5, cancel)->attributes, cellAttribute::reverse | cellAttribute::underline);
    EXPECT_EQ(cellAt(drawn, 5, cancel + 1)->attributes, cellAttribute::reverse);
}

TEST_F(TerminalUserTest, TheMessageBoxIsAnsweredWithLettersArrowsEnterAndEscape) {
    // Escape gives Cancel where the box has it, and otherwise No, Abort or the lone OK. Only an
    // answer of Cancel counts as cancelled here, so Escape on a Yes/No box leaves that flag false.
    // The last case adds an icon to the style, which must not disturb the choice of buttons.
    const struct {
        UINT style;
        const char* keys;
        INT16 answer;
        bool cancelled;
    } cases[] = {
        {MB_RETRYCANCEL, "r", IDRETRY, false},
        {MB_RETRYCANCEL, "C", IDCANCEL, true},
        {MB_RETRYCANCEL, "\r", IDRETRY, false},  // the first button has the focus
        {MB_RETRYCANCEL, "\x1b[C\r", IDCANCEL, true},
        {MB_RETRYCANCEL, "\x1b", IDCANCEL, true},
        {MB_YESNO, "\x1b", IDNO, false},
        {MB_YESNOCANCEL, "n", IDNO, false},
        {MB_ABORTRETRYIGNORE, "i", IDIGNORE, false},
        {MB_ABORTRETRYIGNORE, "\x1b", IDABORT, false},
        {MB_OK, "x\x1b", IDOK, false},  // a letter of no button does nothing
        {MB_OKCANCEL, "\t ", IDCANCEL, true},
        {MB_OKCANCEL, "\x1b[D\x1b[D\r", IDOK, false},  // Left wraps around
        {MB_ICONEXCLAMATION | MB_YESNO, "y", IDYES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + c.keys);
        // As in the dialog tests, each case needs its own script and its own cancelled flag.
        Terminal terminal;
        TerminalUser user(terminal.slave, terminal.slave);
        terminal.type("Error E301", c.keys);
        kit::UiScope scope(&user);
        terminal.start();
        EXPECT_EQ(MessageBox(0, "The scope did not answer.", "Error E301", c.style), c.answer);
        terminal.finish();
        EXPECT_FALSE(terminal.stalled());
        EXPECT_EQ(user.cancelled(), c.cancelled);
    }
}

TEST_F(TerminalUserTest, TheEndOfInputCancelsTheBox) {
    terminal.closeWhen("Error E301");
    // The answer is No, as with Escape, but here the user does count as cancelled, because the
    // input ended and nobody chose.
    EXPECT_EQ(box(MB_YESNO), IDNO);
    EXPECT_TRUE(user.cancelled());
}

}  // namespace
