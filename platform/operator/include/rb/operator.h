// The scripted operator: drives windows, controls, menus, keys and dialogs
// the way a person would, through the window model's public calls, without
// a display. End-to-end tests call it directly; a program that calls
// runScriptFromEnvironment runs the script of its commands named by
// TAVRIN_SCRIPT (see runScript for the command lines).
//
// Every action returns false, with the reason in lastError(), when its
// window or control is not there; it never throws for that.
#pragma once

#include <rb/backend.h>
#include <rb/ui.h>

#include <optional>
#include <string>
#include <vector>

namespace rb::op {

// ---- acting ---------------------------------------------------------------

// Clicks a control (push/bevel button: Action; radio button: selects it;
// edit field: focus). An empty control name clicks the window's background
// (its MouseDown at the window's middle).
bool click(const std::string &windowClass, const std::string &control);
// Focuses the field (LostFocus on the one that had the focus, GotFocus on
// this one), replaces its text and enters it, as Return does (Entered); the
// field keeps the focus.
bool type(const std::string &windowClass, const std::string &field, const std::string &text);
bool setSlider(const std::string &windowClass, const std::string &slider, int value);
bool mouseExit(const std::string &windowClass, const std::string &control);
bool selectRow(const std::string &windowClass, const std::string &popup, int index);
bool chooseMenu(const std::string &item);
// Clicks the window's close box (its CancelClose may keep it open).
bool closeWindow(const std::string &windowClass);
void keyDown(int macKeyCode);
void keyUp(int macKeyCode);
void setActive(bool active);
// Runs the event loop for `ms` milliseconds.
void runFor(int ms);

const std::string &lastError();

// ---- dialogs --------------------------------------------------------------

// The answer the next modal dialog gets, queued with the backend (see
// rb/backend.h): a dialog whose kind of answer is not at the front of the
// queue takes its default (OK; cancel for file dialogs) on the headless
// backend, or waits for a person on screen, and leaves the queue as is.
using Answer = rb::Answer;
void answerNext(Answer a);
inline void answerOK() { answerNext({Answer::OK, {}}); }
inline void answerButton(const std::string &caption) { answerNext({Answer::Button, caption}); }
inline void answerFile(const std::string &path) { answerNext({Answer::File, path}); }
inline void answerFolder(const std::string &path) { answerNext({Answer::Folder, path}); }
inline void answerCancel() { answerNext({Answer::Cancel, {}}); }
size_t pendingAnswers();
// The answer at the front of the queue when it fits the request (and is
// taken from the queue); nothing otherwise.
std::optional<DialogAnswer> scriptedAnswer(const DialogRequest &r);

// What the headless backend was asked so far, oldest first (nothing while
// another backend is installed): the texts of the message boxes and dialogs
// (message dialogs: the message; file dialogs: the title, else the prompt,
// else the action caption), each request with its answer, and the URLs and
// files handed to the desktop's opener.
std::vector<std::string> messages();
using Shown = HeadlessBackend::Shown;
const std::vector<Shown> &shown();
const std::vector<std::string> &opened();
// Forgets the answers, the log and the key table.
void reset();

// ---- looking --------------------------------------------------------------

// The window's title, kind, geometry and every control's name, kind,
// geometry and state, one line each.
std::string dump(const std::string &windowClass);

// ---- scripts --------------------------------------------------------------

// Runs a script, one command a line ('#' starts a comment):
//   click <window> <control>      click <window>     (the background)
//   type <window> <field> <text...>
//   slider <window> <control> <value>    exit <window> <control>
//   select <window> <popup> <index>      menu <item>
//   close <window>     (its close box)
//   key down <code>    key up <code>     active <0|1>
//   answer ok | answer button <caption...> | answer file <path...> |
//   answer folder <path...> | answer cancel
//   wait <ms>          dump <window>     quit [code]
// Dumps and errors go to `out`. Waits run the event loop; the script
// returns false at the first failing command.
bool runScript(const std::string &text, std::string &out);
// The program's hook, called once the application object is made and before
// the loop runs: with TAVRIN_SCRIPT set, runs that file from the loop (dumps
// and errors to stdout/stderr), its first command once the application has
// opened, and quits the application at its end when the script did not.
// The answers at its top (before any other command) are given at once, so
// that they meet the boxes the application's start shows; until its first
// command runs, a dialog that none of them fits takes its default, on a
// display too (Backend::answerByDefault).
void runScriptFromEnvironment();

}  // namespace rb::op
