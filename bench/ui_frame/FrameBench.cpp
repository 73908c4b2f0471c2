// Prints what the editor frame's image work costs on this machine, in the
// message thread's software renderer:
//  1. cmn::createResampledImage on the pictures the frame scales: the control
//     panel's background to its 651 x 249 panel, the logo to the about box's
//     120 x 120 and the menu header's 30 x 30, and a 4x enlargement.
//  2. One paint of a full-client dialog over a 1024 x 600 editor: the first,
//     which renders the drop shadow, against later ones that reuse it.
//
// Run: bench_ui_frame [repeats]

#include "framework/EmbeddedResources.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/images/ImageHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
double medianMs (int repeats, const std::function<void()>& work)
{
    std::vector<double> ms;

    for (int i = 0; i < repeats; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Content : juce::Component
{
    Content() { setSize (400, 400); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int repeats = argc > 1 ? std::max (1, std::atoi (argv[1])) : 21;

    std::printf ("resampling (median of %d, ms)\n", repeats);

    struct Case { const char* name; int resource; int w, h; };
    for (auto c : { Case { "control panel 1628x623 -> 651x249", cmn::ResourceId::controlPanelBackground, 651, 249 },
                    Case { "logo 512x512 -> 120x120", cmn::ResourceId::logo, 120, 120 },
                    Case { "logo 512x512 -> 30x30", cmn::ResourceId::logo, 30, 30 },
                    Case { "logo 100x100 -> 400x400", cmn::ResourceId::logoSmall, 400, 400 } })
    {
        const auto source = cmn::loadImageResource (c.resource);
        if (source.isNull())
        {
            std::printf ("  %-36s  no image\n", c.name);
            continue;
        }

        const auto ms = medianMs (repeats, [&] { (void) cmn::createResampledImage (source, c.w, c.h); });
        std::printf ("  %-36s  %8.2f\n", c.name, ms);
    }

    // Dialog paints into an image the size of the editor.
    juce::Component editor;
    editor.setSize (1024, 600);
    cmn::FullClientDialog::Options options;
    juce::Image target (juce::Image::ARGB, 1024, 600, true);

    double first = 0.0, later = 0.0;
    std::vector<double> firsts;
    for (int i = 0; i < repeats; ++i)
    {
        cmn::FullClientDialog dialog (&editor, "About", new Content(), options);
        firsts.push_back (medianMs (1, [&] { juce::Graphics g (target); dialog.paintEntireComponent (g, false); }));

        if (i == 0)
            later = medianMs (repeats, [&] { juce::Graphics g (target); dialog.paintEntireComponent (g, false); });
    }
    std::sort (firsts.begin(), firsts.end());
    first = firsts[firsts.size() / 2];

    std::printf ("full-client dialog paint, 400x400 content over 1024x600 (median, ms)\n");
    std::printf ("  %-36s  %8.2f\n", "first paint (renders the shadow)", first);
    std::printf ("  %-36s  %8.2f\n", "later paints (shadow kept)", later);
    return 0;
}
