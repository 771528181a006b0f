// The colour table resource, the attach and detach steps, and the three conversions.
//
// The resource stands beside the library file (Windows keeps it inside the DLL): the attach
// step finds the library's own file, reads "kavrosen.tbl" from its folder and keeps it for
// the life of the process.
#include "kavrosen/kavrosen.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/simd.h"

namespace {

constexpr size_t kTableBytes = KAVROSEN_TABLE_BYTES;
static_assert(kTableBytes == 16 * 16 * 16 * 16 * 3);

// Entry v: 0 for 0..15, v for 16..255, 255 for 256..399.
constexpr std::array<unsigned char, KAVROSEN_CLAMP_BYTES> MakeClamp() {
    std::array<unsigned char, KAVROSEN_CLAMP_BYTES> t{};
    for (size_t v = 0; v < t.size(); ++v)
        t[v] = v < 16 ? 0 : v < 256 ? static_cast<unsigned char>(v) : 255;
    return t;
}
constexpr std::array<unsigned char, KAVROSEN_CLAMP_BYTES> kClamp = MakeClamp();

// The loaded resource, its entries packed as R in bits 0..9, G in 10..19 and B in 20..29,
// so that a coarse entry and a fine correction add in one step without a carry from one
// channel into the next (each sum is at most 255 + 15). Read-only once attached.
uint32_t* gPacked = nullptr;

constexpr uint32_t kLaneMask = 0x3FF;
constexpr uint32_t kFineMask = 0xFu | 0xFu << 10 | 0xFu << 20;

void FreeTable() {
    delete[] gPacked;
    gPacked = nullptr;
}

// The folder of this library's file, with a trailing '/'.
std::string LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&FreeTable), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Finds and loads the resource. Empty on success, else the reason.
std::string LoadTable() {
    std::string path = LibraryFolder() + KAVROSEN_TABLE_FILE;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kTableBytes)) {
        ::close(fd);
        return path + ": not a colour table of " + std::to_string(kTableBytes) + " bytes";
    }
    std::unique_ptr<unsigned char[]> table(new (std::nothrow) unsigned char[kTableBytes]);
    auto* packed = new (std::nothrow) uint32_t[kTableBytes / 3];
    if (!table || !packed) {
        delete[] packed;
        ::close(fd);
        return "no memory for the colour table";
    }
    size_t done = 0;
    while (done < kTableBytes) {
        ssize_t n = ::read(fd, table.get() + done, kTableBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done != kTableBytes) {
        delete[] packed;
        return path + ": short read";
    }
    for (size_t i = 0; i < kTableBytes / 3; ++i)
        packed[i] =
            table[i * 3] | uint32_t{table[i * 3 + 1]} << 10 | uint32_t{table[i * 3 + 2]} << 20;
    FreeTable();  // a second attach frees the table it holds first
    gPacked = packed;
    return {};
}

// One pixel from its four bytes in memory order C, M, Y, K (the word's low byte is C).
// Every read happens before the first write: the output may lie anywhere, so a write in
// between would make the compiler read the tables again.
inline void Convert(const uint32_t* packed, uint32_t cmyk, unsigned char* out) {
    if ((cmyk >> 24) == 255) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // With K, Y, M, C from the high byte down, the table index of the high nibbles is
    // C << 12 | M << 8 | Y << 4 | K, that of the low nibbles the same of the low ones.
    const uint32_t kymc = __builtin_bswap32(cmyk);
    const uint32_t high = (kymc >> 4) & 0x0F0F0F0F;
    const uint32_t low = kymc & 0x0F0F0F0F;
    const uint32_t h = high | high >> 4;
    const uint32_t l = low | low >> 4;
    const uint32_t hi = (h & 0xFF) | ((h >> 8) & 0xFF00);
    const uint32_t lo = (l & 0xFF) | ((l >> 8) & 0xFF00);
    const uint32_t sum = packed[hi] + ((packed[lo] >> 4) & kFineMask);
    const unsigned char r = kClamp[sum & kLaneMask];
    const unsigned char g = kClamp[(sum >> 10) & kLaneMask];
    const unsigned char b = kClamp[sum >> 20];
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

inline uint32_t Word(unsigned c, unsigned m, unsigned y, unsigned k) {
    return c | m << 8 | y << 16 | k << 24;
}

inline uint32_t Word(const unsigned char* p) {
    return Word(p[0], p[1], p[2], p[3]);
}

// Eight pixels at a time with AVX2: the indices, the sums and the clamp in vectors, the
// table entries read one by one (a gather is slower than eight loads on many processors).
// Converts pixels from 0 while at least ten remain (the two 16-byte stores of a group reach
// four bytes past its 24) and returns how many it did.
__attribute__((target("avx2"))) int32_t ConvertRunAvx2(const uint32_t* packed,
                                                       const unsigned char* cmyk,
                                                       unsigned char* rgb, int32_t count) {
    const __m256i nibbles = _mm256_set1_epi8(0x0F);
    const __m256i byteWeights = _mm256_set1_epi16(0x0110);      // C x 16 + M, Y x 16 + K
    const __m256i wordWeights = _mm256_set1_epi32(0x00010100);  // CM x 256 + YK
    const __m256i fineMask = _mm256_set1_epi32(static_cast<int>(kFineMask));
    const __m256i lane = _mm256_set1_epi32(static_cast<int>(kLaneMask));
    const __m256i fullK = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i top = _mm256_set1_epi32(255);
    const __m256i below = _mm256_set1_epi32(15);
    // R, G, B of four pixels (RGB0 words) into the first 12 bytes of each half.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    alignas(32) uint32_t index[16];
    alignas(32) uint32_t entry[16];
    int32_t i = 0;
    for (; count - i >= 10; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cmyk + 4 * i));
        const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibbles);
        const __m256i lowNibbles = _mm256_and_si256(v, nibbles);
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(index),
            _mm256_madd_epi16(_mm256_maddubs_epi16(highNibbles, byteWeights), wordWeights));
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(index + 8),
            _mm256_madd_epi16(_mm256_maddubs_epi16(lowNibbles, byteWeights), wordWeights));
        for (int j = 0; j < 16; ++j)
            entry[j] = packed[index[j]];
        const __m256i coarse = _mm256_load_si256(reinterpret_cast<const __m256i*>(entry));
        const __m256i fine = _mm256_load_si256(reinterpret_cast<const __m256i*>(entry + 8));
        __m256i sum =
            _mm256_add_epi32(coarse, _mm256_and_si256(_mm256_srli_epi32(fine, 4), fineMask));
        const __m256i black = _mm256_cmpeq_epi32(_mm256_and_si256(v, fullK), fullK);
        sum = _mm256_andnot_si256(black, sum);
        __m256i r = _mm256_min_epu32(_mm256_and_si256(sum, lane), top);
        __m256i g = _mm256_min_epu32(_mm256_and_si256(_mm256_srli_epi32(sum, 10), lane), top);
        __m256i b = _mm256_min_epu32(_mm256_srli_epi32(sum, 20), top);
        r = _mm256_and_si256(r, _mm256_cmpgt_epi32(r, below));
        g = _mm256_and_si256(g, _mm256_cmpgt_epi32(g, below));
        b = _mm256_and_si256(b, _mm256_cmpgt_epi32(b, below));
        const __m256i words =
            _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(b, 16)));
        const __m256i bytes = _mm256_shuffle_epi8(words, pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * i), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * i + 12),
                         _mm256_extracti128_si256(bytes, 1));
    }
    return i;
}

using RunKernel = int32_t (*)(const uint32_t*, const unsigned char*, unsigned char*, int32_t);
RunKernel gRunKernel = nullptr;

__attribute__((constructor)) void Attach() {
    std::string failure = LoadTable();
    if (failure.empty()) {
        gRunKernel = win::simd::Choose<RunKernel>(nullptr, ConvertRunAvx2);
        return;
    }
    // The library does not load: the process ends at once with the loader's exit code for a
    // library it cannot map, before anything else of it runs (no exit handlers, no finalisers
    // of tools that watch the process).
    std::string message = "kavrosen: cannot attach: colour table " +
                          std::to_string(KAVROSEN_TABLE_ID) + " missing: " + failure + "\n";
    ssize_t ignored = ::write(2, message.data(), message.size());
    (void)ignored;
    ::syscall(SYS_exit_group, 127);
}

__attribute__((destructor)) void Detach() {
    FreeTable();
}

}  // namespace

extern "C" {

void CmykToRgb(unsigned char c, unsigned char m, unsigned char y, unsigned char k, unsigned char* r,
               unsigned char* g, unsigned char* b) {
    unsigned char rgb[3];
    Convert(gPacked, Word(c, m, y, k), rgb);
    *r = rgb[0];
    *g = rgb[1];
    *b = rgb[2];
}

void CmykPixelToRgb(const unsigned char* cmyk, unsigned char* rgb) {
    Convert(gPacked, Word(cmyk), rgb);
}

void CmykBufferToRgb(const unsigned char* cmyk, unsigned char* rgb, int32_t count) {
    const uint32_t* packed = gPacked;
    int32_t i = gRunKernel && count > 0 ? gRunKernel(packed, cmyk, rgb, count) : 0;
    for (cmyk += 4 * i, rgb += 3 * i; i < count; ++i, cmyk += 4, rgb += 3)
        Convert(packed, Word(cmyk), rgb);
}

}  // extern "C"
