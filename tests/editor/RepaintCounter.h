#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace zeph::test
{

/** Counts the repaint requests and the paints of every component below a root.

    JUCE hands each repaint() of a visible component to the component's cached
    image before anything else, with or without a window on screen, so a
    counting image on each component sees every request the component makes;
    its paint draws the component normally and counts that too. */
class RepaintCounter
{
public:
    explicit RepaintCounter (juce::Component& rootToWatch) : root (rootToWatch)
    {
        attach (root);
        reset(); // installing an image is itself a repaint
    }

    ~RepaintCounter()
    {
        for (auto& [component, image] : images)
            if (component != nullptr)
                component->setCachedComponentImage (nullptr);
    }

    // The images belong to their components; a component that is gone took
    // its image with it, so only images of living components are read.

    /** Requests made by one component since the counter started or was reset. */
    int requestsOf (const juce::Component& component) const
    {
        for (const auto& [watched, image] : images)
            if (watched != nullptr && watched.getComponent() == &component)
                return image->requests;
        return 0;
    }

    int totalRequests() const
    {
        int sum = 0;
        for (const auto& [component, image] : images)
            if (component != nullptr)
                sum += image->requests;
        return sum;
    }

    int totalPaints() const
    {
        int sum = 0;
        for (const auto& [component, image] : images)
            if (component != nullptr)
                sum += image->paints;
        return sum;
    }

    /** The components that asked for a repaint, with their counts. */
    std::map<const juce::Component*, int> requesters() const
    {
        std::map<const juce::Component*, int> result;
        for (const auto& [component, image] : images)
            if (component != nullptr && image->requests > 0)
                result[component.getComponent()] = image->requests;
        return result;
    }

    void reset()
    {
        for (auto& [component, image] : images)
        {
            if (component == nullptr)
                continue;
            image->requests = 0;
            image->paints = 0;
        }
    }

private:
    struct CountingImage : public juce::CachedComponentImage
    {
        explicit CountingImage (juce::Component& c) : component (c) {}

        void paint (juce::Graphics& g) override
        {
            ++paints;
            component.paintEntireComponent (g, false);
        }
        bool invalidateAll() override
        {
            ++requests;
            return true;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++requests;
            return true;
        }
        void releaseResources() override {}

        juce::Component& component;
        int requests = 0;
        int paints = 0;
    };

    void attach (juce::Component& component)
    {
        auto image = std::make_unique<CountingImage> (component);
        auto* raw = image.get();
        component.setCachedComponentImage (image.release()); // the component owns it
        images.emplace_back (&component, raw);
        for (auto* child : component.getChildren())
            attach (*child);
    }

    juce::Component& root;
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, CountingImage*>> images;
};

} // namespace zeph::test
