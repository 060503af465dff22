#include "util/pack_folders.h"

#include "util/path.h"

#include <vector>

namespace CPackManager {
namespace {

// The folding rule of the path normal form: ".." folds only into a name, never
// into the drive of an absolute path, the root's empty piece, "." or "..".
bool can_fold(size_t depth, const std::string& last, bool absolute)
{
    if (depth == 0 || (absolute && depth == 1) || (depth == 1 && last.empty()))
        return false;
    return last != "." && last != "..";
}

} // namespace

pack_folders::node* pack_folders::child(node* parent, std::string_view label)
{
    auto found = parent->children.find(label);
    if (found == parent->children.end()) {
        auto made = std::make_unique<node>();
        made->parent = parent;
        found = parent->children.emplace(std::string(label), std::move(made)).first;
        found->second->label = &found->first;
    }
    return found->second.get();
}

// Walks the name once. The normal form of the prefix up to a separator is the
// folded components before it plus the last component as written, so the
// folded part is kept as the current node and each prefix is one child of it.
void pack_folders::add(const std::string& member_name)
{
    const size_t first_slash = member_name.find('/');
    const bool absolute = stx::path::is_absolute(member_name.substr(0, first_slash));
    node* at = &root_;
    size_t depth = 0;
    size_t start = 0;
    for (size_t i = member_name.find('/'); i != std::string::npos; i = member_name.find('/', start)) {
        const std::string_view piece(member_name.data() + start, i - start);
        start = i + 1;
        node* prefix = child(at, piece);
        prefix->folder = true;
        if (depth == 0 || !(piece.empty() || piece == "." || piece == "..")) {
            at = prefix;
            ++depth;
        } else if (piece == ".." && can_fold(depth, *at->label, absolute)) {
            at = at->parent;
            --depth;
        } else if (piece == "..") {
            at = prefix;
            ++depth;
        }
    }
}

bool pack_folders::contains(const std::string& folder) const
{
    const node* at = &root_;
    for (const std::string& piece : stx::path::split(folder)) {
        const auto found = at->children.find(piece);
        if (found == at->children.end())
            return false;
        at = found->second.get();
    }
    return at->folder;
}

void pack_folders::for_each_with_components(size_t count,
                                            const std::function<void(const std::string&)>& visit) const
{
    if (count == 0)
        return;
    // Depth-first with an explicit stack: the tree may be as deep as a name is long.
    struct level {
        const node* at;
        std::map<std::string, std::unique_ptr<node>, std::less<>>::const_iterator next;
        size_t name_length;
    };
    std::vector<level> stack{{&root_, root_.children.begin(), 0}};
    std::string name;
    while (!stack.empty()) {
        level& top = stack.back();
        if (top.next == top.at->children.end()) {
            stack.pop_back();
            continue;
        }
        const node* below = top.next->second.get();
        ++top.next;
        name.resize(top.name_length);
        if (stack.size() > 1)
            name += '/';
        name += *below->label;
        if (stack.size() == count) {
            if (below->folder)
                visit(name);
        } else {
            stack.push_back({below, below->children.begin(), name.size()});
        }
    }
}

} // namespace CPackManager
