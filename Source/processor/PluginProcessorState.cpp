// OrmalinAudioProcessor's state: saving and restoring the parameter tree, the reactions to tree
// changes that start model loads, and the model's default controls.
#include "state/Identifiers.h"
#include "state/LibraryFolders.h"
#include "common/NestingGuard.h"
#include "common/Utf8Text.h"
#include "processor/MessageThreadLink.h"
#include "processor/PluginProcessor.h"
#include "state/ParameterTable.h"
#include "state/RestoredState.h"

#include <algorithm>
#include <filesystem>

namespace
{
// The model file named by a stored path, or an empty path when the stored path leads outside
// the models folder (by "..", an absolute path or a symbolic link): that counts as no file.
std::string modelFileInsideLibrary (const juce::String& storedPath)
{
    namespace fs = std::filesystem;
    const auto folder = LibraryFolders::getModelsFolder();
    const juce::File candidate (folder.getFullPathName() + "/" + storedPath);

    std::error_code error;
    const auto resolvedFolder = fs::weakly_canonical (folder.getFullPathName().toStdString(), error);
    const auto resolvedFile = fs::weakly_canonical (candidate.getFullPathName().toStdString(), error);

    if (error)
        return {};

    const auto relative = resolvedFile.lexically_relative (resolvedFolder);

    // The folder itself (an empty stored path) is no model either.
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return {};

    return candidate.getFullPathName().toStdString();
}
} // namespace

void OrmalinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state;
    {
        const juce::ScopedLock lock (parameters.getTreeLock());
        state = parameters.copyState();
    }

    // A failed load is this session's news: a restore loads the model again and finds out anew.
    state.removeProperty (StateIds::failedModelPath, nullptr);
    state.removeProperty (StateIds::failedModelReason, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrmalinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The XML after the 8-byte header becomes the framework's text: as many bytes as the
    // header's length field says and the blob holds, up to the first zero byte. That text must be
    // valid UTF-8 (a length that cuts a character in two leaves a broken one at its end), and
    // goes to a recursive parser that also expands entities.
    if (sizeInBytes > 8)
    {
        const auto* text = static_cast<const char*> (data) + 8;
        const auto lengthField = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        const auto parsedBytes = lengthField > 0 ? juce::jmin (sizeInBytes - 8, lengthField) : sizeInBytes - 8;
        const auto textBytes = (size_t) (std::find (text, text + parsedBytes, '\0') - text);

        if (! Utf8Text::isValid (text, textBytes) || ! NestingGuard::isXmlShallowAndPlain (text, textBytes))
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    const juce::ScopedLock lock (parameters.getTreeLock());

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    if (const auto normalised = normaliseRestoredState (*xml, parameters))
        parameters.replaceState (juce::ValueTree::fromXml (*normalised));
}

void OrmalinAudioProcessor::followEngineMode()
{
    // Anything but the pipelined mode's name is the in-block wait, so a state from before the
    // choice plays as it did.
    const auto mostInstances = parameters.state.getProperty (StateIds::engineMode).toString() == StateIds::engineModeMostInstances;
    engine->setMode (mostInstances ? InferenceEngine::Mode::mostInstances : InferenceEngine::Mode::lowestLatency);
}

void OrmalinAudioProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    followEngineMode();

    // A restore brings back the saved control values: its load must not replace them.
    if (tree.getNumChildren() == parameters.state.getNumChildren())
        loadStoredModel (ModelLoadOrigin::restore);
}

void OrmalinAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property.toString().isEmpty())
        return;

    if (property == StateIds::engineMode)
    {
        followEngineMode();
        return;
    }

    const auto id = tree.getProperty ("id", "invalid").toString();

    if (property == StateIds::hostSetStateRequest || id == HiddenParameterIds::modelPath)
        loadStoredModel (parameters.modelChangeKeepsValues() ? ModelLoadOrigin::restore : ModelLoadOrigin::userChoice);
}

void OrmalinAudioProcessor::loadStoredModel (ModelLoadOrigin origin)
{
    const auto storedPath = parameters.getHiddenParameter (HiddenParameterIds::modelPath).toString();
    engine->requestLoad (modelFileInsideLibrary (storedPath), origin == ModelLoadOrigin::userChoice);
}

//==============================================================================
void OrmalinAudioProcessor::modelLoadingChanged (bool isLoading)
{
    messageThread->post ([isLoading] (OrmalinAudioProcessor& processor)
    {
        processor.parameters.setStateValue (HiddenParameterIds::isModelLoading, isLoading);
    });
}

void OrmalinAudioProcessor::modelLoadFinished (const std::string& modelPath, bool failed, const std::string& reason)
{
    // The page names models by their path inside the models folder, as "model_path" does.
    const auto pathInLibrary = juce::File (juce::String::fromUTF8 (modelPath.c_str())).getRelativePathFrom (LibraryFolders::getModelsFolder());
    const auto reasonText = juce::String::fromUTF8 (reason.c_str());

    messageThread->post ([failed, pathInLibrary, reasonText] (OrmalinAudioProcessor& processor)
    {
        const juce::ScopedLock lock (processor.parameters.getTreeLock());
        auto root = processor.parameters.state;

        if (failed)
        {
            // The reason before the path: a page that sees the path has the reason already.
            root.setProperty (StateIds::failedModelReason, reasonText, nullptr);
            root.setProperty (StateIds::failedModelPath, pathInLibrary, nullptr);
        }
        else
        {
            root.removeProperty (StateIds::failedModelPath, nullptr);
            root.removeProperty (StateIds::failedModelReason, nullptr);
        }
    });
}

void OrmalinAudioProcessor::modelDefaultsRead (const ModelEngine::Defaults& defaults)
{
    messageThread->post ([defaults] (OrmalinAudioProcessor& processor) { processor.applyModelDefaults (defaults); });
}

void OrmalinAudioProcessor::applyModelDefaults (const ModelEngine::Defaults& defaults)
{
    const juce::ScopedLock lock (parameters.getTreeLock());

    for (const auto& parameter : parameterTable())
    {
        auto value = defaults[(size_t) parameter.modelDefaultIndex];

        if (parameter.modelDefaultIsPosition)
            value = juce::NormalisableRange<float> (parameter.minimum, parameter.maximum).convertFrom0to1 (value);

        parameters.setStateValue (parameter.id, (double) value);
    }
}
