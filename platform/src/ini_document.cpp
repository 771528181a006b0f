/*
 * Parses INI text into lines and builds an index of sections and entries over them. The lines are
 * the real content, and the index only holds copies of names and values with line numbers. Lookups
 * go through the index, while changes edit the lines and then rebuild the index, so line numbers
 * stay right. That rebuild makes pointers from earlier lookups invalid. Raw bytes come from the
 * bounded file readers at the top.
 */
#include "ini_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/codepage.h"
#include "platform/profile.h"

namespace win::detail {

bool ReadFileBytes(int fd, int64_t size, std::string& out) {
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < out.size()) {
        // Reading at an explicit offset leaves the descriptor's own position alone and lets a
        // short read continue where it stopped.
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // The file ended before `size`. If 100 bytes were expected and 60 remain, `done` stays 60
        // and the result is cut to that.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return true;
}

bool ReadIniFile(const std::string& linux, std::string& out) {
    out.clear();
    // Without O_NONBLOCK, opening a pipe that has no writer would hang before its type could be
    // checked.
    int fd = ::open(linux.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // The type and size are taken from the open descriptor, so they describe the very file that is
    // read, even if the path is replaced meanwhile. The size limit comes before the read, which
    // allocates the full size at once.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIniFileBytes &&
              ReadFileBytes(fd, st.st_size, out);
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

// The result is a view into `s` and lives only as long as its text. A carriage return is dropped
// at the end but not at the start.
std::string_view TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

namespace {

std::string_view Unquote(std::string_view v) {
    // Only one matching pair is removed, so a lone quote or a value with two different quotes
    // stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Bytes outside a to z must match exactly, so no code page is needed. Subtracting 32 turns an
// ASCII lower-case letter into its capital.
bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The section name of a header line, or false when the line is not one.
bool HeaderName(std::string_view line, std::string_view& name) {
    std::string_view t = TrimBlanks(line);
    if (t.empty() || t.front() != '[')
        return false;
    size_t close = t.find(']');
    // Text after the bracket is ignored, and a missing bracket takes the rest of the line: "[ Main
    // ] x" and "[Main" both give "Main".
    name = TrimBlanks(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1));
    return true;
}

bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = TrimBlanks(line);
    if (t.empty() || t.front() == ';')
        return false;
    // The first equals sign splits the line, so "a=b=c" has key "a" and value "b=c". A line such
    // as "=x" is accepted with an empty key.
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = TrimBlanks(t.substr(0, eq));
    value = Unquote(TrimBlanks(t.substr(eq + 1)));
    return true;
}

}  // namespace

bool IniDocument::Equal(std::string_view a, std::string_view b) const {
    return asciiCase_ ? AsciiEqualNoCase(a, b) : EqualNoCase(a, b);
}

// A final newline adds no empty line: "a\r\n" gives one line, "a\n\nb" gives three. Both LF and
// CRLF are accepted, though Serialize writes CRLF.
void IniDocument::Parse(std::string_view bytes) {
    lines_.clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        std::string_view line =
            bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.emplace_back(line);
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
    }
    Index();
}

// Must run after each change to `lines_`. Keys above the first header belong to no section and are
// not indexed, though their lines are kept. Repeated names get separate records.
void IniDocument::Index() {
    sections_.clear();
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::string_view name, key, value;
        if (HeaderName(lines_[i], name)) {
            if (!sections_.empty())
                sections_.back().endLine = i;
            // The end is provisional until the next header, or the end of the document, sets it.
            sections_.push_back(Section{std::string(name), i, {}, lines_.size()});
        } else if (!sections_.empty() && KeyValue(lines_[i], key, value)) {
            sections_.back().entries.push_back(Entry{std::string(key), std::string(value), i});
        }
    }
    if (!sections_.empty())
        sections_.back().endLine = lines_.size();
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const std::string& l : lines_) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// The first section of that name wins, so entries in a later duplicate are not reached by name.
// The pointer is good until the next parse or change.
const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (Equal(s.name, name))
            return &s;
    return nullptr;
}

IniDocument::Section* IniDocument::FindSectionMutable(std::string_view name) {
    for (Section& s : sections_)
        if (Equal(s.name, name))
            return &s;
    return nullptr;
}

const IniDocument::Entry* IniDocument::FindEntry(std::string_view section,
                                                 std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const Entry& e : s->entries)
        if (Equal(e.key, key))
            return &e;
    return nullptr;
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = FindSectionMutable(section);
    if (!s) {
        // A blank line sets the new section apart, unless the document is empty or already ends
        // with one.
        if (!lines_.empty() && !TrimBlanks(lines_.back()).empty())
            lines_.emplace_back();
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + std::string(value));
        Index();
        return;
    }
    for (const Entry& e : s->entries) {
        if (Equal(e.key, key)) {
            // The key keeps the spelling it has in the file, and only its first occurrence
            // changes. Index then destroys the entry and the section being walked, hence the
            // immediate return.
            lines_[e.line] = e.key + "=" + std::string(value);
            Index();
            return;
        }
    }
    // After the section's last non-blank line.
    size_t at = s->endLine;
    while (at > s->headerLine + 1 && TrimBlanks(lines_[at - 1]).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::string(key) + "=" + std::string(value));
    Index();
}

// Only the first matching key goes, so a duplicate further down becomes the one found next.
bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    const Entry* e = FindEntry(section, key);
    if (!e)
        return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(e->line));
    Index();
    return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
    const Section* s = FindSection(section);
    if (!s)
        return false;
    // The range stops before `endLine`, so comments and blank lines up to the next header go with
    // the section.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s->headerLine),
                 lines_.begin() + static_cast<std::ptrdiff_t>(s->endLine));
    Index();
    return true;
}

// `lines` is the body without its header, and the existing header line is left as written. The
// lines are indexed like any others, so one starting with a bracket would open a section of its
// own.
void IniDocument::ReplaceSection(std::string_view section, const std::vector<std::string>& lines) {
    const Section* s = FindSection(section);
    if (!s) {
        if (!lines_.empty() && !TrimBlanks(lines_.back()).empty())
            lines_.emplace_back();
        lines_.push_back("[" + std::string(section) + "]");
        lines_.insert(lines_.end(), lines.begin(), lines.end());
        Index();
        return;
    }
    auto first = lines_.begin() + static_cast<std::ptrdiff_t>(s->headerLine + 1);
    auto last = lines_.begin() + static_cast<std::ptrdiff_t>(s->endLine);
    // Keep a blank line that separates this section from the next one.
    bool keepBlank = s->endLine < lines_.size() && s->endLine > s->headerLine + 1 &&
                     TrimBlanks(lines_[s->endLine - 1]).empty();
    size_t at = s->headerLine + 1;
    lines_.erase(first, last);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), lines.begin(), lines.end());
    if (keepBlank)
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at + lines.size()),
                      std::string());
    Index();
}

}  // namespace win::detail
