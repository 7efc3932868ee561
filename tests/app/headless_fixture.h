// An unattended run's test: one folder with EURUSD in the server's instruments, and the
// program started as a scheduler starts it, its standard error in a file.
#pragma once

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/app/vorn_process.h"

namespace app_test {

class HeadlessTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\n");
        UseFolder();
    }
    // "/g" waits ten seconds before it logs in; the tests do not wait for that.
    void Start(VornProcess& vorn, std::vector<std::string> args) {
        args.insert(args.begin(), "--headless");
        args.push_back("--start-now");
        vorn.Start(args, err_path_);
    }
    int Run(std::vector<std::string> args) { return RunHeadless(std::move(args), err_path_); }
    std::string err_path_ = home_ / "vorn.err";
};

}  // namespace app_test
