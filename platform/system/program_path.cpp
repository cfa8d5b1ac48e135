// Program paths: separator translation and case-insensitive component matching.
#include "platform/system/program_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool sameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

// The entry of dir that matches name without regard to case; the smallest such
// name when several do, so the choice does not depend on directory order.
bool findIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  if (!d) return false;
  bool any = false;
  while (const dirent* e = ::readdir(d.get())) {
    if (!sameIgnoringCase(name, e->d_name)) continue;
    if (!any || found > e->d_name) found = e->d_name;
    any = true;
  }
  return any;
}

} // namespace

std::string resolveProgramPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty() || exists(p)) return p;

  // Most misses are a file missing from a directory that exists (a model's
  // texture, say): one look at the directory then settles the name, as the
  // walk below would.
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash + 1 < p.size() && p.find("//") == std::string::npos) {
    const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    const std::string last = p.substr(slash + 1);
    if (last != "." && last != ".." && exists(parent)) {
      std::string found;
      const std::string dir = slash == 0 ? "/" : parent + "/";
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
    bool last = end == p.size();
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
    if (!last) out += '/';
  }
  return out;
}
