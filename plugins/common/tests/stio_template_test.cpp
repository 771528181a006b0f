/*
 * Checks how a settings template is flattened into one block of memory. The block holds the
 * entries with the closing one, then a single zero byte as the shared empty text, then the names
 * with their terminators. The pointers inside the copied entries must lead into the block itself,
 * not back to the source fields.
 */
#include "plugins/stio_template.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plugin_api;
using namespace plugins;

namespace {

const char kEmpty[] = "";

// Both defaults start at the same empty text, which the copy must redirect to its own.
StioField Field(int32_t type, const char* name, int32_t offset, int32_t size) {
    StioField f{};
    f.type = type;
    f.default1 = kEmpty;
    f.default2 = kEmpty;
    f.name = name;
    f.offset = offset;
    f.size = size;
    return f;
}

TEST(StioTemplate, SerialisedLayoutPointsIntoItsOwnCopy) {
    const StioField fields[] = {Field(kStioText, "/A", 0, 16), Field(kStioInteger, "/Bee", 16, 4),
                                Field(kStioText, "", 20, 0), StioField{}};
    const size_t entry = sizeof(StioField);
    const int32_t size = TemplateSize(fields);
    // Names of 2, 4 and 0 characters take 3 + 5 + 1 bytes; with the empty text, 10 bytes follow
    // the four entries.
    EXPECT_EQ(size, static_cast<int32_t>(entry + 1 + (2 + 1 + entry) + (4 + 1 + entry) +
                                         (0 + 1 + entry)));

    // Eight spare bytes of 0xEE reveal a write past the computed size.
    std::vector<unsigned char> copy(static_cast<size_t>(size) + 8, 0xEE);
    ASSERT_EQ(SerialiseTemplate(copy.data(), fields), PLUGIN_OK);
    const unsigned char* base = copy.data();
    const char* empty = reinterpret_cast<const char*>(base + 4 * entry);
    EXPECT_EQ(*empty, '\0');
    EXPECT_EQ(std::memcmp(empty + 1, "/A\0/Bee\0\0", 9), 0);
    EXPECT_EQ(copy[static_cast<size_t>(size)], 0xEE);  // nothing written past the size

    const char* names[] = {"/A", "/Bee", ""};
    for (int i = 0; i < 3; ++i) {
        // Copying the entry out avoids reading a struct through a byte pointer.
        StioField f;
        std::memcpy(&f, base + i * entry, entry);
        EXPECT_EQ(f.type, fields[i].type);
        EXPECT_EQ(f.offset, fields[i].offset);
        EXPECT_EQ(f.default1, empty);
        EXPECT_EQ(f.default2, empty);
        const auto* name = reinterpret_cast<const unsigned char*>(f.name);
        // Strictly greater, since the byte at that place is the shared empty text; even the empty
        // name has a terminator of its own.
        EXPECT_GT(name, base + 4 * entry);
        EXPECT_LT(name, base + size);
        EXPECT_STREQ(f.name, names[i]);
    }
    StioField closing;
    std::memcpy(&closing, base + 3 * entry, entry);
    EXPECT_EQ(closing.type, 0);
}

TEST(StioTemplate, EmptyTemplateIsTheClosingEntryAndOneByte) {
    const StioField fields[] = {StioField{}};
    EXPECT_EQ(TemplateSize(fields), static_cast<int32_t>(sizeof(StioField) + 1));
    EXPECT_EQ(SerialiseTemplate(nullptr, fields), PLUGIN_UNSUPPORTED);
}

}  // namespace
