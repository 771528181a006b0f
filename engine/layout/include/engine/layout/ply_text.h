// The path fields of layout items: a bounded 8-bit text read like the char array of N bytes
// it stands for (at most N - 1 characters, cut at the first zero byte), but holding only its
// characters. A layout of many pages keeps every path once: copies share the characters, an
// empty text holds nothing.
//
// Read it as a C string (`const char*`, `c_str()`) or a `std::string_view`; write it with
// `SetField` or by assigning another text of the same bound. `sizeof` gives the handle, not
// the bound: that is `kCapacity`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace engine {

namespace plytext {

// The shared characters of a text.
struct Rep {
    std::atomic<uint32_t> refs;
    uint32_t size;
    char chars[1];  // size characters and a zero
};

// A new text of these characters (never empty), and letting go of one.
Rep* Make(std::string_view text);
void Release(Rep* rep) noexcept;

}  // namespace plytext

template <size_t N>
class PlyText {
    static_assert(N > 1 && N <= (1u << 16));

  public:
    static constexpr size_t kCapacity = N - 1;

    PlyText() noexcept = default;
    PlyText(const PlyText& other) noexcept : rep_(other.rep_) {
        if (rep_)
            rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    PlyText(PlyText&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    PlyText& operator=(PlyText other) noexcept {
        std::swap(rep_, other.rep_);
        return *this;
    }
    ~PlyText() { plytext::Release(rep_); }

    // Cut to the bound and at the first zero byte, as a char array would hold it.
    void Assign(std::string_view text) {
        size_t n = text.size() < kCapacity ? text.size() : kCapacity;
        for (size_t i = 0; i < n; ++i)
            if (text[i] == 0) {
                n = i;
                break;
            }
        plytext::Rep* fresh = n ? plytext::Make(text.substr(0, n)) : nullptr;
        plytext::Release(rep_);
        rep_ = fresh;
    }

    const char* c_str() const noexcept { return rep_ ? rep_->chars : ""; }
    size_t size() const noexcept { return rep_ ? rep_->size : 0; }
    bool empty() const noexcept { return rep_ == nullptr; }
    std::string_view view() const noexcept { return {c_str(), size()}; }
    operator const char*() const noexcept { return c_str(); }
    operator std::string_view() const noexcept { return view(); }

  private:
    plytext::Rep* rep_ = nullptr;
};

// Copies text into a path field, cut to the field.
template <size_t N>
void SetField(PlyText<N>& field, std::string_view text) {
    field.Assign(text);
}

}  // namespace engine
