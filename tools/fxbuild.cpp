// The effect builder: reads the shared manifest and one manifest per effect
// from a folder and writes a C++ source that embeds each container as a
// byte array, found by effect name through builtin_effect.
//
//   fxbuild OUTPUT.cpp FOLDER SHARED.fxm NAME...   (FOLDER/NAME.fxm per effect)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/effect_container.h"
#include "tools/effect_manifest.h"

namespace {

// Sixteen bytes to a line. The name becomes a C++ identifier, so effect names may hold only
// letters, digits and underscores, or the generated source will not compile.
void write_array(std::ostream& out, const std::string& name, const std::vector<unsigned char>& bytes)
{
    out << "const unsigned char " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            out << "\n   ";
        // " 0xff," takes 7 characters with its terminator, so 8 are enough.
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02x,", bytes[i]);
        out << hex;
    }
    out << "\n};\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: fxbuild OUTPUT.cpp FOLDER SHARED.fxm NAME...\n";
        return 2;
    }
    const std::string folder = argv[2];
    // The source is gathered in memory and the output file opened only at the end, so a manifest
    // error leaves an earlier output as it was.
    std::ostringstream out;
    out << "// Made by the effect builder from the manifests; not to be edited.\n"
           "#include \"render/builtin_effects.h\"\n\n#include <cstring>\n\nnamespace {\n\n";
    std::vector<std::string> names(argv + 4, argv + argc);
    try {
        for (const std::string& name : names) {
            // A fresh container per effect keeps one effect's states out of the next. The shared
            // manifest must be read first, since a state named again replaces the earlier one.
            fxtool::container c;
            fxtool::read_manifest(folder + "/" + argv[3], c);
            fxtool::read_manifest(folder + "/" + name + ".fxm", c);
            write_array(out, "fx_" + name, fxtool::write_container(c));
        }
    } catch (const std::exception& e) {
        std::cerr << "fxbuild: " << e.what() << "\n";
        return 1;
    }
    out << "struct builtin {\n    const char* name;\n    const unsigned char* bytes;\n"
           "    size_t size;\n};\n\nconst builtin builtins[] = {\n";
    // Runs over the same names as the arrays above, so each fx_ symbol is already defined and
    // sizeof sees a whole array, not a pointer.
    for (const std::string& name : names)
        out << "    {\"" << name << "\", fx_" << name << ", sizeof fx_" << name << "},\n";
    out << "};\n\n} // namespace\n\n"
           "std::pair<const unsigned char*, size_t> builtin_effect(const std::string& name)\n{\n"
           "    for (const builtin& b : builtins)\n"
           "        if (name == b.name)\n"
           "            return {b.bytes, b.size};\n"
           "    return {nullptr, 0};\n}\n";
    // Binary mode keeps the line ends as "\n" on Windows too.
    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    // Also catches a file that could not be opened, since writing to it leaves the stream failed.
    if (!file) {
        std::cerr << "fxbuild: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
