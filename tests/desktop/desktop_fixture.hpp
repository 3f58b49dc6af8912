#pragma once
// Desktop tests write the startup log into a temporary data directory named by
// GOREWRIGHT_DATA_DIR, restored afterwards.

#include "desktop/core/startup_log.hpp"
#include "env_fixture.hpp"
#include "service/service_fixture.hpp"

#include <string>

namespace gw::desktop::testing {

using gw::service::testing::has_line;
using gw::service::testing::read_file;
using gw::service::testing::shape_matches;
using gw::service::testing::TempDir;
using gw::service::testing::write_file;
namespace fs = std::filesystem;

/// A launcher data directory below a temporary folder (not created: the log creates it).
struct LauncherDataDir {
    TempDir temp;
    fs::path dir = temp.path / "launcher data";
    ScopedEnv env{"GOREWRIGHT_DATA_DIR", dir.string()};

    fs::path log() const { return dir / "startup.log"; }
    std::string log_text() const { return fs::exists(log()) ? read_file(log()) : ""; }
};

} // namespace gw::desktop::testing
