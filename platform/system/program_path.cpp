// Program paths: separator translation and case-insensitive component matching,
// with what a ProgramPathScope lets them remember of the file system.
#include "platform/system/program_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <vector>

#include "platform/system/directory_listing.h"

struct ProgramPathScope::Memory {
  std::unordered_map<std::string, bool> exists;
  // The entries of each directory read, by the directory as it was named.
  std::unordered_map<std::string, std::vector<std::string>> listings;
};

namespace {

thread_local ProgramPathScope::Memory* memory = nullptr;

// Whether a path below one that does not exist is known not to exist either,
// from what the memory holds of the directories above it.
bool belowMissing(const std::string& path) {
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    auto known = memory->exists.find(path.substr(0, slash));
    if (known != memory->exists.end() && !known->second) return true;
  }
  return false;
}

bool exists(const std::string& path) {
  if (memory) {
    auto known = memory->exists.find(path);
    if (known != memory->exists.end()) return known->second;
    if (belowMissing(path)) return memory->exists[path] = false;
  }
  struct stat st;
  const bool found = ::lstat(path.c_str(), &st) == 0;
  if (memory) memory->exists[path] = found;
  return found;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The entries of dir, from the memory when it has read them; null when the
// directory cannot be read.
const std::vector<std::string>* listing(const std::string& dir, std::vector<std::string>& scratch) {
  if (memory) {
    auto known = memory->listings.find(dir);
    if (known != memory->listings.end()) return &known->second;
  }
  std::unique_ptr<platform::DirectoryListing> d = platform::DirectoryListing::open(dir.empty() ? "." : dir);
  if (!d) return nullptr;
  scratch.clear();
  for (std::string name; d->next(name);) scratch.push_back(name);
  if (!memory) return &scratch;
  return &(memory->listings[dir] = std::move(scratch));
}

// The entry of dir that matches name without regard to case; the smallest such
// name when several do, so the choice does not depend on directory order.
bool findIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  std::vector<std::string> scratch;
  const std::vector<std::string>* entries = listing(dir, scratch);
  if (!entries) return false;
  bool any = false;
  for (const std::string& e : *entries) {
    if (!sameIgnoringCase(name, e)) continue;
    if (!any || found > e) found = e;
    any = true;
  }
  return any;
}

} // namespace

ProgramPathScope::ProgramPathScope() {
  if (memory) return;
  memory_ = std::make_unique<Memory>();
  memory = memory_.get();
}

ProgramPathScope::~ProgramPathScope() {
  if (memory_) memory = nullptr;
}

std::string resolveProgramPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return p;

  // Most misses are a file missing from a directory that exists (a model's
  // texture, say): one look at the directory then settles the name, as the
  // walk below would.
  const size_t slash = p.rfind('/');
  const bool inDirectory = slash != std::string::npos && slash + 1 < p.size() && p.find("//") == std::string::npos;
  const std::string last = inDirectory ? p.substr(slash + 1) : std::string();
  const bool named = inDirectory && last != "." && last != "..";
  const std::string dir = slash == 0 ? "/" : p.substr(0, slash + 1);
  if (named && memory) {
    // A directory read in this scope exists; when nothing in it matches, the
    // name is kept whether or not it exists.
    auto known = memory->listings.find(dir);
    if (known != memory->listings.end() &&
        std::none_of(known->second.begin(), known->second.end(),
                     [&](const std::string& e) { return sameIgnoringCase(last, e); }))
      return p;
  }
  if (exists(p)) return p;
  if (named) {
    const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    if (exists(parent)) {
      std::string found;
      return findIgnoringCase(dir, last, found) ? dir + found : p;
    }
  }

  std::string out = p[0] == '/' ? "/" : "";
  size_t pos = out.size();
  bool matching = true; // once a component is missing, the rest cannot exist either
  while (pos <= p.size()) {
    size_t end = p.find('/', pos);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(pos, end - pos);
    bool isLast = end == p.size();
    pos = end + 1;
    if (part.empty()) continue; // doubled or trailing separator
    std::string candidate = out + part;
    if (matching && part != "." && part != ".." && !exists(candidate)) {
      std::string found;
      if (findIgnoringCase(out, part, found))
        candidate = out + found;
      else
        matching = false;
    }
    out = candidate;
    if (!isLast) out += '/';
  }
  return out;
}
