// Texture filters: module-wide rules that add canvas flags to textures loaded
// from files whose lower-cased name contains a rule's text. The 3D module
// installs a default rule (every name: colour and mip-mapped) with the world.
#pragma once

#include <string>
#include <vector>

struct TextureFilterRule {
  std::string text; // lower-cased
  int flags = 0;
};

// In the order added.
extern std::vector<TextureFilterRule> textureFilters;

void clearTextureFilters();
void addTextureFilter(const std::string& text, int flags);
// The flags of every rule whose text the lower-cased name contains (an empty
// text is contained in every name).
int textureFilterFlags(const std::string& lowerName);
