#include "framework/PluginProcessor.h"

#include <cmath>

namespace cmn
{

namespace
{
    constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" little-endian

    // A value read from XML: non-finite counts as absent.
    bool readFiniteDouble (const juce::XmlElement& xml, const juce::String& name, double& result)
    {
        if (! xml.hasAttribute (name))
            return false;

        const double v = xml.getDoubleAttribute (name);

        if (! std::isfinite (v))
            return false;

        result = v;
        return true;
    }


    // The element children of a state in order; text between them is not a slot.
    juce::Array<juce::XmlElement*> elementChildren (const juce::XmlElement& xml, int maxCount)
    {
        juce::Array<juce::XmlElement*> result;

        for (auto* child : xml.getChildIterator())
        {
            if (child->isTextElement())
                continue;

            result.add (child);

            if (result.size() == maxCount)
                break;
        }

        return result;
    }

    // An A/B slot holds a parameter snapshot: attributes and elements only.
    // Text would be re-indented on every save and never read back the same.
    void removeTextRecursively (juce::XmlElement& xml)
    {
        xml.deleteAllTextElements();

        for (auto* child : xml.getChildIterator())
            removeTextRecursively (*child);
    }

    template <typename Fn>
    void forEachParameterWithId (juce::AudioProcessor& processor, Fn&& fn)
    {
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                fn (*withId);
    }
}

//==============================================================================
void PluginProcessor::flushParameterState()
{
    (void) params.copyState();
}

void PluginProcessor::storeParamsToXml (juce::XmlElement& xml)
{
    forEachParameterWithId (*this, [&xml] (juce::AudioProcessorParameterWithID& p)
    {
        xml.setAttribute (juce::Identifier (p.paramID), (double) p.getValue());
    });

    xml.setAttribute (juce::Identifier (PresetKeys::uid), currentPresetUid);
}

void PluginProcessor::restoreParamsFromXml (const juce::XmlElement& xml)
{
    forEachParameterWithId (*this, [&xml] (juce::AudioProcessorParameterWithID& p)
    {
        double v = p.getValue();
        readFiniteDouble (xml, p.paramID, v);
        p.setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, v));
    });

    const auto uid = xml.getStringAttribute (PresetKeys::uid);

    if (uid.isNotEmpty())
        currentPresetUid = uid;
}

bool PluginProcessor::hasSameParamsAsXml (const juce::XmlElement& xml)
{
    bool same = true;

    forEachParameterWithId (*this, [&xml, &same] (juce::AudioProcessorParameterWithID& p)
    {
        if (! same)
            return;

        double v = 0.0;

        if (! readFiniteDouble (xml, p.paramID, v) || ! LinearRamp::approximatelyEqual (p.getValue(), (float) v))
            same = false;
    });

    return same;
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("state");

    if (auto xml = params.copyState().createXml())
        root.addChildElement (xml.release());

    if (auto other = otherState.copyState().createXml())
    {
        other->setAttribute ("preset_uid", currentPresetUid);
        other->setAttribute ("wnd.x", editorWidth);
        other->setAttribute ("wnd.y", editorHeight);
        other->setAttribute (juce::Identifier ("ctrl.x"), (double) controlPanelX);
        other->setAttribute (juce::Identifier ("ctrl.y"), (double) controlPanelY);
        other->setAttribute ("b_state", isStateB ? 1 : 0);
        root.addChildElement (other.release());
    }

    root.addChildElement (new juce::XmlElement (stateA));
    root.addChildElement (new juce::XmlElement (stateB));

    // The JUCE state-block layout, but with the text written in the default
    // format (declaration, line width 60, "\r\n") rather than on one line.
    destData.reset();
    {
        juce::MemoryOutputStream out (destData, false);
        out.writeInt ((int) stateMagic);
        out.writeInt (0);
        root.writeTo (out, juce::XmlElement::TextFormat());
        out.writeByte (0);
    }

    const auto count = (juce::uint32) (destData.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (destData.getData());
    bytes[4] = (juce::uint8) (count & 0xff);
    bytes[5] = (juce::uint8) ((count >> 8) & 0xff);
    bytes[6] = (juce::uint8) ((count >> 16) & 0xff);
    bytes[7] = (juce::uint8) ((count >> 24) & 0xff);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    (void) restoreStateBlock (data, sizeInBytes);
}

bool PluginProcessor::restoreStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return false;

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (count <= 0)
        return false;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8),
                                              juce::jmin (count, sizeInBytes - 8));
    const auto xml = juce::parseXML (text);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("state"))
        return false;

    undoManager.clearUndoHistory();

    const auto children = elementChildren (*xml, 4);

    if (auto* paramsXml = children[0])
    {
        auto tree = juce::ValueTree::fromXml (*paramsXml);

        if (tree.isValid())
        {
            // A non-finite value is treated as absent: that parameter keeps its
            // present value. (Dropping the child would reset it to its default.)
            for (auto child : tree)
            {
                if (child.hasProperty ("value") && ! std::isfinite ((double) child.getProperty ("value")))
                {
                    const auto id = child.getProperty ("id").toString();

                    if (auto* raw = params.getRawParameterValue (id))
                        child.setProperty ("value", raw->load(), nullptr);
                    else
                        child.removeProperty ("value", nullptr);
                }
            }

            params.replaceState (tree);

            // The tree keeps the text it was given, but a parameter holds that
            // value clamped and snapped to its range; a value that lands on the
            // parameter's present one would never be flushed back. Store what
            // the parameters hold, so that a saved state loads back the same.
            for (auto child : params.state)
                if (auto* raw = params.getRawParameterValue (child.getProperty ("id").toString()))
                    child.setProperty ("value", raw->load(), nullptr);
        }
    }

    if (auto* other = children[1])
    {
        currentPresetUid = other->getStringAttribute ("preset_uid");
        editorWidth = other->getIntAttribute ("wnd.x", -1);
        editorHeight = other->getIntAttribute ("wnd.y", -1);

        double v = 0.0;
        if (readFiniteDouble (*other, "ctrl.x", v))
            controlPanelX = (float) juce::jlimit (0.0, 1.0, v);
        if (readFiniteDouble (*other, "ctrl.y", v))
            controlPanelY = (float) juce::jlimit (0.0, 1.0, v);

        isStateB = other->getBoolAttribute ("b_state", false);
    }

    if (auto* a = children[2])
    {
        stateA = *a;
        removeTextRecursively (stateA);

        if (auto* b = children[3])
        {
            stateB = *b;
            removeTextRecursively (stateB);
        }
    }

    undoManager.clearUndoHistory();
    return true;
}

//==============================================================================
// A/B states

PluginProcessor::SwitchABStatesAction::SwitchABStatesAction (PluginProcessor& p, bool wasBState,
                                                             juce::XmlElement* active,
                                                             const juce::XmlElement& inactive,
                                                             const juce::XmlElement& current)
    : processor (p), wasB (wasBState), activeSlot (active), inactiveState (inactive), currentState (current)
{
}

bool PluginProcessor::SwitchABStatesAction::perform()
{
    *activeSlot = currentState;
    processor.restoreParamsFromXml (inactiveState);
    processor.isStateB = ! wasB;
    processor.sendActionMessage (abStatesChangedMessage);
    return true;
}

bool PluginProcessor::SwitchABStatesAction::undo()
{
    *activeSlot = currentState;
    processor.restoreParamsFromXml (currentState);
    processor.isStateB = wasB;
    processor.sendActionMessage (abStatesChangedMessage);
    return true;
}

PluginProcessor::CopyABStatesAction::CopyABStatesAction (juce::XmlElement* t, const juce::XmlElement& n,
                                                         const juce::XmlElement& o)
    : target (t), newState (n), oldState (o)
{
}

bool PluginProcessor::CopyABStatesAction::perform()
{
    *target = newState;
    return true;
}

bool PluginProcessor::CopyABStatesAction::undo()
{
    *target = oldState;
    return true;
}

bool PluginProcessor::switchABStates (bool toB)
{
    if (toB == isStateB)
        return false;

    // Edits still waiting for the value-tree state's timer belong to the
    // transactions before this one.
    flushParameterState();
    undoManager.beginNewTransaction (toB ? "b_state" : "a_state");

    juce::XmlElement current ("ab_state");
    storeParamsToXml (current);

    auto* active = isStateB ? &stateB : &stateA;
    const auto& inactive = isStateB ? stateA : stateB;

    if (! undoManager.perform (new SwitchABStatesAction (*this, isStateB, active, inactive, current)))
        return false;

    // Record the restored values in this transaction now; left to the timer they
    // would land in whatever transaction is open then (a later knob move), and
    // undoing that would bring back the other state's values.
    flushParameterState();
    return true;
}

bool PluginProcessor::copyABStates()
{
    if (stateA.isEquivalentTo (&stateB, true))
        return false;

    undoManager.beginNewTransaction ("sync_state");

    auto* active = isStateB ? &stateB : &stateA;
    auto* target = isStateB ? &stateA : &stateB;
    const juce::XmlElement oldState (*target);

    storeParamsToXml (*active);
    const juce::XmlElement newState (*active);

    return undoManager.perform (new CopyABStatesAction (target, newState, oldState));
}

} // namespace cmn
