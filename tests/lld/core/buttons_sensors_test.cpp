// Buttons, the function indicator and the sensors through the command words, on the simulated scanner.
#include <gtest/gtest.h>
#include <algorithm>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "lld/core/button_table.h"
#include "sim/button_report.h"
#include "tests/lld/core/services_fixture.h"

namespace {

constexpr const char16_t* kIndicator = u"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";

class ButtonsSensorsTest : public kdx::testing::ServicesTest {
  protected:
    // ProcessButtonTable is reached without any object, so presses left behind by an earlier test
    // are cleared first.
    ButtonsSensorsTest() { ProcessButtonTable()->TakeAll(); }
    // What the button thread records when the scanner reports presses.
    static void Report(sim::Press press, std::initializer_list<std::uint8_t> buttons, std::uint8_t function) {
        // Writes straight into the table the button thread would fill, so no thread or device
        // transfer is involved.
        ProcessButtonTable()->Record(sim::buttonReport(press, buttons, function));
    }
    DWORD PollButton(const char16_t* path, DWORD& state) {
        std::size_t size = sizeof state;
        return Ask(ZRNLLD_CMD_POLL_BUTTON, path, state, size);
    }
};

TEST_F(ButtonsSensorsTest, TheButtonsDocumentReportsEachPressOnce) {
    Open();
    std::u16string doc;
    // Before any press the document is an empty Buttons element.
    EXPECT_EQ(Document(ZRNLLD_CMD_POLL_BUTTONS, doc), 0u);
    EXPECT_EQ(doc, u"<Buttons>\r\n</Buttons>");

    Report(sim::Press::Short, {2, 3}, 5);
    EXPECT_EQ(Document(ZRNLLD_CMD_POLL_BUTTONS, doc), 0u);
    EXPECT_EQ(doc,
              u"<Buttons>\r\n"
              u"<Button ID=\"2\">\r\n<Event Function=\"5\">Short</Event>\r\n"
              u"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button2\"]]]></XPath>\r\n</Button>\r\n"
              u"<Button ID=\"3\">\r\n<Event Function=\"5\">Short</Event>\r\n"
              u"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button3\"]]]></XPath>\r\n</Button>\r\n"
              u"</Buttons>");
    // The first poll took the presses, so a second poll reports none.
    EXPECT_EQ(Document(ZRNLLD_CMD_POLL_BUTTONS, doc), 0u);
    EXPECT_EQ(doc, u"<Buttons>\r\n</Buttons>");
    EXPECT_TRUE(Operations().empty());  // the table, not the device

    Report(sim::Press::Long, {3}, 1);
    EXPECT_EQ(Document(ZRNLLD_CMD_POLL_BUTTONS, doc), 0u);
    // A later long press is reported with its own function number, here 1.
    EXPECT_NE(doc.find(u"<Button ID=\"3\">\r\n<Event Function=\"1\">Long</Event>\r\n"), std::u16string::npos);
}

TEST_F(ButtonsSensorsTest, PollButtonTakesThePressOfOneButton) {
    Open();
    const char16_t* button3 = u"/Scanner/Buttons/List/Item[@ID=\"Button3\"]";
    DWORD state = 0;
    Report(sim::Press::Long, {3}, 4);
    // Button 2 had no press, so its state is 0; button 3's long press reads 2 once and then 0.
    EXPECT_EQ(PollButton(u"/Scanner/Buttons/List/Item[@ID=\"Button2\"]", state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(PollButton(button3, state), 0u);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(PollButton(button3, state), 0u);
    EXPECT_EQ(state, 0u);

    struct Case {
        const char16_t* path;
        DWORD code;
        std::u16string line;
    };
    // Three paths are refused: one naming an indicator rather than a button, one with no ID
    // attribute, and one with no node in the document. Each logs exactly one line.
    const Case refused[] = {
        {kIndicator, ZRNLLD_ERR_LLD_FAILURE, u"PollButton failed because of bad format of strN - Segment1"},
        {u"/Scanner/Buttons", ZRNLLD_ERR_LLD_FAILURE, u"PollButton failed to GetAttribute ID"},
        {u"/Scanner/Nothing", ZRNLLD_ERR_INVALID_VALUE,
         u"PollButton failed because SetContext failed - /Scanner/Nothing"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(plat::toUtf8(c.line));
        logger_.clear();
        EXPECT_EQ(PollButton(c.path, state), c.code);
        EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{c.line});
    }
    DWORD timeout = 0;
    // PollButton needs the scanner locked: after the unlock it answers ZRNLLD_ERR_WRONG_SEQUENCE,
    // and the lock is taken again afterwards.
    EXPECT_EQ(lld_->UnlockScanner(), 0u);
    EXPECT_EQ(PollButton(button3, state), ZRNLLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(lld_->LockScanner(&timeout, sizeof timeout), 0u);
}

TEST_F(ButtonsSensorsTest, TheIndicatorRoundTrips) {
    Open();
    DWORD shown = 0;
    std::size_t size = sizeof shown;
    EXPECT_EQ(Send(ZRNLLD_CMD_SET_INDICATOR, kIndicator, 7), 0u);
    // received() shows what the simulated scanner got, here the number sent to the indicator.
    EXPECT_EQ(answers_->received().ledNumber, 7);
    EXPECT_EQ(Ask(ZRNLLD_CMD_GET_INDICATOR, kIndicator, shown, size), 0u);
    EXPECT_EQ(shown, 7u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(Send(ZRNLLD_CMD_SET_INDICATOR, kIndicator, 9), 0u);
    EXPECT_EQ(answers_->received().ledNumber, 9);

    sim_.scanner().clearTransfers();
    // 7 and 9 are accepted and 10 is refused, a 3-byte input is not a DWORD, and a button path is
    // not an indicator; none of these reaches the device.
    EXPECT_EQ(Send(ZRNLLD_CMD_SET_INDICATOR, kIndicator, 10), ZRNLLD_ERR_INVALID_VALUE);
    EXPECT_EQ(Send(ZRNLLD_CMD_SET_INDICATOR, kIndicator, 1, 3), ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Send(ZRNLLD_CMD_SET_INDICATOR, u"/Scanner/Buttons/List/Item[@ID=\"Button2\"]", 1),
              ZRNLLD_ERR_INVALID_VALUE);  // a Simplex button is no Segment
    size = 3;
    // A size of 3 is too small for the DWORD answer and is refused before any transfer.
    EXPECT_EQ(Ask(ZRNLLD_CMD_GET_INDICATOR, kIndicator, shown, size), ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Operations().empty());
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{
                                   u"SetIndicator failed because *pIn = 10",
                                   u"SetIndicator failed because *stSizeIn = 3",
                                   u"SetIndicator failed because of unsupported Type = Simplex",
                                   u"GetIndicator failed because *pstActualSizeOut = 3",
                               }));

    // A failed status read answers no size and the device's code.
    answers_->checkOn({.operation = 0xA8, .dataType = 0xA1, .sense = {.key = 5, .asc = 0x24}});
    size = sizeof shown;
    // checkOn makes the 0xA8 command with data type 0xA1 fail with the given sense; the driver
    // then answers 57 and sets the size to 0.
    EXPECT_EQ(Ask(ZRNLLD_CMD_GET_INDICATOR, kIndicator, shown, size), 57u);
    EXPECT_EQ(size, 0u);
}

TEST_F(ButtonsSensorsTest, SensorsAnswerForPaperCoverAndRefuseOtherItems) {
    Open();
    struct Case {
        const char* name;
        const char16_t* path;
        std::uint8_t media;
        std::optional<sim::Sense> condition;
        DWORD code, state;
    };
    const sim::Sense coverOpen{.key = 3, .asc = 0x80, .ascq = 0x02};
    const sim::Sense noPaper{.key = 3, .asc = 0x80, .ascq = 0x03};
    const char16_t* adf = u"//Item[@ID=\"PaperPresentADF\"]";
    const char16_t* front = u"//Item[@ID=\"PaperPresentFront\"]";
    const char16_t* rear = u"//Item[@ID=\"PaperPresentRear\"]";
    const char16_t* cover = u"//Item[@ID=\"Cover1\"]";
    const Case cases[] = {
        {"ADF paper", adf, 0x01, {}, 0, 1},
        {"ADF, paper in the front tray", adf, 0x21, {}, 0, 0},
        {"ADF, no paper", adf, 0x00, {}, 0, 0},
        {"front tray paper", front, 0x21, {}, 0, 1},
        {"front tray, paper in the rear", front, 0x11, {}, 0, 0},
        {"rear tray paper", rear, 0x11, {}, 0, 1},
        {"rear tray, paper in the front", rear, 0x21, {}, 0, 0},
        {"cover open", cover, 0x01, coverOpen, 0, 1},
        {"cover closed", cover, 0x01, {}, 0, 0},
        {"cover, another condition", cover, 0x01, noPaper, 7, 0},
        {"a control", u"//Item[@ID=\"Eject1\"]", 0x01, {}, ZRNLLD_ERR_INVALID_VALUE, 0},
        {"a path to nothing", u"//Item[@ID=\"None\"]", 0x01, {}, ZRNLLD_ERR_INVALID_VALUE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the status byte the scanner reports and its current condition. The media
        // byte decides which paper sensor reads 1: for example, 0x21 makes the front tray read 1
        // and the ADF read 0.
        answers_->update([&](sim::Model& m) { m.adfStatus = c.media; });
        answers_->setCurrentCondition(c.condition);
        DWORD state = 0;
        std::size_t size = sizeof state;
        // The cover reads 1 only for the cover-open sense; any other condition answers the
        // device's code, 7 here, and no state.
        EXPECT_EQ(Ask(ZRNLLD_CMD_POLL_SENSOR, c.path, state, size), c.code);
        EXPECT_EQ(state, c.state);
        // The size is 4 on success and 0 on any refusal.
        EXPECT_EQ(size, c.code == 0 ? 4u : 0u);
    }
    // Cleared after the loop so no condition stays set.
    answers_->setCurrentCondition(std::nullopt);
}

}  // namespace
