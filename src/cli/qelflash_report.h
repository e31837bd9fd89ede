// What qelflash tells its user while it works: plain text (a progress bar on a terminal,
// one line a step in a pipe) or, with --json, one JSON object a line for the IDE and VS Code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/qelflash_command.h"
#include "flash/session.h"

namespace qel::qelflash {

// A JSON string of UTF-8 text.
std::string JsonText(std::string_view text);

class Reporter {
  public:
    Reporter(FlashEnvironment& env, bool json) : env_(env), json_(json) {}

    void SetPort(std::string port, std::uint32_t timeoutSeconds) {
        port_ = std::move(port);
        timeoutSeconds_ = timeoutSeconds;
    }
    void OnProgress(const flash::Progress& progress);
    // The session's end: the done event, or an error one.
    void Finished(const flash::SessionResult& result);
    // A problem that stops qelflash (arguments, file, port): the error event in JSON.
    void Problem(const std::string& message);
    // The last word: the closing JSON object; nothing in text mode.
    void Close(int exit, const std::string& message);
    // A notice for the user (text mode: on the error stream; JSON: a "notice" event).
    void Notice(const std::string& message);
    // What the board sent, in the monitor.
    void Serial(std::string_view text);

  private:
    void Line(const std::string& json);
    void Connected(const flash::ChipInfo& chip, std::uint32_t baud);
    void Writing(const flash::Progress& progress);
    void EndBar();

    FlashEnvironment& env_;
    bool json_;
    std::string port_;
    std::uint32_t timeoutSeconds_ = 30;
    flash::Step last_ = flash::Step::Done;
    bool started_ = false;
    bool barOpen_ = false;
    int lastTenth_ = -1;
    std::size_t lastBytes_ = SIZE_MAX;
};

}  // namespace qel::qelflash
