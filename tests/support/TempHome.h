// A temporary folder removed with everything in it when the object ends.
#pragma once

#include <string>

namespace morva::test {

class TempDir {
public:
    explicit TempDir(const std::string &prefix = "morva");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return path_; }
    // Path of an entry inside the folder.
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points MORVA_ROOT at a fresh temporary unit home for the object's life.
class ScopedUnitHome {
public:
    ScopedUnitHome();
    ~ScopedUnitHome();
    const std::string &Path() const { return dir_.Path(); }

private:
    TempDir dir_;
    std::string saved_;
    bool had_;
};

}  // namespace morva::test
