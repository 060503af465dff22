/*
 * Changes the file system, the environment or the working folder for a scope and undoes it in the
 * destructor. The constructors note what the destructors need: the folder's path, the variable's
 * old value or the previous working folder.
 */
#include "testsupport/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brxtest.XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir()
{
    // The error_code overload reports a failure here instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::file(const std::string& relative) const
{
    return path_ + "/" + relative;
}

void temp_dir::write(const std::string& relative, const std::string& bytes) const
{
    std::filesystem::path full = file(relative);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string temp_dir::read(const std::string& relative) const
{
    // A file that can't be opened reads as an empty string.
    std::ifstream in(file(relative), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

scoped_env::scoped_env(const char* name, const char* value) : name_(name)
{
    const char* old = std::getenv(name);
    // Kept apart from the text, so a variable that was set but empty is restored as empty and not
    // removed.
    had_old_ = old != nullptr;
    if (old)
        old_ = old;
    // A null value unsets the variable for the scope.
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

scoped_env::~scoped_env()
{
    if (had_old_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

scoped_cwd::scoped_cwd(const std::string& folder) : old_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(folder);
}

scoped_cwd::~scoped_cwd()
{
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}

} // namespace testsupport
