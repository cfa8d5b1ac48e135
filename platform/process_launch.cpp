// Program launching without a shell.
#include "platform/process_launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/program_path.h"

extern char** environ;

namespace platform {

// Splits at spaces and tabs outside quotes. Quotes are removed but still make a word, so "" yields
// an empty argument, and an unclosed quote runs to the end of the text.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0, n = text.size();
  auto isBlank = [&](std::size_t k) { return text[k] == ' ' || text[k] == '\t'; };
  for (;;) {
    while (i < n && isBlank(i)) ++i;
    if (i == n) return words;
    std::string word;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(i))) {
      if (text[i] == '\\') {
        std::size_t run = text.find_first_not_of('\\', i);
        if (run == std::string::npos) run = n;
        std::size_t count = run - i;
        // Three backslashes and a quote give one backslash and a literal quote. Two give one
        // backslash, and the quote is left for the next pass, where it opens or closes quoting.
        if (run < n && text[run] == '"') {
          // Before a quote, pairs of backslashes stand for one each, and an
          // odd one left over makes the quote literal.
          word.append(count / 2, '\\');
          if (count % 2) word += '"', ++run;
        } else {
          // Backslashes that no quote follows are kept as they are, so C:\dir\file comes through
          // unchanged.
          word.append(count, '\\');
        }
        i = run;
      } else if (text[i] == '"') {
        quoted = !quoted;
        ++i;
      } else {
        word += text[i++];
      }
    }
    words.push_back(std::move(word));
  }
}

namespace {

std::string trimBlanks(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  // The regular file test matters because directories usually carry the execute bit too.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Returns the first executable match in PATH order, or an empty string when there is none. Empty
// PATH entries are skipped rather than read as the current directory.
std::string searchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// A scheme of two or more characters, so "C:\..." is not taken for one.
bool looksLikeUrl(const std::string& s) {
  std::size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(s[0])))
    return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Starts the program with this process's environment. True means only that it started; its exit
// status is discarded.
bool spawn(const std::string& file, const std::vector<std::string>& argv, bool searchPath) {
  std::vector<char*> args;
  // These pointers refer into argv's strings, which must stay unchanged until the spawn call
  // returns. The cast is needed because the spawn functions take non-const char pointers.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = searchPath ? posix_spawnp(&pid, file.c_str(), nullptr, nullptr, args.data(), environ)
                      : posix_spawn(&pid, file.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return false;
  // Nobody waits for the program; collect it when it ends so it leaves no zombie.
  std::thread([pid] {
    int status;
    // A signal can interrupt the wait, so it is repeated until the child has been collected.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

} // namespace

Command parseCommand(const std::string& text) {
  // For empty or all-blank text the search gives npos, which min turns into the text's size; s is
  // then empty and so is the program, which launch refuses.
  std::string s = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  Command c;
  std::string rest;
  if (!s.empty() && s[0] == '"') {
    std::size_t q = s.find('"', 1);
    if (q == std::string::npos) {
      c.program = s;
    } else {
      // Backslashes have no special meaning in the quoted program name: it ends at the next quote.
      c.program = s.substr(1, q - 1);
      rest = s.substr(q + 1);
    }
  } else {
    std::size_t b = s.find(' ');
    c.program = s.substr(0, b);
    if (b != std::string::npos) rest = s.substr(b + 1);
  }
  c.arguments = splitWords(trimBlanks(rest));
  return c;
}

// Tries an existing file first, then a bare name on PATH, then a URL, so a file whose name looks
// like a URL wins over the URL.
bool launch(const Command& command) {
  if (command.program.empty()) return false;
  // The program sees its name as the command gave it, not the resolved path that is actually run.
  std::vector<std::string> argv{command.program};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());

  std::string path = resolveProgramPath(command.program);
  if (exists(path)) {
    if (isExecutableFile(path)) {
      // A bare name found here names the file in the current directory.
      return spawn(path.find('/') == std::string::npos ? "./" + path : path, argv, false);
    }
    // Something that exists but can't be executed, such as a document or a directory, goes to the
    // desktop's opener, itself found through PATH.
    return spawn("xdg-open", {"xdg-open", path}, true);
  }
  // Only names without a separator of either kind are looked up on PATH; one like bin/tool has to
  // exist where it points.
  if (command.program.find('/') == std::string::npos &&
      command.program.find('\\') == std::string::npos) {
    std::string found = searchPath(command.program);
    if (!found.empty()) return spawn(found, argv, false);
  }
  if (looksLikeUrl(command.program)) return spawn("xdg-open", {"xdg-open", command.program}, true);
  return false;
}

} // namespace platform
