// A small JSON writer for the test helpers: texts are 8-bit, each byte outside printable
// ASCII written as the Latin-1 character of that code.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

// Builds JSON text in one string, with the commas put in by a single flag. Each value first passes
// through Sep, which writes a comma unless the flag says nothing precedes it; a key or an opening
// bracket sets the flag, a closing one clears it. Nesting is not checked, so the caller must pair
// the brackets.
class Json {
  public:
    void Key(const char* k) {
        Sep();
        Quoted(k);
        out_ += ':';
        fresh_ = true;
    }
    void Str(std::string_view s) {
        Sep();
        Quoted(s);
    }
    void Quoted(std::string_view s) {
        out_ += '"';
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);  // the byte as a Latin-1 character
                out_ += buf;
            } else {
                out_ += static_cast<char>(c);
            }
        }
        out_ += '"';
    }
    void Int(long long v) {
        Sep();
        out_ += std::to_string(v);
    }
    void Num(double v) {
        Sep();
        // Standard JSON has no words for these values, so the reader must accept them.
        if (std::isnan(v)) {
            out_ += "NaN";
        } else if (std::isinf(v)) {
            out_ += v > 0 ? "Infinity" : "-Infinity";
        } else {
            char buf[40];
            // 17 significant digits bring back the same double when read.
            std::snprintf(buf, sizeof buf, "%.17g", v);
            out_ += buf;
        }
    }
    void Open(char c) {
        Sep();
        out_ += c;
        fresh_ = true;
    }
    void Close(char c) {
        out_ += c;
        // Cleared even after an empty pair, so the next value gets its comma.
        fresh_ = false;
    }
    template <size_t N>
    void Nums(const double (&v)[N]) {
        Open('[');
        for (double d : v)
            Num(d);
        Close(']');
    }
    const std::string& Text() const { return out_; }

  private:
    void Sep() {
        if (!fresh_ && !out_.empty())
            out_ += ',';
        fresh_ = false;
    }
    std::string out_;
    bool fresh_ = true;
};
