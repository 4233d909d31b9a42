/*
 * Tests resolveFontFile, which turns a requested face name and weight into a font file, family and
 * face index, and the private font calls that put a file from the prefix ahead of the system ones.
 * The first test runs every case twice, so answers given from what the first round matched must
 * equal the first round's. The second test shows a private file is counted: it answers until
 * removed as many times as it was added.
 */
#include "platform/graphics/font_resolver.h"

#include <gtest/gtest.h>
#include <filesystem>
#include "platform/graphics/gdi.h"
#include "tests/testing/temp_prefix.h"

namespace {

TEST(FontResolver, EachFaceTheSuiteNamesComesToItsDebianFamily) {
    struct Case {
        std::u16string face;
        plat::LONG weight;
        std::string family;
        std::string file;
        bool syntheticBold;
    };
    // Each face resolves to a substitute family; where the family has no bold file for the weight,
    // the regular file is given with syntheticBold set, and an unknown face falls back to a
    // default family.
    const Case cases[] = {
        {u"Calibri", plat::FW_NORMAL, "Carlito", "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
         false},
        {u"Calibri", plat::FW_BOLD, "Carlito", "/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf", false},
        {u"Malgun Gothic", plat::FW_NORMAL, "NanumGothic", "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
         false},
        {u"Malgun Gothic", plat::FW_BOLD, "NanumGothic",
         "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf", false},
        {u"SimSun", plat::FW_NORMAL, "AR PL UMing CN", "/usr/share/fonts/truetype/arphic/uming.ttc", false},
        {u"SimSun", plat::FW_BOLD, "AR PL UMing CN", "/usr/share/fonts/truetype/arphic/uming.ttc", true},
        {u"No Such Face", plat::FW_NORMAL, "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         false},
    };
    // The second round is answered from what the first one matched.
    for (const int round : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file + " round " + std::to_string(round));
            const auto found = plat::resolveFontFile(c.face, c.weight);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->family, c.family);
            EXPECT_EQ(found->path, c.file);
            EXPECT_EQ(found->index, 0);
            EXPECT_EQ(found->syntheticBold, c.syntheticBold);
        }
}

TEST(FontResolver, PrivateFontFileComesFirstUntilRemovedAsOftenAsAdded) {
    kdx::testing::TempPrefix prefix;
    const std::filesystem::path folder = prefix.driveC() / "Fonts";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", folder / "MONO.TTF");
    const char16_t* file = u"C:\\Fonts\\MONO.TTF";
    const std::string system = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    const std::string privateCopy = (folder / "MONO.TTF").string();

    // A file that does not exist adds nothing, and neither does a file added without FR_PRIVATE.
    EXPECT_EQ(plat::AddFontResourceExW(u"C:\\Fonts\\MISSING.TTF", plat::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(plat::AddFontResourceExW(file, 0, nullptr), 0);  // only private fonts are offered
    // Face names compare regardless of case, and before any private add the system file answers.
    EXPECT_EQ(plat::resolveFontFile(u"dejavu sans mono", plat::FW_NORMAL)->path, system);
    ASSERT_EQ(plat::AddFontResourceExW(file, plat::FR_PRIVATE, nullptr), 1);
    // Each of the two adds of the same file returns 1, so the private copy must be removed twice
    // before the system file answers again.
    ASSERT_EQ(plat::AddFontResourceExW(file, plat::FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(plat::resolveFontFile(u"dejavu sans mono", plat::FW_NORMAL)->path, privateCopy);
    // The family's only private face stands in for bold too, emboldened.
    const auto bold = plat::resolveFontFile(u"DejaVu Sans Mono", plat::FW_BOLD);
    EXPECT_EQ(bold->path, privateCopy);
    EXPECT_TRUE(bold->syntheticBold);

    EXPECT_TRUE(plat::RemoveFontResourceExW(file, plat::FR_PRIVATE, nullptr));
    // After one of the two removals the private copy still answers.
    EXPECT_EQ(plat::resolveFontFile(u"DejaVu Sans Mono", plat::FW_NORMAL)->path, privateCopy);
    EXPECT_TRUE(plat::RemoveFontResourceExW(file, plat::FR_PRIVATE, nullptr));
    EXPECT_EQ(plat::resolveFontFile(u"DejaVu Sans Mono", plat::FW_NORMAL)->path, system);
    // A third removal finds nothing left and fails.
    EXPECT_FALSE(plat::RemoveFontResourceExW(file, plat::FR_PRIVATE, nullptr));
}

}  // namespace
