// The page's files, built into the program (see assets/ and embed_assets.cmake).
#pragma once

#include <optional>
#include <string_view>

namespace pc::console::web {

struct Asset {
  std::string_view body;
  std::string_view type;
};

// The file served at `path` ("/" is the page).
std::optional<Asset> FindAsset(std::string_view path);

}  // namespace pc::console::web
