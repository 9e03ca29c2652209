#include "engine/ModelEngine.h"
#include "engine/ModelLoadAlert.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
struct ContractCase
{
    const char* fixture; // empty: no model loaded
    int bufferingDelay, modelDelay;
    bool setDawSucceeds;
};

void PrintTo (const ContractCase& testCase, std::ostream* out)
{
    *out << (*testCase.fixture == 0 ? "empty module" : testCase.fixture);
}

class ModelContract : public testing::TestWithParam<ContractCase>
{
};

const char* caseName (const testing::TestParamInfo<ContractCase>& info)
{
    return *info.param.fixture == 0 ? "empty_module" : info.param.fixture;
}
} // namespace

TEST_P (ModelContract, WrapperOperationsReturnTheModelsAnswerOrAHarmlessDefault)
{
    const auto& testCase = GetParam();
    ModelEngine engine;
    std::string error;

    if (*testCase.fixture != 0)
    {
        ASSERT_TRUE (engine.load (fixturePath (testCase.fixture), error)) << error;
    }

    EXPECT_EQ (engine.calcBufferingDelaySamples(), testCase.bufferingDelay);
    EXPECT_EQ (engine.calcModelDelaySamples(), testCase.modelDelay);
    EXPECT_NO_THROW (engine.reset());

    const auto setDawText = engine.setDawSampleRateAndBufferSize (48000, 512);
    if (testCase.setDawSucceeds)
        EXPECT_EQ (setDawText, "");
    else
        EXPECT_TRUE (setDawText.startsWith ("error setting sr and buffer size of the model\n")) << setDawText;
}

INSTANTIATE_TEST_SUITE_P (Fixtures,
                          ModelContract,
                          testing::Values (ContractCase { "identity", 0, 0, true },
                                           ContractCase { "delays_1024_256", 1024, 256, true },
                                           ContractCase { "without_reset", 64, 0, true },
                                           ContractCase { "throwing", 0, 0, false },
                                           ContractCase { "wrong_types", 0, 0, false },
                                           ContractCase { "", 0, 0, false }),
                          caseName);

TEST (ModelEngine, SampleRateIsPassedTruncatedEvenWhenTheResultIsNotAnInteger)
{
    for (const auto* fixture : { "identity", "wrong_types" })
    {
        ModelEngine engine;
        std::string error;
        ASSERT_TRUE (engine.load (fixturePath (fixture), error));

        engine.setDawSampleRateAndBufferSize ((int) 44100.5, 256);

        EXPECT_EQ (callModelIntegerMethod (engine, "get_sample_rate"), 44100) << fixture;
        EXPECT_EQ (callModelIntegerMethod (engine, "get_buffer_size"), 256) << fixture;
    }
}

TEST (ModelEngine, ResetReachesTheModel)
{
    ModelEngine engine;
    std::string error;
    ASSERT_TRUE (engine.load (fixturePath ("identity"), error));

    engine.reset();
    engine.reset();

    EXPECT_EQ (callModelIntegerMethod (engine, "get_reset_count"), 2);
}

TEST (ModelEngine, SuccessfulLoadSetsLoadedAndLeavesTheErrorEmpty)
{
    ModelEngine engine;
    std::string error;

    EXPECT_FALSE (engine.loaded);
    EXPECT_TRUE (engine.load (fixturePath ("identity"), error));
    EXPECT_TRUE (engine.loaded);
    EXPECT_EQ (error, "");
}

TEST (ModelEngine, FailedLoadsReportOnceEachAndLeaveNothingLoaded)
{
    const auto home = juce::File ("~");
    const auto notAModel = home.getChildFile ("not-a-model.pt");
    ASSERT_TRUE (notAModel.replaceWithText ("this is not TorchScript"));
    const auto folder = home.getChildFile ("a-folder.pt");
    ASSERT_TRUE (folder.createDirectory());

    juce::StringArray alerts;
    ModelLoadAlert::setPresenter ([&alerts] (const juce::String& title, const juce::String& message)
                                  { alerts.add (title + "|" + message); });

    const std::string paths[] = { "/nonexistent/model.pt", folder.getFullPathName().toStdString(),
                                  notAModel.getFullPathName().toStdString() };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        ModelEngine engine;
        std::string error;
        alerts.clear();

        EXPECT_FALSE (engine.load (path, error));

        EXPECT_FALSE (engine.loaded);
        EXPECT_EQ (error.rfind ("error loading the model\n" + path + "\n", 0), 0u) << error;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return alerts.size() > 0; }));
        pumpMessages (20);
        ASSERT_EQ (alerts.size(), 1);
        EXPECT_TRUE (alerts[0].startsWith ("Error: Model Loading Failed|error loading the model\n"));
    }

    ModelLoadAlert::setPresenter ({});
}
