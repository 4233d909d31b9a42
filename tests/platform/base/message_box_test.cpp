/*
 * Tests that the message box shim shows nothing interactive. It returns `IDOK` at once, passes one
 * line of the form "caption: text" to the message-box hook, and writes the same line in UTF-8 to
 * stderr.
 */
#include "platform/base/message_box.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/base/utf.h"

namespace {

TEST(MessageBox, WritesCaptionAndTextAndAnswersOkAtOnce) {
    struct Case {
        const char16_t* caption;
        const char16_t* text;
        std::u16string line;
    };
    // A null caption becomes "Error" and a null text becomes empty. Non-ASCII characters and
    // embedded newlines are passed through unchanged.
    const Case cases[] = {
        {u"KDXHJ_0003_2", u"Could not open Service Manager", u"KDXHJ_0003_2: Could not open Service Manager"},
        {nullptr, u"Could not delete service", u"Error: Could not delete service"},
        {u"Caption", nullptr, u"Caption: "},
        {u"KDXHJ_0003_2", u"Gerät \u00fcber zwei\nZeilen", u"KDXHJ_0003_2: Gerät \u00fcber zwei\nZeilen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.line));
        std::vector<std::u16string> seen;
        // A fresh hook is installed for each case, and the previous hook is restored before the
        // checks.
        auto previous = plat::setMessageBoxHook([&](std::u16string_view line) { seen.emplace_back(line); });
        testing::internal::CaptureStderr();
        const int answer = plat::MessageBoxW(nullptr, c.text, c.caption, plat::MB_OK | plat::MB_ICONERROR);
        const std::string written = testing::internal::GetCapturedStderr();
        plat::setMessageBoxHook(std::move(previous));
        // The box answers `IDOK` at once, without waiting for any input.
        EXPECT_EQ(answer, plat::IDOK);
        EXPECT_EQ(seen, std::vector<std::u16string>{c.line});
        // Stderr receives the same line, converted to UTF-8, followed by a single newline.
        EXPECT_EQ(written, plat::toUtf8(c.line) + "\n");
    }
}

}  // namespace
