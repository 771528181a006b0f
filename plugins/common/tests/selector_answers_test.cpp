/*
 * Checks the shared answers to the host's queries against a small hand-made description, without a
 * device. Answers come back through the parameter pointer, while the return code tells whether the
 * selector is supported. A string query for a missing list or entry is therefore still answered
 * with PLUGIN_OK.
 */
#include "plugins/selector_answers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plugin_api;
using namespace plugins;

namespace {

// The lists are static because the caller gets a reference; a number other than 5 gives the empty
// list.
const std::vector<std::string_view>& Lists(int32_t list) {
    static const std::vector<std::string_view> kColors = {"MONO", ""};
    static const std::vector<std::string_view> kNone;
    return list == 5 ? kColors : kNone;
}

TEST(SelectorAnswers, StringsSizesAndUnknownSelectors) {
    uint8_t defaults[12] = {'M', 'O', 'N', 'O'};
    PluginDescription d;
    d.defaults = defaults;
    d.stioSize = sizeof defaults;
    d.comboList = Lists;
    d.colorList = 5;
    d.rasterFormats = 2;

    char text[8];
    // The filler tells an untouched buffer from one that was given an empty text.
    std::memset(text, 'x', sizeof text);
    GetStringQuery q{};
    q.list = 4;
    q.index = 0;
    q.maxLength = sizeof text;
    q.text = text;
    EXPECT_EQ(AnswerSelector(D_GETSTRING, nullptr, &q, d), PLUGIN_OK);
    EXPECT_EQ(text[0], 'x');  // no list 4: nothing written
    q.list = 5;
    EXPECT_EQ(AnswerSelector(D_GETSTRING, nullptr, &q, d), PLUGIN_OK);
    EXPECT_STREQ(text, "MONO");
    // Past the end of an existing list the text is emptied, unlike the missing list above.
    q.index = 9;
    EXPECT_EQ(AnswerSelector(D_GETSTRING, nullptr, &q, d), PLUGIN_OK);
    EXPECT_STREQ(text, "");

    int32_t size = 0;
    SelectorBuffer b{};
    b.data = &size;
    EXPECT_EQ(AnswerSelector(D_CBSTIODATA, nullptr, &b, d), PLUGIN_OK);
    EXPECT_EQ(size, 12);

    RasterFormatChoice choice{};
    EXPECT_EQ(AnswerSelector(D_WHICH_RASTER_FORMAT, nullptr, &choice, d), PLUGIN_OK);
    EXPECT_EQ(choice.format.colorType, 1);

    // The selector asked about travels in the parameter; the direct call below must agree with the
    // answer.
    int32_t selector = D_GETDOOBRIS;
    EXPECT_EQ(AnswerSelector(D_SELECTOR_SUPPORT, nullptr, &selector, d), PLUGIN_OK);
    selector = D_FIND_DEVICE_TYPE;
    EXPECT_EQ(AnswerSelector(D_SELECTOR_SUPPORT, nullptr, &selector, d), PLUGIN_UNSUPPORTED);
    EXPECT_EQ(AnswerSelector(D_FIND_DEVICE_TYPE, nullptr, nullptr, d), PLUGIN_UNSUPPORTED);
}

}  // namespace
