// The texture filter list.
#include "engine3d/scene/texture_filter.h"

#include "runtime/core/text_conversions.h"

// Holds the rules in one list and lower-cases their text on entry, because matching is
// case-sensitive.
std::vector<TextureFilterRule> textureFilters;

void clearTextureFilters() { textureFilters.clear(); }

void addTextureFilter(const std::string& text, int flags) { textureFilters.push_back({toLower(text), flags}); }

// Flags are only ORed together, so rule order does not affect the result.
int textureFilterFlags(const std::string& lowerName) {
  int flags = 0;
  for (const TextureFilterRule& rule : textureFilters)
    if (lowerName.find(rule.text) != std::string::npos) flags |= rule.flags;
  return flags;
}
