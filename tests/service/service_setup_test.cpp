/*
 * Checks how the service prepares itself: finding its install folder, reading its data folder and
 * release address from the environment, and creating the folders it writes to. Folder cases build
 * real trees below a temporary directory, while environment cases change the process-wide
 * environment through a scope guard, so their expectations must run while that guard is alive.
 */
#include "service_fixture.hpp"

#include "service/app/service_setup.hpp"

namespace gw::service::testing {

namespace {

/// Sets an environment variable for one scope and restores it after.
struct ScopedEnv {
    std::string name;
    // Empty when the variable was not set before, so that the destructor unsets it again instead
    // of leaving it set to an empty text.
    std::optional<std::string> saved;
    ScopedEnv(const char *variable, const char *value) : name(variable) {
        // Copied before the change below, because setenv and unsetenv may invalidate the pointer
        // that getenv returned.
        if (const char *old = std::getenv(variable))
            saved = old;
        if (value)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
    }
    ~ScopedEnv() {
        if (saved)
            ::setenv(name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

TEST(InstallRoot, FoundAboveTheExecutableInSourceAndInstalledTrees) {
    TempDir temp;
    const fs::path source = temp.path / "source";
    fs::create_directories(source / "backend" / "static");
    fs::create_directories(source / "build" / "bin");
    EXPECT_EQ(find_install_root(source / "build" / "bin"), source);

    const fs::path prefix = temp.path / "prefix";
    fs::create_directories(prefix / "share" / "gorewright" / "backend" / "static");
    fs::create_directories(prefix / "bin");
    EXPECT_EQ(find_install_root(prefix / "bin"), prefix / "share" / "gorewright");

    fs::create_directories(temp.path / "elsewhere");
    const auto none = find_install_root(temp.path / "elsewhere");
    // Folders above the temporary one may hold an install of their own, so a hit is accepted as
    // long as its path does not begin with the temporary path.
    EXPECT_TRUE(!none || none->string().rfind(temp.path.string(), 0) != 0);
}

TEST(DataDir, EnvironmentOrHomeLibrary) {
    {
        ScopedEnv data("GOREWRIGHT_DATA_DIR", "relative/data");
        EXPECT_EQ(data_dir_from_environment(), fs::path("relative/data"));
    }
    ScopedEnv home("HOME", "/home/maker");
    // Empty and unset must both lead to the folder under HOME.
    for (const char *value : {"", static_cast<const char *>(nullptr)}) {
        ScopedEnv data("GOREWRIGHT_DATA_DIR", value);
        EXPECT_EQ(data_dir_from_environment(),
                  fs::path("/home/maker/Library/Application Support/Gorewright"));
    }
}

TEST(ReleaseBase, TrimmedOfBlanksAndTrailingSlashes) {
    {
        ScopedEnv base("GOREWRIGHT_RELEASE_BASE_URL", "  https://example.test/rel///  ");
        EXPECT_EQ(release_base_url_from_environment(), "https://example.test/rel");
    }
    {
        ScopedEnv base("GOREWRIGHT_RELEASE_BASE_URL", "");
        // Unlike for the data folder, an empty value is kept as it is; the fallback below needs
        // the variable to be unset.
        EXPECT_EQ(release_base_url_from_environment(), "");
    }
    ScopedEnv base("GOREWRIGHT_RELEASE_BASE_URL", nullptr);
    const std::string fallback = release_base_url_from_environment();
    // "/releases/latest" has 16 characters, so just the end of the address is compared.
    EXPECT_EQ(fallback.substr(fallback.size() - 16), "/releases/latest");
}

TEST(SetupService, NeedsTheStaticFolderAndMakesDataFolders) {
    TempDir temp;
    const ServicePaths paths = make_service_paths(temp.path / "install", temp.path / "data");
    EXPECT_THROW(setup_service(paths), std::runtime_error);
    fs::create_directories(paths.static_dir);
    const auto context = setup_service(paths);
    EXPECT_TRUE(fs::is_directory(paths.upload_dir));
    EXPECT_TRUE(fs::is_directory(paths.debug_dir));
    EXPECT_NE(
        read_file(paths.backend_log)
            .find("] Backend import start version=0.1.74 data_dir=" + paths.data_dir.string()),
        std::string::npos);
    EXPECT_TRUE(context->models.records.empty());

    // A debug folder that cannot be made (a file in its place) costs only the dumps.
    fs::remove(paths.debug_dir);
    write_file(paths.debug_dir, "not a folder");
    EXPECT_NO_THROW(setup_service(paths));
}

} // namespace gw::service::testing
