// Running operator scripts: at once (tests), or from the program's event
// loop (TAVRIN_SCRIPT).
#include "commands.h"
#include "script_line.h"

#include <rb/backend.h>
#include <rb/loop.h>
#include <rb/operator.h>
#include <rb/runtime.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace rb::op {

namespace {

using detail::execute;
using detail::Outcome;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

void quitWith(int code) {
    if (app()) app()->quit(code);
    else rb::quit(code);
}

// Blank lines, comments and answers given ahead: what the top of a script
// may say before the program has opened.
bool givenAhead(const std::string &line) {
    detail::ScriptLine l(line);
    return l.blankOrComment() || l.words[0] == "answer";
}

struct ScriptRun {
    std::vector<std::string> lines;
    size_t next = 0;
};

// The command before `run.next` could not be read or failed: the script
// ends, and so does the program.
void failed(const ScriptRun &run, const std::string &why) {
    std::fprintf(stderr, "script line %zu: %s\n", run.next, why.c_str());
    quitWith(1);
}

// Runs commands up to the next wait (then goes on from a timed call), a
// failure or the end; a quit of the application under way ends it (the
// windows it drives are closed).
void step(std::shared_ptr<ScriptRun> run) {
    while (run->next < run->lines.size() && !(app() && app()->quitting())) {
        Outcome o;
        // A modal window that the command opens waits for its close on a
        // display: the script goes on from inside that wait (its next lines
        // click in the window), as headless, where nothing waits.
        auto handedOn = std::make_shared<bool>(false);
        onModalWindowWait([run, handedOn] {
            *handedOn = true;
            post([run] { step(run); });
        });
        struct Forget {
            ~Forget() { onModalWindowWait(nullptr); }  // also when the command throws
        } forget;
        bool ok = execute(run->lines[run->next++], o);
        writeOwnLines(o.out);
        if (!ok) {
            failed(*run, lastError());
            return;
        }
        if (o.stop || *handedOn) return;
        if (o.waitMs >= 0) {
            postAfter(o.waitMs, [run] { step(run); });
            return;
        }
    }
    if (app() && !app()->quitting()) app()->quit(0);
}

}  // namespace

bool runScript(const std::string &text, std::string &out) {
    for (const std::string &l : lines(text)) {
        Outcome o;
        bool ok = execute(l, o);
        out += o.out;
        if (!ok) {
            out += "error: " + lastError() + "\n";
            return false;
        }
        if (o.stop) break;
        if (o.waitMs >= 0) runFor(o.waitMs);
    }
    return true;
}

void runScriptFromEnvironment() {
    const char *path = std::getenv("TAVRIN_SCRIPT");
    if (!path || !*path) return;
    // Until its first command runs, the script drives the program and
    // nobody else answers: a box start-up shows takes the answers at the
    // script's top, which are given now, else its default, on a display as
    // headless.
    backend().answerByDefault = true;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read the operator script %s\n", path);
        post([] { quitWith(1); });
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto run = std::make_shared<ScriptRun>();
    run->lines = lines(text.str());
    while (run->next < run->lines.size() && givenAhead(run->lines[run->next])) {
        Outcome o;
        if (!execute(run->lines[run->next++], o)) {
            std::string why = lastError();
            post([run, why] { failed(*run, why); });
            return;
        }
    }
    // The application's start is posted when it is made: the first command
    // runs on the loop's next pass after its Open, behind whatever Open
    // posted.
    post([run] {
        post([run] {
            backend().answerByDefault = false;
            step(run);
        });
    });
}

}  // namespace rb::op
