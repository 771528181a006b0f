/*
 * Checks the CRandomMT generator against stored outputs, and how seeding, Reload and Next fit
 * together.
 */
#include "imaging/random_mt.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace imaging;

namespace {

// Lines "seed index value" written by mt_golden.py from Python's own Mersenne Twister.
std::map<uint32_t, std::map<int, uint32_t>> LoadGolden() {
    std::map<uint32_t, std::map<int, uint32_t>> golden;
    const char* root = std::getenv("ZM_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/imaging/tests/data/mt_golden.txt");
    uint64_t seed, index, value;
    // A file that cannot be opened ends the loop at once and leaves the map empty, which the
    // test's size check reports.
    while (in >> seed >> index >> value)
        golden[static_cast<uint32_t>(seed)][static_cast<int>(index)] = static_cast<uint32_t>(value);
    return golden;
}

TEST(RandomMT, MatchesPythonMersenneTwisterWithTheSameState) {
    auto golden = LoadGolden();
    ASSERT_GE(golden.size(), 6u) << "golden data missing";
    for (const auto& [seed, values] : golden) {
        CRandomMT random(seed);
        // The map is ordered, so this is the highest stored index. Outputs without a stored value
        // are still drawn, as each call moves the state on.
        int last = values.rbegin()->first;
        for (int i = 0; i <= last; ++i) {
            uint32_t v = random.Next();
            auto it = values.find(i);
            if (it != values.end()) {
                ASSERT_EQ(v, it->second) << "seed " << seed << " output " << i;
            }
        }
    }
}

TEST(RandomMT, SeedIsOrredWithOneAndReloadGivesTheFirstOutput) {
    // 0 | 1 is 1, so both seeds give one sequence; 700 outputs go past the 624-word state and
    // include a regeneration.
    CRandomMT a(0), b(1);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(a.Next(), b.Next()) << i;

    CRandomMT c(5489), d(5489);
    uint32_t first = c.Reload();
    EXPECT_EQ(first, d.Next());
    EXPECT_EQ(c.Next(), d.Next());

    // Seeding again restarts the sequence.
    CRandomMT e(7);
    uint32_t e0 = e.Next();
    e.Next();
    e.Seed(7);
    EXPECT_EQ(e.Next(), e0);
}

TEST(RandomMT, AutoSeedGivesAUsableSequence) {
    CRandomMT r(1);
    // The seed is not known here, so the test only asks that two outputs differ.
    r.AutoSeed();
    uint32_t x = r.Next(), y = r.Next();
    EXPECT_NE(x, y);
}

}  // namespace
