// An INI file held as its lines, with the Windows profile rules for finding and changing
// sections and keys. Lines that are not sections or keys (comments, blank lines, stray text)
// are kept as they are when the file is written back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win::detail {

class IniDocument {
  public:
    // `asciiCase`: match names ignoring ASCII case only (the platform settings file itself,
    // read before the code page is known); otherwise the code page's case rules apply.
    explicit IniDocument(bool asciiCase = false) : asciiCase_(asciiCase) {}

    void Parse(std::string_view bytes);
    // CRLF lines, ending with CRLF.
    std::string Serialize() const;

    struct Entry {
        std::string key;
        std::string value;  // trimmed, enclosing quotes removed
        size_t line;
    };
    struct Section {
        std::string name;
        size_t headerLine;
        std::vector<Entry> entries;
        size_t endLine;  // one past the section's last line
    };

    const std::vector<Section>& Sections() const { return sections_; }
    const Section* FindSection(std::string_view name) const;
    const Entry* FindEntry(std::string_view section, std::string_view key) const;

    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    // True when something was removed.
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);
    void ReplaceSection(std::string_view section, const std::vector<std::string>& lines);

    bool Equal(std::string_view a, std::string_view b) const;

  private:
    void Index();
    Section* FindSectionMutable(std::string_view name);

    bool asciiCase_;
    std::vector<std::string> lines_;
    std::vector<Section> sections_;
};

std::string_view TrimBlanks(std::string_view s);

// Reads `size` bytes of the open file `fd` from its start into `out` (fewer when the file is
// shorter by now); false on a read error.
bool ReadFileBytes(int fd, int64_t size, std::string& out);
// The bytes of the regular file at Linux path `linux` when it has at most kMaxIniFileBytes
// (profile.h); false, with `out` empty, when it is missing, unreadable, not a regular file or
// larger. A pipe or device is never waited for.
bool ReadIniFile(const std::string& linux, std::string& out);

}  // namespace win::detail
