#pragma once

// The fixture of the settings file's tests: a temporary current directory, the options and the
// acquisition state at their start values, and "." as the decimal separator.

#include "core/acquisition/channels.h"
#include "core/program_state.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }

    static std::set<std::string> entries() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    WorkDir dir;
};
