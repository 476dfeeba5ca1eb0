/*
 * Checks the resources compiled into BinaryData against the files in the project's resources
 * folder. It compares the generated name and file name lists, the byte contents and the zero byte
 * after each resource. It also checks that JUCE can use them: pictures decode at their declared
 * sizes, fonts load with outlines, and the licence text has a fixed shape. The local table gives
 * each resource's generated identifier, its file name and, for pictures, its size, in the same
 * order as BinaryData's own lists. A last test covers FontOptions' typeface loading.
 */
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>
#include <BinaryData.h>

#include "editor/FontOptions.h"

#include <cstring>

namespace
{
    // __FILE__ is this source file's path at compile time, so three parents up from tests/editor
    // is the project root. The tests therefore need the source tree at that path when they run.
    juce::File resourceFolder()
    {
        return juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("resources");
    }

    struct Resource
    {
        const char* name;
        const char* file;
        // For pictures, the test below compares these numbers with the decoded PNG size or with
        // the SVG drawable's transformed bounds.
        int width;   // declared picture size; 0 for fonts and text
        int height;
    };

    // The table in its fixed order.
    const Resource table[] = {
        { "Fredoka_ttf", "Fredoka.ttf", 0, 0 },
        { "SofiaSansBold_ttf", "SofiaSans-Bold.ttf", 0, 0 },
        { "SofiaSansLight_ttf", "SofiaSans-Light.ttf", 0, 0 },
        { "SofiaSansRegular_ttf", "SofiaSans-Regular.ttf", 0, 0 },
        { "SofiaSans_ttf", "SofiaSans.ttf", 0, 0 },
        { "UnicaOneRegular_ttf", "UnicaOne-Regular.ttf", 0, 0 },
        { "ad_background_png", "ad_background.png", 522, 443 },
        { "ad_new_icon_svg", "ad_new_icon.svg", 71, 71 },
        { "large_logo_name_svg", "large_logo_name.svg", 135, 30 },
        { "small_logo_name_svg", "small_logo_name.svg", 56, 13 },
        { "small_logo_name_hover_svg", "small_logo_name_hover.svg", 56, 13 },
        { "drop_file_icon_svg", "drop_file_icon.svg", 148, 162 },
        { "persistent_drop_message_svg", "persistent_drop_message.svg", 649, 99 },
        { "large_haltdrift_svg", "large_haltdrift.svg", 137, 183 },
        { "plugin_background_svg", "plugin_background.svg", 742, 387 },
        { "plugin_logo_svg", "plugin_logo.svg", 105, 10 },
        { "cancel_button_svg", "cancel_button.svg", 87, 21 },
        { "fade_button_svg", "fade_button.svg", 78, 21 },
        { "mode_haltdrift_button_svg", "mode_haltdrift_button.svg", 26, 20 },
        { "mode_spinup_button_svg", "mode_spinup_button.svg", 26, 20 },
        { "no_fade_button_svg", "no_fade_button.svg", 78, 21 },
        { "haltdrift_button_svg", "haltdrift_button.svg", 87, 21 },
        { "spinup_button_svg", "spinup_button.svg", 87, 21 },
        { "small_white_export_icon_svg", "small_white_export_icon.svg", 13, 13 },
        { "small_white_import_icon_svg", "small_white_import_icon.svg", 13, 13 },
        { "small_white_refresh_icon_svg", "small_white_refresh_icon.svg", 9, 9 },
        { "small_white_reverb_icon_svg", "small_white_reverb_icon.svg", 18, 11 },
        { "small_white_target_icon_svg", "small_white_target_icon.svg", 8, 8 },
        { "small_white_wrench_icon_svg", "small_white_wrench_icon.svg", 9, 9 },
        { "small_white_arrow_left_svg", "small_white_arrow_left.svg", 7, 12 },
        { "small_white_arrow_right_svg", "small_white_arrow_right.svg", 7, 12 },
        { "splash_kelto_bg_svg", "splash_kelto_bg.svg", 743, 446 },
        { "faded_rectangle_svg", "faded_rectangle.svg", 742, 107 },
        { "EULA_txt", "EULA.txt", 0, 0 },
    };

    // The bytes are copied into a MemoryBlock so they compare with the file's data using ==. An
    // unknown name gives an empty block, so a missing resource fails that comparison instead of
    // crashing the test.
    juce::MemoryBlock embedded (const Resource& r)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (r.name, size);
        return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    }
}

TEST (EmbeddedResources, TableHoldsEveryFileByteForByteInItsOrder)
{
    // The counts must match before namedResourceList and originalFilenames are indexed by the
    // table's positions.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (table));

    for (int i = 0; i < (int) std::size (table); ++i)
    {
        const auto& r = table[i];
        SCOPED_TRACE (r.file);
        // Checking by index proves the order as well as the presence of each name.
        EXPECT_STREQ (BinaryData::namedResourceList[i], r.name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], r.file);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (r.name), r.file);

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (resourceFolder().getChildFile (r.file).loadFileAsData (onDisk));
        EXPECT_EQ (embedded (r), onDisk);

        int size = 0;
        const auto* data = BinaryData::getNamedResource (r.name, size);
        ASSERT_NE (data, nullptr);
        // The byte at index size lies outside the reported size and must be zero, which lets text
        // resources also be read as zero-ended strings.
        EXPECT_EQ (data[size], 0) << "a zero byte after the data, outside its size";
    }

    // One size constant is checked against the file on disk, besides the size that
    // getNamedResource reports for every resource.
    EXPECT_EQ (BinaryData::plugin_logo_svgSize, (int) resourceFolder().getChildFile ("plugin_logo.svg").getSize());
}

TEST (EmbeddedResources, UnknownNamesGiveNothing)
{
    // The size starts at a nonzero value to show that a failed lookup resets it to 0 rather than
    // leaving it alone.
    int size = 123;
    EXPECT_EQ (BinaryData::getNamedResource ("no_such_resource_svg", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("no_such_resource_svg"), nullptr);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("SofiaSansRegular_ttf"), "SofiaSans-Regular.ttf");
}

TEST (EmbeddedResources, PicturesDecodeToTheirDeclaredSize)
{
    for (const auto& r : table)
    {
        // A zero width marks fonts and text, which are not pictures.
        if (r.width == 0)
            continue;

        SCOPED_TRACE (r.file);
        const auto data = embedded (r);

        if (juce::String (r.file).endsWith (".png"))
        {
            const auto image = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), r.width);
            EXPECT_EQ (image.getHeight(), r.height);
            // Besides the size, the PNG must keep an alpha channel.
            EXPECT_TRUE (image.hasAlphaChannel());
            continue;
        }

        const auto drawable = juce::Drawable::createFromImageData (data.getData(), data.getSize());
        ASSERT_NE (drawable, nullptr);
        // Readers size and place pictures by the bounds they report.
        const auto bounds = drawable->getDrawableBounds().transformedBy (drawable->getTransform());
        // The bounds include the drawable's own transform, so an SVG must start at the origin and
        // span exactly its declared size, within 0.001.
        EXPECT_NEAR (bounds.getX(), 0.0f, 0.001f);
        EXPECT_NEAR (bounds.getY(), 0.0f, 0.001f);
        EXPECT_NEAR (bounds.getWidth(), (float) r.width, 0.001f);
        EXPECT_NEAR (bounds.getHeight(), (float) r.height, 0.001f);

        // The image is created cleared, so any pixel with alpha above zero was painted by the
        // drawable.
        juce::Image rendered (juce::Image::ARGB, r.width, r.height, true);
        {
            juce::Graphics g (rendered);
            drawable->draw (g, 1.0f);
        }
        bool drawsSomething = false;
        // The scan stops at the first painted pixel.
        for (int y = 0; y < r.height && ! drawsSomething; ++y)
            for (int x = 0; x < r.width && ! drawsSomething; ++x)
                drawsSomething = rendered.getPixelAt (x, y).getAlpha() > 0;
        EXPECT_TRUE (drawsSomething) << "JUCE's parser draws the picture";
    }
}

TEST (EmbeddedResources, FontsLoadAsTheirFamilies)
{
    struct FontCase { const char* data; int size; const char* family; };
    const FontCase fonts[] = {
        { BinaryData::Fredoka_ttf, BinaryData::Fredoka_ttfSize, "Fredoka" },
        { BinaryData::SofiaSansBold_ttf, BinaryData::SofiaSansBold_ttfSize, "Sofia Sans" },
        { BinaryData::SofiaSansLight_ttf, BinaryData::SofiaSansLight_ttfSize, "Sofia Sans" },
        { BinaryData::SofiaSansRegular_ttf, BinaryData::SofiaSansRegular_ttfSize, "Sofia Sans" },
        { BinaryData::SofiaSans_ttf, BinaryData::SofiaSans_ttfSize, "Sofia Sans" },
        { BinaryData::UnicaOneRegular_ttf, BinaryData::UnicaOneRegular_ttfSize, "Unica One" },
    };

    for (const auto& f : fonts)
    {
        const auto typeface = FontOptions::loadTypeface (f.data, f.size);
        ASSERT_NE (typeface, nullptr);
        // startsWith lets a typeface name carry more after its family name, so all four Sofia Sans
        // files pass with one family string.
        EXPECT_TRUE (typeface->getName().startsWith (f.family)) << typeface->getName();

        juce::GlyphArrangement glyphs;
        // Laying out "A" and turning it into a path proves the font has glyph outlines, not just a
        // readable name.
        glyphs.addLineOfText (juce::Font (typeface).withHeight (20.0f), "A", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        EXPECT_FALSE (outline.isEmpty()) << f.family;
    }
}

TEST (EmbeddedResources, LicenceTextIsPlainAsciiWithLfLineEnds)
{
    const auto text = juce::String::fromUTF8 (BinaryData::EULA_txt, BinaryData::EULA_txtSize);
    // Equal lengths mean no zero byte occurs inside the text, so strlen stops only at the trailing
    // zero.
    EXPECT_EQ ((int) std::strlen (BinaryData::EULA_txt), BinaryData::EULA_txtSize) << "readable as a zero-ended string";

    for (int i = 0; i < BinaryData::EULA_txtSize; ++i)
        ASSERT_LT ((unsigned char) BinaryData::EULA_txt[i], 128u) << "byte " << i;

    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_FALSE (text.endsWithChar ('\n'));
    // With no newline at the end, fromLines gives one more line than there are newlines, so 140
    // lines means 139 line ends.
    EXPECT_EQ (juce::StringArray::fromLines (text).size(), 140);
}

TEST (FontOptions, GivesTheEmbeddedTypefaceAtTheWantedHeight)
{
    const auto typeface = FontOptions::loadTypeface (BinaryData::SofiaSansRegular_ttf, BinaryData::SofiaSansRegular_ttfSize);
    // The typeface is set on the options before they are converted to a Font.
    const juce::Font font = FontOptions (14.0f).withTypeface (typeface);

    EXPECT_EQ (font.getTypefacePtr(), typeface);
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);

    // Changing height and kerning on a copy must not drop back to a default typeface.
    auto resized = font;
    resized.setHeight (13.0f);
    resized.setExtraKerningFactor (0.1f);
    EXPECT_EQ (resized.getTypefacePtr(), typeface) << "later height changes keep the typeface";

    const juce::Font plainDefault = FontOptions (14.0f);
    EXPECT_NE (plainDefault.getTypefaceName(), font.getTypefaceName());
    // Null data with size 0 must give a null typeface instead of a failed load.
    EXPECT_EQ (FontOptions::loadTypeface (nullptr, 0), nullptr);
}
