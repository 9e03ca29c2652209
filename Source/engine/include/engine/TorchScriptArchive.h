#pragma once

#include <juce_core/juce_core.h>

// Whether a file has the shape of a saved TorchScript module: a ZIP archive whose entries all
// live under one top folder that holds "data.pkl", "constants.pkl" and a "version" record. Only
// the signature and the archive's directory are read; nothing is extracted, and the model is
// neither opened nor run, so a file that passes may still fail to load. [any thread]
namespace TorchScriptArchive
{
bool hasArchiveLayout (const juce::File& file);

// True when the file name ends in an extension the page offers as a model (".pt", ".ts",
// ".torchscript"), in any letter case.
bool hasModelExtension (const juce::File& file);
} // namespace TorchScriptArchive
