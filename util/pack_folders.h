// The folder names of a pack: every prefix of a member name up to one of its
// "/" separators, in path normal form. Kept as a tree of name components, so
// that adding a name costs time and memory in proportion to its length (a set
// of prefix strings grows with the square of the name's depth).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace CPackManager {

class pack_folders {
public:
    pack_folders() = default;
    pack_folders(const pack_folders&) = delete;
    pack_folders& operator=(const pack_folders&) = delete;

    // A member name already lower-cased with "/" separators.
    void add(const std::string& member_name);
    // The folder in any spelling; compared in path normal form.
    bool contains(const std::string& folder) const;
    // Every folder whose normal form has exactly that many components, in name order.
    void for_each_with_components(size_t count, const std::function<void(const std::string&)>& visit) const;

private:
    struct node {
        std::map<std::string, std::unique_ptr<node>, std::less<>> children;
        node* parent = nullptr;
        const std::string* label = nullptr; // the key under which the parent holds it
        bool folder = false;
    };
    static node* child(node* parent, std::string_view label);

    node root_;
};

} // namespace CPackManager
