/*
 * Makes uniquely named folders deleted with their objects, and points MORVA_ROOT at one until the
 * scope ends.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace morva::test {

TempDir::TempDir(const std::string &prefix)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // With an error code, a filesystem failure does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedUnitHome::ScopedUnitHome() : dir_("morva-home")
{
    const char *old = std::getenv("MORVA_ROOT");
    had_ = old != nullptr;
    if (old)
        saved_ = old;
    setenv("MORVA_ROOT", dir_.Path().c_str(), 1);
}

ScopedUnitHome::~ScopedUnitHome()
{
    // A variable that was set but empty is set again, not removed.
    if (had_)
        setenv("MORVA_ROOT", saved_.c_str(), 1);
    else
        unsetenv("MORVA_ROOT");
}

}  // namespace morva::test
