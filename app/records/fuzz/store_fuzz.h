// What the round-trip drivers of the stores share: a folder of their own for
// the files they write, and a text's lines in order, for comparing stores
// whose entries may come out in another order.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <stdlib.h>

namespace store_fuzz {

// A new folder under /tmp, made once per process.
inline const std::string& Folder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/brx_store_fuzz_XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        return std::string(name);
    }();
    return folder;
}

inline std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace store_fuzz
