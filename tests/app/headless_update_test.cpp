// The unattended program's update check at start against a real FTP server: an offered
// release without a valid signature is refused with the reason in the log, and the
// download goes on; the FTP password never reaches the log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "settings/reg.h"
#include "tests/app/headless_fixture.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_signer.h"
#include "update/update_lan.h"

namespace app_test {
namespace {

TEST_F(HeadlessTest, AnOfferedReleaseWithoutAValidSignatureIsRefusedAndThePassGoesOn) {
    WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, 30));
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const std::string offered = home_ / "ftp/pub";
    ASSERT_EQ(::mkdir((home_ / "ftp").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(offered.c_str(), 0755), 0);
    std::ofstream(offered + "/vorn.inf") << "99.0.0\n";
    std::ofstream(offered + "/vorn.tar.gz") << "a release archive";
    vorn_test::FtpServer ftp(home_ / "ftp");
    const auto reg = [](const char* name, const std::string& value) {
        ASSERT_TRUE(settings::RegWriteString(settings::HKEY_CURRENT_USER, TUpdateLan::kDefaultRegEntry, name, value));
    };
    reg("UseFtp", "1");
    reg("FtpPath", ftp.Location("pub"));
    reg("FtpPassword", "hidden-ftp-word");

    struct Case {
        const char* name;
        bool sign;  // with a key the program does not trust
        const char* reason;
    };
    const Case cases[] = {
        {"unsigned", false, "it has no signature ('vorn.tar.gz.sig' is missing)"},
        {"signed by an unknown key", true, "its signature does not match any trusted key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sign) vorn_test::TestSigner().SignFile(offered + "/vorn.tar.gz");
        EXPECT_EQ(Run(Arguments({"/g", "/x"})), 0) << ReadText(err_path_);
        const std::string log = ReadText(err_path_);
        EXPECT_NE(log.find("A newer version 99.0.0 is offered at '" + ftp.Location("pub") +
                           "/vorn.tar.gz', but its installer was refused: " + c.reason + "."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Stop download."), std::string::npos) << log;
        EXPECT_EQ(log.find("hidden-ftp-word"), std::string::npos) << "the FTP password reached the log";
    }
}

}  // namespace
}  // namespace app_test
