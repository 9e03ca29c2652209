/*
 * Draws the input and the output of a render into one 1200 x 800 software image and saves it as a
 * PNG. write opens both files with the basic audio formats and takes the output's length and
 * sample rate for both columns. It then lays out a title, a colour key along the bottom and two
 * columns, each a waveform above a log-frequency spectrogram. Painter holds the graphics context,
 * the length and the rate shared by every panel, so both columns use the same time and frequency
 * scales. The PNG goes to a temporary file that then replaces the target.
 */
#include "ComparisonPlot.h"

#include "FrequencyMap.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

namespace
{
const juce::Colour background { 0xff121419 };
const juce::Colour panelBackground { 0xff1b1e25 };
const juce::Colour gridColour { 0xff343945 };
const juce::Colour textColour { 0xffd8dce4 };
const juce::Colour dimTextColour { 0xff8a91a0 };
const std::array<juce::Colour, 2> channelColours { juce::Colour (0xff5fb4ff), juce::Colour (0xffffa348) };

// Bottom of the colour scale: levels at or below -100 dBFS take the darkest colour, 0 dBFS and
// above the brightest.
constexpr float quietestDecibels = -100.0f;
// The frequency at the bottom edge of every spectrogram.
constexpr double lowestHz = 30.0;

// Dark to bright through purple, red and orange: the quiet floor stays dark, and equal steps in
// dB look like equal steps in brightness.
juce::Colour levelColour (float decibels)
{
    // The 256-entry table is built once, on the first call, from the gradient's colours at evenly
    // spaced positions.
    static const auto table = []
    {
        juce::ColourGradient gradient (juce::Colour (0xff000004), 0.0f, 0.0f, juce::Colour (0xfffcfdbf), 1.0f, 0.0f, false);
        gradient.addColour (0.25, juce::Colour (0xff3b0f70));
        gradient.addColour (0.50, juce::Colour (0xff8c2981));
        gradient.addColour (0.70, juce::Colour (0xffde4968));
        gradient.addColour (0.85, juce::Colour (0xfffe9f6d));
        std::array<juce::Colour, 256> colours;
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = gradient.getColourAtPosition ((double) i / 255.0);
        return colours;
    }();

    // Maps -100..0 dB onto 0..1 and then onto the table: e.g. -25 dB gives position 0.75, index
    // round (191.25) = 191; -130 dB clamps to index 0.
    const auto position = juce::jlimit (0.0f, 1.0f, (decibels - quietestDecibels) / -quietestDecibels);
    return table[(size_t) juce::roundToInt (position * 255.0f)];
}

// A step of 1, 2 or 5 times a power of ten that puts at most `most` ticks on the span.
double tickStep (double span, int most)
{
    // Tries 0.001, 0.002, 0.005, 0.01 and so on upwards and keeps the first step that fits: for a
    // span of 3.7 s and at most 8 ticks, 0.2 gives 18.5 ticks, too many, and 0.5 gives 7.4, so the
    // step is 0.5.
    for (auto decade = 1.0e-3;; decade *= 10.0)
        for (const auto factor : { 1.0, 2.0, 5.0 })
            if (span / (factor * decade) <= most)
                return factor * decade;
}

juce::String secondsText (double seconds, double step)
{
    // Decimals follow the step: a step of 1 or more gives none, 0.5 gives one, 0.05 gives two.
    return juce::String (seconds, step < 1.0 ? (step < 0.1 ? 2 : 1) : 0) + " s";
}

juce::String hertzText (double hertz)
{
    // Kilohertz get a "k" without decimals, e.g. 20000 gives "20k" and 500 gives "500".
    return hertz >= 1000.0 ? juce::String (hertz / 1000.0, 0) + "k" : juce::String ((int) hertz);
}

// A reader paired with the column heading drawn above it.
struct Audio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String name;
};

class Painter
{
public:
    Painter (juce::Graphics& g, juce::int64 lengthInFrames, double rate)
        : graphics (g), length (lengthInFrames), sampleRate (rate) {}

    void panelLabel (juce::Rectangle<int> panel, const juce::String& text)
    {
        graphics.setFont (juce::Font (13.0f));
        // The label box sits 6 px inside the panel's top-left corner, 18 px tall and 10 px wider
        // than the text.
        const auto area = panel.reduced (6).removeFromTop (18).withWidth (graphics.getCurrentFont().getStringWidth (text) + 10);
        graphics.setColour (background.withAlpha (0.7f));
        graphics.fillRect (area);
        graphics.setColour (textColour);
        graphics.drawText (text, area, juce::Justification::centred);
    }

    void timeAxis (juce::Rectangle<int> panel)
    {
        const auto seconds = (double) length / sampleRate;
        // A zero-length file or a zero rate draws no time axis.
        if (seconds <= 0.0)
            return;

        const auto step = tickStep (seconds, 8);
        graphics.setFont (juce::Font (12.0f));
        // The small tolerance keeps the final tick when the span is a whole number of steps but
        // repeated additions land just past it.
        for (auto t = 0.0; t <= seconds + 1.0e-9; t += step)
        {
            // Time 0 maps to the panel's first pixel column and the full length to its last.
            const auto x = panel.getX() + (int) std::lround (t / seconds * (panel.getWidth() - 1));
            graphics.setColour (juce::Colours::white.withAlpha (0.15f));
            graphics.drawVerticalLine (x, (float) panel.getY(), (float) panel.getBottom());
            graphics.setColour (dimTextColour);
            graphics.drawText (secondsText (t, step), x - 30, panel.getBottom() + 3, 60, 14, juce::Justification::centred);
        }
    }

    void waveform (juce::Rectangle<int> panel, juce::AudioFormatReader& reader)
    {
        graphics.setColour (panelBackground);
        graphics.fillRect (panel);

        // +1 maps to the top, -1 to the bottom and anything beyond is clipped; e.g. with a 230 px
        // panel the half-height is 114, so 0.5 sits 57 px above the centre.
        const auto yOf = [panel] (float level)
        { return (float) panel.getCentreY() - juce::jlimit (-1.0f, 1.0f, level) * (float) (panel.getHeight() / 2 - 1); };

        graphics.setFont (juce::Font (12.0f));
        for (const auto level : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        {
            const auto y = (int) std::lround (yOf (level));
            graphics.setColour (level == 0.0f ? gridColour.brighter (0.3f) : gridColour);
            graphics.drawHorizontalLine (y, (float) panel.getX(), (float) panel.getRight());
            graphics.setColour (dimTextColour);
            graphics.drawText (juce::String (level, level == 0.0f || std::abs (level) == 1.0f ? 0 : 1), panel.getX() - 44, y - 7, 38, 14, juce::Justification::centredRight);
        }
        timeAxis (panel);

        // At most two channels are drawn; further channels are ignored.
        const auto channels = juce::jmin (2, (int) reader.numChannels);
        std::array<juce::Range<float>, 2> levels;
        // Runs from the last channel down to the first, so the first channel is painted last and
        // lies on top.
        for (int channel = channels; --channel >= 0;)
        {
            // The second channel under the first, half see-through, so both show where they differ.
            graphics.setColour (channelColours[(size_t) channel].withAlpha (channel == 0 ? 0.85f : 0.6f));
            for (int column = 0; column < panel.getWidth() && length > 0; ++column)
            {
                // Column c covers frames c * length / width up to (c + 1) * length / width, e.g.
                // 1000 frames over 500 columns give column 3 frames 6 and 7; jmax keeps at least
                // one frame per column when the file is shorter than the panel is wide.
                const auto start = (juce::int64) column * length / panel.getWidth();
                const auto end = juce::jmax (start + 1, (juce::int64) (column + 1) * length / panel.getWidth());
                reader.readMaxLevels (start, end - start, levels.data(), channels);
                const auto top = yOf (levels[(size_t) channel].getEnd());
                const auto bottom = yOf (levels[(size_t) channel].getStart());
                // At least 1 px tall, so silence still shows as a line.
                graphics.fillRect ((float) (panel.getX() + column), top, 1.0f, juce::jmax (1.0f, bottom - top));
            }
        }

        // The L and R key is drawn only for stereo files.
        if (channels == 2)
            for (int channel = 0; channel < 2; ++channel)
            {
                auto key = juce::Rectangle<int> (panel.getRight() - 70 + channel * 34, panel.getY() + 8, 30, 14);
                graphics.setColour (channelColours[(size_t) channel]);
                graphics.fillRect (key.removeFromLeft (10).reduced (0, 3));
                graphics.drawText (channel == 0 ? "L" : "R", key.withTrimmedLeft (4), juce::Justification::centredLeft);
            }

        panelLabel (panel, "waveform");
    }

    void spectrogram (juce::Rectangle<int> panel, juce::AudioFormatReader& reader)
    {
        // The top edge is 20 kHz or half the sample rate, whichever is lower, e.g. 16 kHz for a
        // 32000 Hz file.
        const auto highestHz = juce::jmin (20000.0, sampleRate / 2.0);
        // Log scale between the edges: with a 20 kHz top, halfway down lies 30 * sqrt (20000 /
        // 30), about 775 Hz.
        const auto hzAt = [&] (double fromTop) // 0 at the top edge, 1 at the bottom edge
        { return lowestHz * std::pow (highestHz / lowestHz, 1.0 - fromTop); };

        // One spectrum per pixel column, which peakDecibels is asked for by column index.
        const FrequencyMap spectra (reader, length, panel.getWidth());
        juce::Image picture (juce::Image::RGB, panel.getWidth(), panel.getHeight(), false, juce::SoftwareImageType());
        {
            // The bitmap data is confined to this scope, so the pixel writes are finished before
            // the image is drawn.
            juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
            for (int row = 0; row < panel.getHeight(); ++row)
            {
                // Each row spans the band between its top and bottom edges, and its colour is the
                // loudest level in that band.
                const auto high = hzAt ((double) row / panel.getHeight());
                const auto low = hzAt ((double) (row + 1) / panel.getHeight());
                for (int column = 0; column < panel.getWidth(); ++column)
                    pixels.setPixelColour (column, row, levelColour (spectra.peakDecibels (column, low, high)));
            }
        }
        graphics.drawImageAt (picture, panel.getX(), panel.getY());

        graphics.setFont (juce::Font (12.0f));
        for (const auto hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            if (hz > highestHz)
                break;
            // The same log mapping, inverted, places each labelled line; the list ascends, so the
            // first frequency above the top edge ends it.
            const auto y = panel.getY() + (int) std::lround ((1.0 - std::log (hz / lowestHz) / std::log (highestHz / lowestHz)) * (panel.getHeight() - 1));
            graphics.setColour (juce::Colours::white.withAlpha (0.18f));
            graphics.drawHorizontalLine (y, (float) panel.getX(), (float) panel.getRight());
            graphics.setColour (dimTextColour);
            graphics.drawText (hertzText (hz), panel.getX() - 44, y - 7, 38, 14, juce::Justification::centredRight);
        }
        timeAxis (panel);
        panelLabel (panel, "spectrogram (Hz)");
    }

    void colourKey (juce::Rectangle<int> area)
    {
        graphics.setFont (juce::Font (12.0f));
        graphics.setColour (dimTextColour);
        graphics.drawText ("level, dB of full scale", area.removeFromLeft (150), juce::Justification::centredRight);
        area.removeFromLeft (10);
        const auto bar = area.removeFromLeft (300).reduced (0, 3);
        for (int x = 0; x < bar.getWidth(); ++x)
        {
            // The bar runs from -100 dB at its left end to 0 dB at its right end, the same mapping
            // the spectrogram uses.
            graphics.setColour (levelColour (quietestDecibels * (1.0f - (float) x / (float) (bar.getWidth() - 1))));
            graphics.drawVerticalLine (bar.getX() + x, (float) bar.getY(), (float) bar.getBottom());
        }
        graphics.setColour (dimTextColour);
        graphics.drawText (juce::String ((int) quietestDecibels), bar.getX() - 2, bar.getBottom() + 1, 40, 14, juce::Justification::centredLeft);
        graphics.drawText ("0", bar.getRight() - 38, bar.getBottom() + 1, 40, 14, juce::Justification::centredRight);
    }

private:
    juce::Graphics& graphics;
    juce::int64 length;
    double sampleRate;
};
} // namespace

// Only inspects the path: a .png extension, not an existing folder, and a parent folder that
// exists; nothing is created.
juce::Result ComparisonPlot::checkTarget (const juce::File& png)
{
    if (! png.hasFileExtension ("png"))
        return juce::Result::fail ("the plot must be a .png file: " + png.getFullPathName());
    if (png.isDirectory())
        return juce::Result::fail ("the plot would replace a folder: " + png.getFullPathName());
    if (! png.getParentDirectory().isDirectory())
        return juce::Result::fail ("the plot's folder does not exist: " + png.getParentDirectory().getFullPathName());
    return juce::Result::ok();
}

juce::Result ComparisonPlot::write (const juce::File& input, const juce::File& output, const juce::String& title, const juce::File& png)
{
    if (const auto target = checkTarget (png); target.failed())
        return target;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A file that none of the registered formats can open gives a null reader, which is refused
    // below.
    std::array<Audio, 2> audio { Audio { std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (input)), "input   " + input.getFileName() },
                                 Audio { std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (output)), "output   " + output.getFileName() } };
    for (const auto& side : audio)
        if (side.reader == nullptr)
            return juce::Result::fail ("cannot read the audio to plot: " + side.name.fromLastOccurrenceOf (" ", false, false));

    // The render wrote exactly the frames it read, so the output's length holds for both.
    const auto length = audio[1].reader->lengthInSamples;
    const auto sampleRate = audio[1].reader->sampleRate;

    // The image is created cleared, at the class's fixed width and height.
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics graphics (image);
    graphics.fillAll (background);

    auto area = image.getBounds().reduced (20, 12);
    graphics.setColour (textColour);
    graphics.setFont (juce::Font (18.0f, juce::Font::bold));
    graphics.drawText (title, area.removeFromTop (28), juce::Justification::centredLeft);
    Painter painter (graphics, length, sampleRate);
    // The key is centred in the bottom 30 px strip, 460 px wide, before the columns take what
    // remains.
    painter.colourKey (area.removeFromBottom (30).withSizeKeepingCentre (460, 30));

    // Two equal columns; the input's is taken first, so it is on the left.
    const auto columnWidth = area.getWidth() / 2;
    for (auto& side : audio)
    {
        auto column = area.removeFromLeft (columnWidth);
        graphics.setColour (textColour);
        graphics.setFont (juce::Font (15.0f));
        graphics.drawText (side.name, column.removeFromTop (30).withTrimmedLeft (46), juce::Justification::centredLeft);

        // The 46 px left margin leaves room for the level and frequency labels drawn 44 px left of
        // each panel.
        column = column.withTrimmedLeft (46).withTrimmedRight (16);
        // The waveform is 230 px tall, then a 34 px gap for its time labels; the spectrogram gets
        // the rest less 22 px for its own.
        painter.waveform (column.removeFromTop (230), *side.reader);
        column.removeFromTop (34);
        painter.spectrogram (column.withTrimmedBottom (22), *side.reader);
    }

    // The PNG is written beside the target first, so a failed write leaves any existing file at
    // the target as it was.
    juce::TemporaryFile temporary (png);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat format;
        // Encoding is skipped when the stream did not open.
        const auto written = stream.openedOk() && format.writeImageToStream (image, stream);
        // Flushing before the status check makes errors in buffered writes show up.
        stream.flush();
        if (! written || stream.getStatus().failed())
            return juce::Result::fail ("cannot write the plot " + png.getFullPathName());
    }
    // The target is replaced only after the whole PNG has been written.
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write the plot " + png.getFullPathName());

    return juce::Result::ok();
}
