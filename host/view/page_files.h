// The page's files, built into the command: nothing of the page is read from the
// file system or fetched from elsewhere while it runs.
#pragma once

#include <string_view>
#include <vector>

namespace view {

struct PageFile {
    std::string_view path;   // "/view.js"
    std::string_view bytes;
};

const std::vector<PageFile>& pageFiles();

// The Content-Type of a page file by its extension.
std::string_view contentTypeOf(std::string_view path);

}  // namespace view
