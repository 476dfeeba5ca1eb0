#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The plug-in writes its settings under HOME: point HOME at a fresh temporary
// folder so the test never touches the user's real files (or ~/.lv2).
int main (int argc, char** argv)
{
    const auto pattern = (std::filesystem::temp_directory_path() / "kh-lilv-home-XXXXXX").string();
    std::string folder (pattern);
    if (::mkdtemp (folder.data()) == nullptr)
        return 1;

    ::setenv ("HOME", folder.c_str(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_DOCUMENTS_DIR");
    ::unsetenv ("LV2_PATH");

    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
    return result;
}
