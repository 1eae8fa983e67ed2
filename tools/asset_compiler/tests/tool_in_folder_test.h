#pragma once

// The fixture of the end-to-end tests: the real tool run in a temporary folder of the test's own,
// which goes when the test ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"

namespace tarnwick::testkit {

class ToolInFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_options.working_directory = m_folder.path();
    }

    ToolRun run(const std::vector<std::string>& args) {
        return run_tool(TW_TOOL_PATH, args, m_options);
    }

    std::string in_folder(const std::string& name) const { return m_folder.file(name); }

    TempDirectory m_folder;
    RunOptions m_options;
};

}  // namespace tarnwick::testkit
