#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
class PluginEditor;

/*  The "About" page: logo, product name, version, rights line and a link to the
    maker's web site, shown in an in-window dialog over the editor. The link
    opens its address through the desktop launcher (xdg-open with the address
    as one argument).

    Threads: message thread only.
*/
class PluginAboutBox : public juce::Component
{
public:
    // The link: opens its address through the launcher instead of JUCE's browser call.
    class Link : public juce::HyperlinkButton
    {
    public:
        Link (const juce::String& text, const juce::URL& url);
        void clicked() override;
    };

    explicit PluginAboutBox (PluginEditor& editor);
    ~PluginAboutBox() override;

    // The "About..." action: the box in a dialog titled "About" over the editor.
    static juce::Component::SafePointer<juce::Component> show (PluginEditor& editor);

    // The maker's home page the link opens.
    static juce::URL getMakerUrl();

    void paint (juce::Graphics&) override;
    void resized() override;

    PluginEditor& editor;
    juce::Image logo;
    Link link;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAboutBox)
};
} // namespace cmn
