/*
 * Keeps the preset files in the library's defaults folder in step with the preset list held in
 * code. getAll builds that list once. createState turns one entry, with its fade-out flag, into a
 * state tree. install first writes every listed preset whose file is not stamped with the current
 * version text. It then deletes version-stamped files whose names belong to no listed preset.
 */
#include "processor/FactoryPresets.h"

#include "processor/HiddenText.h"
#include "processor/PresetLibrary.h"
#include "processor/StateTrees.h"

namespace FactoryPresets
{
    namespace
    {
        Model::Curve makeCurve (float startX, float startY, float control1X, float control1Y,
                                float control2X, float control2Y, float endX, float endY)
        {
            Model::Curve curve;
            curve.startPointX = startX;
            curve.startPointY = startY;
            curve.control1X = control1X;
            curve.control1Y = control1Y;
            curve.control2X = control2X;
            curve.control2Y = control2Y;
            curve.endPointX = endX;
            curve.endPointY = endY;
            return curve;
        }

        void writeCurrentFactoryFiles (const PresetLibrary& library, const juce::String& versionText)
        {
            for (const auto& preset : getAll())
            {
                const auto file = library.getPresetFile (preset.name, PresetLibrary::defaults);

                // A file already stamped with this version is left alone, so a repeat install with
                // the same version rewrites nothing.
                if (PresetLibrary::getPresetPluginVersion (file) == versionText)
                    continue;

                auto state = createState (preset).createCopy();
                // This stamp is what the next install compares at the check above and what the
                // stale-file pass uses to tell factory files from user files.
                state.setProperty (StateIds::pluginVersion, versionText, nullptr);
                library.savePreset (preset.name, state, PresetLibrary::defaults);
            }
        }

        void deleteStaleFactoryFiles (const PresetLibrary& library)
        {
            juce::StringArray factoryNames;

            // Names are kept in cleanPresetName's form so they compare with the file names without
            // their extension.
            for (const auto& preset : getAll())
                factoryNames.add (PresetLibrary::cleanPresetName (preset.name));

            const auto folder = library.getFolder (PresetLibrary::defaults);

            // Looks only at the folder's own files with the library's extension, not its
            // subfolders. A file with an empty version text is kept even when its name is unknown.
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + library.getExtension()))
                if (! factoryNames.contains (file.getFileNameWithoutExtension())
                    && PresetLibrary::getPresetPluginVersion (file).isNotEmpty())
                    file.deleteFile();
        }
    }

    const std::vector<Preset>& getAll()
    {
        // Built once, on the first call. The third field is shouldFadeOut: "LA Stopover" fades
        // only over its last 0.3 s, and the others fade over their whole length.
        static const std::vector<Preset> presets {
            { "Default Preset",          makeCurve (0, 0, 33.0f, 20.0f, 66.0f, 80.0f, 100.0f, 100.0f), true },
            { "Classic Vinyl Haltdrift", makeCurve (0, 0, 59.83828f, 19.94819f, 26.54986f, 59.32642f, 71.15903f, 100.0f), true },
            { "LA Stopover",             makeCurve (0, 0, 5.66038f, 28.23834f, 2.42588f, 89.89638f, 5.66038f, 100.0f), false },
            { "Rio Sunset",              makeCurve (0, 0, 100.0f, 0, 100.0f, 0, 100.0f, 100.0f), true },
            { "Toronto Outro",           makeCurve (0, 0, 20.3504f, 50.51814f, 0, 32.12435f, 49.73045f, 100.0f), true },
        };
        return presets;
    }

    juce::ValueTree createState (const Preset& preset)
    {
        Model::Fadeout fadeout;
        fadeout.shouldFadeOut = preset.shouldFadeOut;
        return createFactoryPresetState (preset.name, preset.curve, fadeout);
    }

    void install (const PresetLibrary& library)
    {
        writeCurrentFactoryFiles (library, HiddenTexts::versionText());
        deleteStaleFactoryFiles (library);
    }
}
