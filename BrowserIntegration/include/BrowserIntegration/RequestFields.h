#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::BrowserIntegration
{
// Reads the text fields of the page's requests. A field of the wrong kind reads as empty text,
// as a missing one does: an object, an array or a method has no text of its own (only an
// address), so it must never become a file name, a path or an answer's event type.
namespace RequestFields
{
    // What a field takes besides text.
    enum class Accepts
    {
        textOnly,        // ids, addresses, data URLs
        textOrNumber,    // names the user chooses (files, folders, models) and uids: 2 reads as "2"
        textNumberOrBool // stored values: true and false read as "1" and "0"
    };

    // [any thread] The field `key` of the request's data as text.
    juce::String text (const juce::var& data, const juce::Identifier& key, Accepts accepts = Accepts::textOnly);
} // namespace RequestFields
} // namespace tarnwick::BrowserIntegration
