// zeph-gallery OUTDIR: renders the GUI toolkit's sheet headless into
// OUTDIR/gallery-100.png and OUTDIR/gallery-200.png (the same sheet at 100 %
// and 200 %, drawn at each scale rather than resampled).

#include "tools/gallery/Gallery.h"

#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Typography.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <iostream>

namespace
{

using namespace zeph;

/** The parameters the sections bind to. */
juce::AudioProcessorValueTreeState::ParameterLayout makeGalleryLayout()
{
    using namespace juce;
    // IDs must be unique within a layout, while display names may repeat. That allows the pairs
    // below, which differ in ID and default value but share a name.
    AudioProcessorValueTreeState::ParameterLayout layout;
    // Turns -0.3 into "-0.3 dB". The unnamed int is the maximum length JUCE offers, which is
    // ignored here.
    const auto db = [] (float v, int) { return String (v, 1) + " dB"; };
    // Rounds to a whole number, so 35.0 reads "35 %".
    const auto pct = [] (float v, int) { return String (roundToInt (v)) + " %"; };
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "drive", 1 }, "Drive", NormalisableRange<float> (0.0f, 24.0f, 0.1f), 6.0f,
                                                       AudioParameterFloatAttributes().withStringFromValueFunction (db)));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "ceiling", 1 }, "Ceiling", NormalisableRange<float> (-24.0f, 0.0f, 0.1f), -0.3f,
                                                       AudioParameterFloatAttributes().withStringFromValueFunction (db)));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "softness", 1 }, "Softness", NormalisableRange<float> (0.0f, 100.0f, 1.0f), 35.0f,
                                                       AudioParameterFloatAttributes().withStringFromValueFunction (pct)));
    // A control bound to a parameter shows that parameter's value, so off and on can stand side by
    // side on one sheet only with two parameters. This one starts at index 0, "off", and "os4x" at
    // index 1, "4x".
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "os", 1 }, "Oversampling", StringArray { "off", "4x" }, 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "os4x", 1 }, "Oversampling", StringArray { "off", "4x" }, 1));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "mode", 1 }, "Mode", StringArray { "soft", "hard", "tape" }, 1));
    // The last argument is an index into the list, so 1 selects "8x". The mode switches in the
    // switch section refer to these indices as 0, 1 and 2, so reordering the list changes what
    // their segments mean.
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "osfactor", 1 }, "Oversampling Factor", StringArray { "4x", "8x", "16x" }, 1));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "bypass", 1 }, "Bypass", false));
    // The counterpart to "bypass" with the default true. The toggle section forms this ID by
    // appending "On", as it does for "deltaOn", so the spelling matters.
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "bypassOn", 1 }, "Bypass", true));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "delta", 1 }, "Delta", false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "deltaOn", 1 }, "Delta", true));
    return layout;
}

/** All registered sections stacked under their titles. */
class Sheet final : public juce::Component
{
public:
    static constexpr int width = 980, margin = 28, titleHeight = 30, sectionGap = 34;

    // Builds and places the whole sheet at once: the width is fixed and the height follows from
    // the sections. Both references must stay valid as long as the sheet lives.
    Sheet (const gui::Theme& t, core::StateManager& state) : theme (t)
    {
        // Works on a copy, so sorting leaves the registry as it is. The sections register from
        // separate source files, whose initialisation order C++ does not fix, hence the sort.
        auto sections = gallery::registeredSections();
        // Equal order numbers fall back to the title, which keeps the sheet's layout the same from
        // build to build.
        std::stable_sort (sections.begin(), sections.end(), [] (const auto& a, const auto& b) { return a.order != b.order ? a.order < b.order : a.title < b.title; });

        // The sections get 980 - 2 * 28 = 924 px to lay themselves out in.
        gallery::Context context { theme, state, width - 2 * margin };
        // Leaves room for the heading that paint() draws from y = 22 to 52.
        auto y = 72;
        for (auto& section : sections)
        {
            auto content = section.create (context);
            // A section without content is skipped before its title is stored, so it leaves
            // neither a heading nor a gap.
            if (content == nullptr)
                continue;

            titles.push_back ({ section.title, juce::Rectangle<int> (margin, y, width - 2 * margin, titleHeight) });
            // With the title at 72 the content starts at 112. If that content is 150 px high, the
            // next title lands at 112 + 150 + 34 = 296.
            y += titleHeight + 10;
            content->setTopLeftPosition (margin, y);
            addAndMakeVisible (*content);
            // The height is read right here, so a section's create function must return a
            // component that already has its final size.
            y += content->getHeight() + sectionGap;
            // Moved only after its last use. The child pointer held by JUCE stays valid, since the
            // move changes the owner and not the object.
            contents.push_back (std::move (content));
        }
        // y still includes the gap after the last section, which becomes the bottom margin.
        setSize (width, y);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (theme.background);

        g.setColour (theme.textPrimary);
        g.setFont (gui::displayFontBold (22.0f));
        g.drawText ("ZephClipper GUI toolkit", margin, 22, width - 2 * margin, 30, juce::Justification::centredLeft);

        for (const auto& [title, area] : titles)
        {
            g.setColour (theme.divider);
            // A rule one pixel high along the lower edge of the title area. The text below is
            // trimmed by 4 px to stand clear of it.
            g.fillRect (area.getX(), area.getBottom() - 1, area.getWidth(), 1);
            g.setColour (theme.textPrimary);
            g.setFont (gui::displayFontBold (15.0f));
            g.drawText (title, area.withTrimmedBottom (4), juce::Justification::bottomLeft);
        }
    }

private:
    const gui::Theme& theme;
    // Titles are not components: the constructor stores text and area, and paint() draws them.
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> titles;
    // Owns the sections, because addAndMakeVisible takes no ownership. Members are destroyed
    // before the Component base, and each child removes itself from its parent as it goes.
    std::vector<std::unique_ptr<juce::Component>> contents;
};

// Paints a component into an image without a window. The component keeps its logical size, and
// only the drawing is scaled.
juce::Image render (juce::Component& component, float scale)
{
    // At scale 2 the 980 px sheet gives an image 1960 px wide. The final true clears the pixels to
    // transparent before painting.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    // Has to be set before painting, so that text and paths are rasterised at the target size.
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

// Returns true only if the file opened, the image was encoded and the last buffered bytes reached
// the file.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file starts writing at its end, so without this a second
    // run would append its image to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The comma operator flushes before the status is read; otherwise an error in writing the
    // buffered rest would go unnoticed.
    return out.openedOk() && png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

// Returns 0 if both images were written and 1 otherwise. It needs JUCE initialised, which main()
// does first.
int run (const juce::File& outDir)
{
    // Succeeds as well if the directory already exists, and creates missing parent directories.
    if (! outDir.createDirectory())
    {
        std::cerr << "zeph-gallery: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    // One cache for the whole run, as an editor holds it.
    const juce::SharedResourcePointer<gui::TypefaceCache> typefaces;
    const auto theme = gui::makeTheme (juce::Colour (0xFFD03A2E));
    gui::LookAndFeel lookAndFeel (theme);
    // Holds the state the controls bind to, so it is declared outside the block and outlives the
    // sheet.
    gallery::ParameterHolder processor { makeGalleryLayout() };

    int result = 0;
    {
        Sheet sheet (theme, processor.state);
        // Set once the children exist; JUCE passes the change on to them.
        sheet.setLookAndFeel (&lookAndFeel);

        for (const auto& [scale, name] : { std::pair { 1.0f, "gallery-100.png" }, std::pair { 2.0f, "gallery-200.png" } })
        {
            const auto file = outDir.getChildFile (name);
            const auto image = render (sheet, scale);
            if (! writePng (image, file))
            {
                std::cerr << "zeph-gallery: cannot write " << file.getFullPathName() << "\n";
                // Remembers the failure but goes on, so one file that cannot be written does not
                // cost the other.
                result = 1;
                continue;
            }
            std::cout << file.getFullPathName() << " " << image.getWidth() << "x" << image.getHeight() << "\n";
        }
        // Detaches the look and feel while both objects are still alive, since the component does
        // not own it.
        sheet.setLookAndFeel (nullptr);
    }
    return result;
}

} // namespace

int main (int argc, char** argv)
{
    // argc counts the program name too, so exactly one argument is accepted. Wrong usage exits
    // with 2, which sets it apart from the 1 of a failed run.
    if (argc != 2)
    {
        std::cerr << "usage: zeph-gallery OUTDIR\n"
                     "Renders every GUI toolkit piece in every state into OUTDIR/gallery-100.png and OUTDIR/gallery-200.png.\n";
        return 2;
    }

    // Must exist before the first component is made and stay until the last is gone. run()
    // finishes before this object is destroyed.
    const juce::ScopedJuceInitialiser_GUI juce;
    // A relative path is resolved against the working directory, so "out" started in /tmp becomes
    // /tmp/out; getChildFile takes an absolute path as it stands.
    return run (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
}
