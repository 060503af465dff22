/*
 * Gives the test process a user folder of its own and reads log files back for comparison.
 */
#include "testsupport/program_log.h"

#include <cstdlib>
#include <fstream>

#include "platform/file.h"
#include "testsupport/temp_dir.h"

namespace testsupport {

const std::string& use_temporary_appdata()
{
    // Function-local statics: the first call makes the folder and sets the variable, later calls
    // return the same path, and temp_dir's destructor removes the folder at normal exit.
    static temp_dir folder;
    static bool set = [] {
        ::setenv("BRX_APPDATA", folder.path().c_str(), 1);
        return true;
    }();
    (void)set;
    return folder.path();
}

std::vector<std::string> log_lines(const std::string& log_file)
{
    std::vector<std::string> lines;
    std::ifstream in(platform::native_path(log_file), std::ios::binary);
    std::string line;
    // "2019-03-07 09:05:01 " is followed by the text.
    while (std::getline(in, line)) {
        // A line with fewer than two blanks is kept whole. If there is no blank at all, npos + 1
        // wraps to 0 and the second search finds nothing either.
        size_t second_blank = line.find(' ', line.find(' ') + 1);
        lines.push_back(second_blank == std::string::npos ? line : line.substr(second_blank + 1));
    }
    return lines;
}

} // namespace testsupport
