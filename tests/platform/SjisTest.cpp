// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Sjis.h"

#include <gtest/gtest.h>

namespace peruka::platform {
namespace {

struct Case {
    const char16_t* text;
    const char16_t* kept;
    const char16_t* named; // the character the message names, nullptr when none
};

TEST(SjisIncoming, KeepsWhatFitsAndNamesTheFirstCharacterThatDoesNot)
{
    // Two refused characters in one text, as é and the emoji in the third case, are both dropped,
    // but the message names the first. The lone surrogate can't be shown as a character, so it is
    // named by its code.
    const Case cases[] = {
        {u"abc日本", u"abc日本", nullptr},
        {u"", u"", nullptr},
        {u"y\u00e9\U0001F600z", u"yz", u"\u00e9"},
        {u"\U0001F600x\u20ac", u"x", u"\U0001F600"},
        {u"a\u20acb", u"ab", u"\u20ac"},
        {u"ﾊﾞｲﾅﾘ\u2603〜", u"ﾊﾞｲﾅﾘ〜", u"\u2603"},
        {u"lone\xD800" u"end", u"loneend", u"U+D800"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        QString refused;
        EXPECT_EQ(WithoutUnencodable(text, &refused), QString::fromUtf16(c.kept)) << text.toStdString();
        // The message asked for alone must equal the one filled in through the pointer, empty
        // included.
        EXPECT_EQ(UnencodableMessage(text), refused);
        if (c.named)
            EXPECT_EQ(refused, QStringLiteral("\"%1\" は Shift-JIS で表せません").arg(QString::fromUtf16(c.named)));
        else
            EXPECT_TRUE(refused.isEmpty());
        // What is kept encodes without a single substitute.
        EXPECT_EQ(QStringToSjis(WithoutUnencodable(text)).find('?'), std::string::npos);
    }
}

} // namespace
} // namespace peruka::platform
