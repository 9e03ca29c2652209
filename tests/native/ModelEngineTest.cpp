/*
 * Tests the model engine directly, without the processor, by loading test fixture models from
 * their paths. A parameterised suite checks, for several fixtures and for no model at all, the
 * reported latencies, that reset does not throw, and the text the settings call returns. The other
 * tests check how the sample rate is passed, reset counting, and failed loads returning their
 * error and alert texts without presenting anything. They also check that a model tampering with
 * its input tensors still gets each block intact, and that outputs are held to the contract's
 * bound.
 */
#include "engine/ModelEngine.h"
#include <array>
#include <vector>
#include "processor/ModelLoadAlert.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
// One row of the contract table: a fixture with the buffering and model delays it should report,
// and whether its settings call is expected to succeed. An empty fixture name means no model is
// loaded.
struct ContractCase
{
    const char* fixture; // empty: no model loaded
    int bufferingDelay, modelDelay;
    bool setDawSucceeds;
};

// Googletest prints a parameter through this overload. A first character of zero means the empty
// name, which is shown as "empty module".
void PrintTo (const ContractCase& testCase, std::ostream* out)
{
    *out << (*testCase.fixture == 0 ? "empty module" : testCase.fixture);
}

class ModelContractCalls : public testing::TestWithParam<ContractCase>
{
};

// Googletest test names must not be empty, so the case with no model is named empty_module; the
// other fixture names are used as they are.
const char* caseName (const testing::TestParamInfo<ContractCase>& info)
{
    return *info.param.fixture == 0 ? "empty_module" : info.param.fixture;
}
} // namespace

TEST_P (ModelContractCalls, EngineOperationsReturnTheModelsAnswerOrAHarmlessDefault)
{
    const auto& testCase = GetParam();
    auto engine = makeTorchModelEngine();

    if (*testCase.fixture != 0)
    {
        const auto loaded = engine->load (fixturePath (testCase.fixture));
        ASSERT_TRUE (loaded.ok) << loaded.errorText;
    }

    EXPECT_EQ (engine->readLatency().buffering, testCase.bufferingDelay);
    EXPECT_EQ (engine->readLatency().model, testCase.modelDelay);
    EXPECT_NO_THROW (engine->reset());

    const auto setDawText = juce::String (engine->applySettings (48000, 512));
    // The no-model case has setDawSucceeds false but still expects empty text, so the error header
    // is only required of a loaded model whose settings call fails.
    if (testCase.setDawSucceeds || *testCase.fixture == 0)
        EXPECT_EQ (setDawText, "");
    else
        EXPECT_TRUE (setDawText.startsWith ("error setting sr and buffer size of the model\n")) << setDawText;
}

// For example, delays_1024_256 must report 1024 for buffering and 256 for the model. without_reset
// reports 64 and 0, and its reset must still not throw.
INSTANTIATE_TEST_SUITE_P (Fixtures,
                          ModelContractCalls,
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
        auto engine = makeTorchModelEngine();
        ASSERT_TRUE (engine->load (fixturePath (fixture)).ok);

        // 44100.5 must reach the model as 44100. The wrong_types fixture is included, and must
        // read back the same values, even though its settings call fails in the contract table.
        engine->applySettings (44100.5, 256);

        EXPECT_EQ (callModelIntegerMethod (*engine, "get_sample_rate"), 44100) << fixture;
        EXPECT_EQ (callModelIntegerMethod (*engine, "get_buffer_size"), 256) << fixture;
    }
}

TEST (ModelEngine, ResetReachesTheModel)
{
    auto engine = makeTorchModelEngine();
    ASSERT_TRUE (engine->load (fixturePath ("identity")).ok);

    engine->reset();
    engine->reset();

    EXPECT_EQ (callModelIntegerMethod (*engine, "get_reset_count"), 2);
}

TEST (ModelEngine, SuccessfulLoadSetsLoadedAndLeavesTheErrorEmpty)
{
    auto engine = makeTorchModelEngine();

    EXPECT_FALSE (engine->loaded);
    const auto loaded = engine->load (fixturePath ("identity"));
    EXPECT_TRUE (loaded.ok);
    EXPECT_TRUE (engine->loaded);
    EXPECT_EQ (loaded.errorText, "");
}

// The three failing paths are a path that does not exist, a directory with a .pt name, and a text
// file that is not TorchScript.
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
        auto engine = makeTorchModelEngine();
        alerts.clear();

        const auto loaded = engine->load (path);
        const auto& error = loaded.errorText;
        EXPECT_FALSE (loaded.ok);

        EXPECT_FALSE (engine->loaded);
        // rfind with position 0 only matches at the start, so a result of 0 means the error text
        // begins with the header and the path.
        EXPECT_EQ (error.rfind ("error loading the model\n" + path + "\n", 0), 0u) << error;
        // The wrapper says what the alert should say; the engine's owner shows it.
        EXPECT_EQ (loaded.alertText.rfind ("error loading the model\n" + path + "\n", 0), 0u) << loaded.alertText;
        EXPECT_EQ (loaded.alertText.find ("Exception raised from"), std::string::npos) << "no stack trace for the user";
        // Pumping messages gives any alert posted to the message thread a chance to run. None may
        // arrive, because presenting the alert is left to the engine's owner.
        pumpMessages (20);
        EXPECT_TRUE (alerts.isEmpty());
    }

    ModelLoadAlert::setPresenter ({});
}

namespace
{
// A block of rows for forward(): a ramp on the audio rows, constant controls.
struct Rows
{
    // Row 0 holds 0.001 × n and row 1 holds 0.002 × n (at n = 100 they are 0.1 and 0.2); all four
    // control rows hold 0.5.
    explicit Rows (int samples) : audio (2, std::vector<float> ((size_t) samples)), controls (4, std::vector<float> ((size_t) samples, 0.5f))
    {
        for (size_t row = 0; row < 2; ++row)
            for (int n = 0; n < samples; ++n)
                audio[row][(size_t) n] = (float) (row + 1) * 0.001f * (float) n;
        for (size_t row = 0; row < 2; ++row)
            audioPointers[row] = audio[row].data();
        for (size_t row = 0; row < 4; ++row)
            controlPointers[row] = controls[row].data();
    }

    std::vector<std::vector<float>> audio, controls;
    std::array<const float*, 2> audioPointers {};
    std::array<const float*, 4> controlPointers {};
};
} // namespace

// The engine's input tensors are its own: a model that resizes them, points them at other
// storage or keeps one to change later must not make the engine write where it no longer owns
// (the sanitizer preset sees any such write).
TEST (ModelEngine, AModelThatTampersWithItsInputsStillGetsEachBlockWhole)
{
    auto engine = makeTorchModelEngine();
    ASSERT_TRUE (engine->load (fixturePath ("tampers_with_inputs")).ok);

    // Block sizes repeat and then change, so a model that kept or resized an earlier tensor meets
    // the engine's next, differently sized block.
    for (const auto samples : { 256, 256, 64, 512, 512 })
    {
        const Rows rows (samples);
        const auto result = engine->forward (rows.audioPointers.data(), rows.controlPointers.data(), samples);
        ASSERT_EQ (result.outcome, ModelEngine::Outcome::output) << samples;
        ASSERT_EQ (result.samples, samples);

        for (int row = 0; row < 2; ++row)
            for (int n = 0; n < samples; ++n)
                ASSERT_EQ (engine->outputRow (row)[n], rows.audio[(size_t) row][(size_t) n]) << "row " << row << ", sample " << n;
    }
}

TEST (ModelEngine, OutputIsBoundedAndFiniteAndLongAnswersAreKeptWhole)
{
    auto engine = makeTorchModelEngine();
    ASSERT_TRUE (engine->load (fixturePath ("huge_values")).ok);
    engine->callIntegerMethod ("arm");

    const Rows rows (128);
    const auto huge = engine->forward (rows.audioPointers.data(), rows.controlPointers.data(), 128);
    ASSERT_EQ (huge.outcome, ModelEngine::Outcome::output);
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ (std::abs (engine->outputRow (1)[n]), ModelContract::outputBound) << n;

    // Loading a second fixture on the same engine replaces the first model.
    ASSERT_TRUE (engine->load (fixturePath ("long_answer")).ok);
    const auto longAnswer = engine->forward (rows.audioPointers.data(), rows.controlPointers.data(), 128);
    EXPECT_EQ (longAnswer.outcome, ModelEngine::Outcome::output);
    // forward reports the model's full 48000-sample answer for a 128-sample block; cutting it down
    // to a block is left to the worker.
    EXPECT_EQ (longAnswer.samples, 48000) << "the engine reports what the model gave; the worker keeps a block of it";
}
