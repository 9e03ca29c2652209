#pragma once

#include "ModelContractCheck.h"
#include "OfflineRenderer.h"

// Turns the command line into requests; a request with an error text is not to be run.
namespace CommandLine
{
struct RenderRequest
{
    OfflineRenderer::Settings settings;
    juce::File plot; // none when no picture is wanted
    juce::String error;
};

struct CheckRequest
{
    juce::File model;
    ModelContractCheck::Options options;
    bool json = false;
    juce::String error;
};

RenderRequest parseRender (const juce::StringArray& arguments);
CheckRequest parseCheck (const juce::StringArray& arguments);
} // namespace CommandLine
