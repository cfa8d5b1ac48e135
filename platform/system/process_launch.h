// Starting other programs for "ExecFile" without a shell: the command's
// arguments are split into words as a shell splits them, but nothing is
// expanded or interpreted, so no text of the program can run a command it did
// not name. Documents, directories and URLs are handed to xdg-open.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Command {
  std::string program;
  std::vector<std::string> arguments;
};

// Words as a POSIX shell splits them, without expansion: blanks, tabs and line
// ends separate words; single quotes keep everything literal; double quotes
// keep everything but the escapes \" \\ \$ \` and a backslashed line end;
// outside quotes a backslash keeps the next character literal. An unclosed
// quote runs to the end of the text.
std::vector<std::string> splitWords(const std::string& text);

// The program is the first blank-separated word, or the text between a leading
// pair of double quotes (a lone opening quote makes the whole text the program
// and leaves no arguments); the rest, trimmed of blanks, split into words.
Command parseCommand(const std::string& text);

// Starts the command and does not wait for it. An executable file (found as a
// path, or on PATH for a bare name) runs with the arguments; any other existing
// file or directory, or a URL, opens with xdg-open. False when nothing started.
bool launch(const Command& command);

} // namespace platform
