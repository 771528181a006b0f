// A private machine for one test: temp folders for the Windows folder, the program folder
// and files, and a platform settings file of the test's own. The environment variables of
// the platform layer point into it while it lives.
#pragma once

#include <string>
#include <string_view>

namespace zmtest {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Linux path of the sandbox root, and of a path below it ("a/b").
    const std::string& Root() const { return root_; }
    std::string Path(std::string_view rel) const;
    // The Windows form of the same ("C:\tmp\zm-test-...\a\b").
    std::string WinPath(std::string_view rel) const;

    // Replaces the platform settings file and reloads the settings.
    void SetPlatformIni(std::string_view text);

    // Files below the root; folders are created as needed.
    void WriteFile(std::string_view rel, std::string_view bytes) const;
    std::string ReadFile(std::string_view rel) const;
    bool Exists(std::string_view rel) const;
    void MakeDir(std::string_view rel) const;

  private:
    std::string root_;
    std::string savedEnv_[3];
    bool hadEnv_[3] = {};
};

}  // namespace zmtest
