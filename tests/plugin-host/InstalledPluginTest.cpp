// The plug-ins as installed for the user: a host's search of its default folders finds each one
// in HOME while it is installed, and nothing once it is uninstalled. tests/app/install-for-user.sh
// runs this with ORMALIN_EXPECT_INSTALLED set to "yes" or "no"; without it the test is skipped.
#include "PluginFormatUnderTest.h"

#include <gtest/gtest.h>

namespace
{
using Kind = PluginFormatUnderTest::Kind;

class InstalledPlugin : public testing::TestWithParam<Kind>
{
};

TEST_P (InstalledPlugin, HostSearchOfDefaultFoldersFindsItOnlyWhileInstalled)
{
    const auto expected = juce::SystemStats::getEnvironmentVariable ("ORMALIN_EXPECT_INSTALLED", {});

    if (expected.isEmpty())
        GTEST_SKIP() << "run by the install test, after installing and after uninstalling";

    PluginFormatUnderTest format (GetParam(), PluginFormatUnderTest::Location::home);
    const auto found = format.scan();

    if (expected == "no")
    {
        EXPECT_EQ (found.size(), 0) << "still found after uninstalling";
        EXPECT_FALSE (format.getBundle().exists()) << format.getBundle().getFullPathName();
        return;
    }

    ASSERT_EQ (found.size(), 1) << "the host's default folders hold no installed plug-in in " << format.getBundle().getFullPathName();
    EXPECT_EQ (found[0]->name, "ormalin");
    EXPECT_EQ (found[0]->manufacturerName, "Halvo");

    // The whole bundle: the web view's helper and the page beside it.
    const auto helper = format.getHelperProgram();
    EXPECT_TRUE (helper.existsAsFile()) << helper.getFullPathName();
    EXPECT_TRUE (helper.getParentDirectory().getSiblingFile ("public").getChildFile ("index.html").existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (InHome,
                          InstalledPlugin,
                          testing::Values (Kind::vst3, Kind::lv2),
                          [] (const testing::TestParamInfo<Kind>& kind)
                          { return (PluginFormatUnderTest::nameOf (kind.param) + "InHome").toStdString(); });
} // namespace
