// Starting other programs for "ExecFile" without a shell: programs write their
// command lines as Windows programs do, so the arguments are split into words
// by that platform's rules, and nothing is expanded or interpreted: no text of
// the program can run a command it did not name. Documents, directories and
// URLs are handed to xdg-open.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Command {
  std::string program;
  std::vector<std::string> arguments;
};

// Words as a Windows command line is split: blanks and tabs separate words;
// double quotes group (each one turns grouping on or off, an unclosed group
// runs to the end); a backslash is literal except before a double quote, where
// 2n backslashes give n and the quote groups, and 2n+1 give n and a literal
// quote. Single quotes and every other character are plain text.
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
